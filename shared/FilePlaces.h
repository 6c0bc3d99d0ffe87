// FilePlaces: where both programs keep config.ini and the reply file, and find their local pages.
#pragma once

#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace tarvik {

// What the rule looks at. Folders end with '/'; an empty text stands for an unset variable.
struct PlaceInputs {
    std::string programFolder;   // folder of the running executable
    std::string installedFolder; // the program folder of a system-wide install, fixed at build
    std::string configHome;      // $XDG_CONFIG_HOME
    std::string cacheHome;       // $XDG_CACHE_HOME
    std::string home;            // $HOME, else the home of the password database
    uid_t user = ::geteuid();    // whose files the program keeps
};

struct FilePlaces {
    bool installed = false;    // the executable runs from the installed program folder
    std::string configFolder;  // holds config.ini
    std::string replyFolder;   // holds r.htm
    std::string programFolder; // holds about.htm and cpmanual.pdf
    // Why the program folder is passed over although the program is not installed (see below);
    // empty when it is used or the program is installed.
    std::string untrusted;
};

// The rule. A program run from any folder but the installed one (a build, an unpacked copy)
// keeps its files beside the executable. A program run from the installed folder, which its
// users cannot write and may share, keeps them per user: config.ini in $XDG_CONFIG_HOME/tarvik/
// (else ~/.config/tarvik/), r.htm in $XDG_CACHE_HOME/tarvik/ (else ~/.cache/tarvik/). The two
// folders are compared by their real paths, so a link to either leads to the same answer.
// Relative XDG variables are ignored, as the base directory convention asks.
// The place beside the executable is used only where the user alone decides what lies there:
// the program folder, and config.ini and r.htm where they exist, must belong to the user or root
// and be writable by neither group nor others. Else another user could hand the program a
// config.ini of theirs, or put a link there that leads what it writes (the account, the reply)
// into a file of theirs: the per-user places are used, as for an installed program.
FilePlaces PlacesFor(const PlaceInputs &inputs);

// The line that says why the per-user places are used by a program that is not installed
// ("<folder> may be written by other users (mode 0777): config.ini is kept in ... instead");
// empty when there is nothing to say.
std::string PlacesNotice(const FilePlaces &places);

// The inputs of the running process.
PlaceInputs CurrentPlaceInputs();

// Creates folder and its missing parents, each readable by the owner only; false when it cannot.
bool MakePrivateFolder(const std::string &folder);

// The places of the running program. The per-user folders are created when missing; where they
// cannot be, a later write fails with "Unable to write to <path>".
std::string ConfigFilePath();
std::string ReplyFilePath();
// A file the program brings along, e.g. "about.htm".
std::string LocalPagePath(const std::string &name);

} // namespace tarvik
