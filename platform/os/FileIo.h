// FileIo: small helpers over POSIX file descriptors shared by the platform's file readers and writers.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace tarvik {

// Writes all size bytes to fd, going on after interruptions; false on any error (errno set).
bool WriteAll(int fd, const void *data, std::size_t size);

enum class FileRead {
    Ok,
    NotAFile, // missing, or not a regular file (a pipe, a device, a folder): reads as no file
    TooLarge, // a regular file larger than the limit: not read
    Failed    // a regular file that could not be read (errno set)
};

// Reads the regular file at path whole into text, if it holds at most limit bytes. The file is
// opened without waiting (a pipe never blocks the open) and checked on the open descriptor, so
// what is read is what was checked. A link is followed.
FileRead ReadRegularFile(const std::string &path, std::size_t limit, std::string &text);

// Replaces path with a new file holding size bytes of data: written beside it under a temporary
// name with the given mode, flushed, then renamed over path. A reader sees the old content or the
// new, never part of it; a link standing at path is itself replaced, never followed. When run as
// root and owner is not (uid_t)-1, the new file is handed to owner and group (a failure there is
// ignored). False with errno on failure; no temporary file is left behind.
bool ReplaceFile(const std::string &path, const void *data, std::size_t size, mode_t mode,
                 uid_t owner = static_cast<uid_t>(-1), gid_t group = static_cast<gid_t>(-1));

// The reason for a failed write in plain words, where error is one of the device's own faults (no
// space, quota used up, read-only, input/output error, file too large); null for any other.
const char *WriteFaultText(int error);

} // namespace tarvik
