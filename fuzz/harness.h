// What both fuzz targets share: one whole run of the program in this
// process (its main compiled in as tarvex_cli_main), with its standard
// output and error caught and every request observed, and the checks that
// every run must pass. A check that fails prints what failed, the command
// line and the output, and aborts, which the fuzzer takes as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inprocess.h"

namespace tarvex_fuzz {

// One request as the program sent it and as it was answered.
struct Request {
   vmksim::Family family = vmksim::URVO;
   uint32_t callback = 0;
   uint64_t handle = 0;
   uint32_t cmd = 0;
   vmksim::Sent sent;
   int rc = 0;
   int32_t status = 0; // the envelope's status word after the call
   // What the answer told, where the callback tells it.
   uint8_t numVfs = 0;              // 17
   uint32_t regdumpLen = 0;         // 17
   uint32_t eepromLen = 0;          // 17
   std::vector<uint64_t> handles;   // 18: entries 0 to devCount - 1
   bool succeeded() const { return rc == 0 && status == 0; }
};

struct Run {
   std::vector<std::string> words; // argv[2] on
   std::string out, err;
   int status = -1;
   unsigned opens = 0;         // inits of a family, opened or not
   unsigned opened = 0;        // inits that opened their family
   unsigned refusedCalls = 0;  // invokes that were no request
   std::vector<Request> requests;
};

// Once per process: catches standard output and error of the runs, and
// sends sanitizer reports and failed checks to the standard error the
// process started with.
void initialize();

// One run of `tarvex_cli tarvex WORDS...`, answered by the host (no
// script) or by the script's bytes.
Run runProgram(const std::vector<std::string> &words, const uint8_t *script, size_t size);

// Runs `words` with `script` and checks the run; also runs start-up alone on
// the same answers, to tell start-up's requests from the command's.
void runAndCheck(const std::vector<std::string> &words, const uint8_t *script, size_t size);

// Command lines from fuzz input: words split at each NUL byte, at most
// MAX_WORDS of them; no bytes, no words.
inline constexpr size_t MAX_WORDS = 64;
std::vector<std::string> splitWords(const uint8_t *data, size_t size);

} // namespace tarvex_fuzz
