// What the drivers answered, as the program must show it (answers.cpp):
// the port table start-up builds from its requests' answers, and for each
// command the output, standard error and exit status that its requests'
// answers decide.
#pragma once

#include <string>
#include <vector>

#include "harness.h"
#include "vocabulary.h"

namespace tarvex_fuzz {

// A port whose name start-up asked for, named or not.
struct Port {
   vmksim::Family family = vmksim::URVO;
   uint64_t handle = 0;
   int device = 0; // its place in its family's device list
   enum Name { GIVEN, NOT_AVAILABLE, NOT_VALID } name = NOT_AVAILABLE;
   std::string vmnic; // GIVEN: the name, 1 to 31 bytes
   uint32_t eepromLen = 0;
};

// What start-up learned, as the program keeps it.
struct StartUp {
   bool open[vmksim::FAMILY_COUNT] = {};
   bool anyOpen = false;
   bool listFailed[vmksim::FAMILY_COUNT] = {};
   bool lengthFailed[vmksim::FAMILY_COUNT] = {};
   uint32_t regLen[vmksim::FAMILY_COUNT] = {}; // the register window; 0: none
   std::vector<Port> ports;                    // in the order of the port table
   // A device list failed, a port got no valid name, or the second list
   // left a port of the first out.
   bool portsLost = false;
   // Its lines on standard error: each family that did not open, then
   // the others.
   std::string initLines, otherLines;
   unsigned failedRequests = 0;
};

// Start-up's requests read as the program sends them; requests in
// another order, or others, fail the run.
StartUp readStartUp(const Run &run, const std::vector<Request> &startUp);

// Each request of the run went out with its status word 0 and the fields
// its answer comes in preset: a register read's value, the driver
// information's record, the device list's count and entries.
void checkPresets(const Run &run);

// The command's requests `c` (after start-up) walked as the program sends
// them, and the run's output, standard error and exit status against what
// their answers decide.
void checkAnswers(const Run &run, const tarvex_test::Command *command, const StartUp &s,
                  const std::vector<Request> &c);

} // namespace tarvex_fuzz
