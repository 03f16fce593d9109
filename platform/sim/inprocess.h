// The library run in process, many runs one after another (the fuzz
// targets, inprocess.cpp): a script of answers that decides every request
// instead of the host, and an observer that sees every call. Nothing of it
// runs until a run begins; the untraced path of a register read never looks
// at it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model.h"

namespace vmksim {

// Sees each call of a run, after it is answered: `opened` for an init of a
// family the signature names, `answered` for a request (the envelope then
// holds the answer), `refused` for an invoke that is no request. Where a
// script answers, `sending` sees each request before its answer, the
// envelope as the program sent it.
struct Observer {
   void (*opened)(void *context, Family family, int rc) = nullptr;
   void (*answered)(void *context, const Request &req, const Sent &sent, int rc) = nullptr;
   void (*refused)(void *context, uint64_t callbackId) = nullptr;
   void *context = nullptr;
   void (*sending)(void *context, const Request &req) = nullptr;
};

// A script's answer tells the program at most these lengths and counts
// (driver information, callback 17), whatever its bytes say: a dump sends
// one request per register byte and one per 4 KiB of EEPROM, and a VF list
// one per VF, so that a length near 2^32 would make one run billions of
// requests.
inline constexpr uint32_t SCRIPT_MAX_REGDUMP_LEN = 0x2000;
inline constexpr uint32_t SCRIPT_MAX_EEPROM_LEN = 0x8000;
inline constexpr uint8_t SCRIPT_MAX_VFS = 64;

// Script bytes, read in order:
//   byte 0       the families that do not open: bit 0 urvo, 1 pemrax, 2 zormi
//   per request  one control byte c, then
//                c & 1:  the call fails; the next byte is its result as a
//                        signed byte (0 reads as 1); nothing is written
//                else:   (c >> 1) & 31 patches, each an offset (2 bytes, low
//                        first, taken modulo the envelope's size), a length
//                        (1 byte) and that many bytes, written from the
//                        offset on and cut at the envelope's end, into the
//                        bytes a driver may write: all but the fields the
//                        contract marks "in" (the command words, the address,
//                        a written value, what a VF request sends); then,
//                        when c & 0x40, 4 bytes (low first) for the status
//                        word. The call returns 0.
// Past the end of the script every request returns 0 and writes nothing,
// and every family opens. The signature is checked as for any open.
inline constexpr uint8_t SCRIPT_FAILS = 0x01;
inline constexpr uint8_t SCRIPT_STATUS = 0x40;
inline constexpr unsigned SCRIPT_PATCHES_SHIFT = 1;
inline constexpr unsigned SCRIPT_MAX_PATCHES = 31;

// Begins a run in process. With `script` (its bytes must last until the
// run ends) the script answers; without, the host answers, as it was first
// read (nothing an earlier run wrote remains). `observer` (may be null)
// sees the run's calls. The run's first open takes these.
void beginInProcessRun(const uint8_t *script, size_t size, const Observer *observer);
// Ends it: the host answers again and nothing observes.
void endInProcessRun();

// Inside the library: whether a run in process is going on, whether a
// script answers it, and their parts. The two flags are inline, so that
// the path of a traced or ruled request pays two loads for them.
struct InProcessFlags {
   bool active = false;
   bool scripted = false;
};
extern InProcessFlags inProcessFlags;
inline bool inProcessRun() { return inProcessFlags.active; }
inline bool scriptAnswers() { return inProcessFlags.scripted; }
bool scriptOpens(Family family);
int answerFromScript(const Request &req);
void observeOpen(Family family, int rc);
void observeAnswer(const Request &req, const Sent &sent, int rc);
void observeRefusal(uint64_t callbackId);

} // namespace vmksim
