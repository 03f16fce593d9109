// Whole files and the library's own error lines (io.cpp).
#pragma once

#include <string>
#include <string_view>

namespace vmksim {

// Reads a whole file; false, with the reason in `error`, when it cannot be
// read (a missing file reads as empty where `missingIsEmpty`).
bool readFile(const char *path, bool missingIsEmpty, std::string &out, std::string &error);
// Writes all of `text` to `fd`, retrying interrupted writes; false (errno
// set) when it cannot.
bool writeAll(int fd, std::string_view text);
// Writes one "vmksim: PATH: REASON" line to standard error.
void report(const std::string &path, const std::string &reason);

} // namespace vmksim
