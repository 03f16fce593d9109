// What both fuzz targets share: one whole run of the program in this
// process (its main compiled in as tarvex_cli_main), with its standard
// output and error caught and every request observed, and the checks that
// every run must pass. A check that fails prints what failed, the command
// line and the output, and aborts, which the fuzzer takes as a crash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inprocess.h"

namespace tarvex_fuzz {

// The envelope of every output but the help's and the support report's.
inline constexpr std::string_view HEADER = "<?xml version=\"1.0\"?><output xmlns:esxcli=\"zizi\">\n";
inline constexpr std::string_view TRAILER = "</output>\n";
inline constexpr std::string_view STRING_OPEN = "<string>";
inline constexpr std::string_view STRING_CLOSE = "</string>\n";

// One request as the program sent it and as it was answered.
struct Request {
   vmksim::Family family = vmksim::URVO;
   uint32_t callback = 0;
   uint64_t handle = 0;
   uint32_t cmd = 0;
   vmksim::Sent sent;
   int rc = 0;
   int32_t status = 0; // the envelope's status word after the call

   // As it went out, seen where a script answers (`seen`): the status
   // word; for 17 and 18 whether the answer's whole record went out zero;
   // for an EEPROM read the data bytes from index 0 that went out zero.
   bool seen = false;
   int32_t statusSent = 0;
   bool recordZeroSent = false;
   uint32_t dataZeroSent = 0;

   // What the answer told, where the callback tells it.
   uint32_t value = 0;              // 16: the register's value
   uint32_t offset = 0;             // 19, EEPROM read: the offset the driver left
   uint8_t trusted = 0, spoof = 0;  // 19, VF get: the answer's bytes
   uint8_t numVfs = 0;              // 17
   uint32_t regdumpLen = 0;         // 17
   uint32_t eepromLen = 0;          // 17
   std::vector<uint64_t> handles;   // 18: entries 0 to devCount - 1
   // 17: the whole record, and 19 (EEPROM read): the data, at this index
   // of the run's infos or eeproms; -1 for none.
   int answer = -1;
   bool succeeded() const { return rc == 0 && status == 0; }
};

struct Run {
   std::vector<std::string> words; // argv[2] on
   std::string out, err;
   int status = -1;
   unsigned opens = 0;         // inits of a family, opened or not
   unsigned opened = 0;        // inits that opened their family
   bool familyOpened[vmksim::FAMILY_COUNT] = {};
   unsigned refusedCalls = 0;  // invokes that were no request
   std::vector<Request> requests;
   std::vector<tvdrv_DrvInfo> infos;
   std::vector<std::array<uint8_t, TVDRV_NVM_DATA_LEN>> eeproms;
   Request sending;            // the request on its way, as it went out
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

// For the checks: prints what failed with the run and aborts.
[[noreturn]] void fail(const Run &run, const std::string &what);
// A request in a line, for a failed check.
std::string describe(const Request &r);
// Whether a line of the output starts with one of the program's refusals.
bool hasRefusal(std::string_view out);

} // namespace tarvex_fuzz
