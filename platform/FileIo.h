// FileIo: small helpers over POSIX file descriptors shared by the platform's file writers.
#pragma once

#include <cstddef>

namespace tarvik {

// Writes all size bytes to fd, going on after interruptions; false on any error (errno set).
bool WriteAll(int fd, const void *data, std::size_t size);

} // namespace tarvik
