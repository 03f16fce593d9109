// Reading and writing whole files, and reporting the library's own errors.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "io.h"

namespace vmksim {

// Moves whole texts through POSIX descriptors and resumes after a signal (EINTR). Reading appends
// chunks until a read returns 0 and turns a failure into text for the caller; writing repeats
// until the system has taken all bytes. Error lines go out through the same write loop.
bool readFile(const char *path, bool missingIsEmpty, std::string &out, std::string &error) {
   out.clear();
   int fd = open(path, O_RDONLY | O_CLOEXEC);
   if (fd < 0) {
      if (errno == ENOENT && missingIsEmpty) return true;
      error = std::string("cannot read: ") + strerror(errno);
      return false;
   }
   char buf[65536];
   for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
         error = std::string("cannot read: ") + strerror(errno);
         close(fd);
         return false;
      }
      if (n == 0) break;
      out.append(buf, n);
   }
   close(fd);
   return true;
}

bool writeAll(int fd, std::string_view text) {
   while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      // A write may take fewer bytes than offered: if 4 of 10 are taken, the next turn offers the
      // remaining 6.
      text.remove_prefix(static_cast<size_t>(n));
   }
   return true;
}

void report(const std::string &path, const std::string &reason) {
   std::string line = "vmksim: " + path + ": " + reason + "\n";
   writeAll(STDERR_FILENO, line);
}

} // namespace vmksim
