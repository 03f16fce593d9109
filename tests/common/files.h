// Small file helpers shared by the test programs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarvex_test {

inline std::string readFile(const std::filesystem::path &path) {
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

inline void writeFile(const std::filesystem::path &path, const std::string &text) {
   std::ofstream out(path, std::ios::binary | std::ios::trunc);
   out << text;
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct TempDir {
   std::filesystem::path path;
   explicit TempDir(const std::string &prefix = "tarvex-test") {
      std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
      if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
      path = tmpl;
   }
   ~TempDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
   }
   TempDir(const TempDir &) = delete;
   TempDir &operator=(const TempDir &) = delete;
};

} // namespace tarvex_test
