// Fuzz target: the drivers' answers. The input's first byte, modulo 16, is
// the number of words, each ended by a NUL byte (the command name first);
// the bytes after them are the simulated library's script, which decides
// whether each family opens and what each request gets back
// (platform/sim/inprocess.h).
#include "harness.h"

namespace {
const size_t MAX_DRIVER_WORDS = 16;
const uint8_t NO_SCRIPT[1] = {0};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
   std::vector<std::string> words;
   size_t at = 0;
   const size_t count = size > 0 ? data[at++] % MAX_DRIVER_WORDS : 0;
   while (words.size() < count && at < size) {
      std::string word;
      while (at < size && data[at] != 0) word += static_cast<char>(data[at++]);
      at += at < size; // the NUL
      words.push_back(std::move(word));
   }
   const uint8_t *script = at < size ? data + at : NO_SCRIPT;
   tarvex_fuzz::runAndCheck(words, script, at < size ? size - at : 0);
   return 0;
}
