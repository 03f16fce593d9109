// Runs fuzz inputs once each, without libFuzzer: every file named, and every
// file in each folder named, in name order. Any failed check or sanitizer
// report ends it; it exits 0 when all passed, after one line with their
// number.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv) {
   tarvex_fuzz::initialize();
   std::vector<fs::path> inputs;
   for (int i = 1; i < argc; i++) {
      const fs::path path = argv[i];
      if (!fs::is_directory(path)) {
         inputs.push_back(path);
         continue;
      }
      std::vector<fs::path> files;
      for (const fs::directory_entry &e : fs::directory_iterator(path))
         if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
   }
   for (const fs::path &input : inputs) {
      std::ifstream in(input, std::ios::binary);
      if (!in) {
         fprintf(stderr, "replay: cannot read %s\n", input.c_str());
         return 1;
      }
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
      fprintf(stderr, "replay: %s\n", input.c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
   }
   printf("replay: %zu inputs, every check passed\n", inputs.size());
   return 0;
}
