// Helpers of the kit tests (blackbox.cpp, bundle.cpp, support.cpp,
// vib.cpp): shell commands, digests, equal files and an ar reader; xml.h
// for the XML they read.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "xml.h"

namespace tarvex_test {

// Standard output of a shell command; fails the test on a nonzero status.
inline std::string shell(const std::string &command) {
   std::string out;
   FILE *p = popen(command.c_str(), "r");
   if (!p) {
      ADD_FAILURE() << "cannot run " << command;
      return out;
   }
   char buf[4096];
   for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
   EXPECT_EQ(pclose(p), 0) << command;
   return out;
}

inline std::string digest(const std::string &tool, const std::filesystem::path &file) {
   return shell(tool + " '" + file.string() + "'").substr(0, tool == "sha1sum" ? 40 : 64);
}

// Two builds' files (at two paths) must hold the same bytes, and some.
inline void expectSameBytes(const std::string &first, const std::string &second) {
   ASSERT_NE(first, second);
   const std::string a = readFile(first), b = readFile(second);
   ASSERT_FALSE(a.empty()) << first;
   EXPECT_TRUE(a == b) << first << " and " << second << " differ";
}

struct ArMember {
   std::string name; // as stored, GNU form "name/"
   std::string mtime, uid, gid, mode;
   std::string data;
};

inline std::string field(const std::string &header, size_t at, size_t width) {
   std::string f = header.substr(at, width);
   return f.substr(0, f.find_last_not_of(' ') + 1);
}

// The members of an ar archive, read by hand: the test must not rely on
// the tool that wrote it.
inline std::vector<ArMember> readAr(const std::string &bytes) {
   std::vector<ArMember> members;
   if (bytes.compare(0, 8, "!<arch>\n") != 0) {
      ADD_FAILURE() << "not an ar archive";
      return members;
   }
   size_t at = 8;
   while (at + 60 <= bytes.size()) {
      const std::string header = bytes.substr(at, 60);
      EXPECT_EQ(header.substr(58, 2), "`\n") << "bad member header at " << at;
      ArMember m{field(header, 0, 16), field(header, 16, 12), field(header, 28, 6),
                 field(header, 34, 6), field(header, 40, 8), ""};
      const size_t size = std::stoul(field(header, 48, 10));
      m.data = bytes.substr(at + 60, size);
      members.push_back(m);
      at += 60 + size + (size % 2);
   }
   EXPECT_EQ(at, bytes.size()) << "trailing bytes after the last member";
   return members;
}

} // namespace tarvex_test
