// The fenced blocks of a Markdown page, for the tests that run or replay
// the examples of the project's pages.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace tarvex_test {

struct FencedBlock {
   std::string section;            // the last "## " heading above it, or ""
   int line = 0;                   // of the first line inside the fence, from 1
   std::vector<std::string> lines; // between the fences
   bool closed = true;             // false: the page ends inside the block

   std::string text() const {
      std::string s;
      for (const std::string &l : lines) s += l + "\n";
      return s;
   }
};

// Every block between a line starting "```" and the next such line.
inline std::vector<FencedBlock> fencedBlocks(const std::string &markdown) {
   std::vector<FencedBlock> blocks;
   std::istringstream in(markdown);
   std::string section, line;
   FencedBlock *open = nullptr;
   for (int n = 1; std::getline(in, line); n++) {
      const bool fence = line.rfind("```", 0) == 0;
      if (open) {
         if (!fence) {
            open->lines.push_back(line);
         } else {
            open->closed = true;
            open = nullptr;
         }
      } else if (fence) {
         blocks.push_back({section, n + 1, {}, false});
         open = &blocks.back();
      } else if (line.rfind("## ", 0) == 0) {
         section = line.substr(3);
      }
   }
   return blocks;
}

} // namespace tarvex_test
