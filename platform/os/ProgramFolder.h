// ProgramFolder: the folder of the running executable, where config.ini and the local pages live.
#pragma once

#include <string>

#include <sys/types.h>

namespace tarvik {

// The folder of the running executable, with its trailing '/'.
std::string ProgramFolder();

// Why what lies at path, a file or a folder, cannot be trusted by user: it belongs to someone
// other than user and root, or its group or others may write it (a sticky folder too, since
// anyone may add files to it). Empty when it can be trusted, or when nothing is there. A link
// is followed. One sentence part, for example
//   "/opt/tarvik/ may be written by other users (mode 0777)"
//   "/opt/tarvik/config.ini belongs to another user (uid 1001)"
std::string WhyUntrusted(const std::string &path, uid_t user);

// The same for a file and the folder that really holds it (the folder first): what lies in a
// folder that others may write can be swapped for theirs at any moment.
std::string WhyUntrustedWithFolder(const std::string &file, uid_t user);

} // namespace tarvik
