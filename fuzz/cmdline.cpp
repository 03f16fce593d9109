// Fuzz target: the command line. The input, split at each NUL byte, is
// the words after the program's first two (the command name first); the
// built-in host answers.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
   tarvex_fuzz::runAndCheck(tarvex_fuzz::splitWords(data, size), nullptr, 0);
   return 0;
}
