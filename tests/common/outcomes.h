// What the outcome suites share: the test host's ports, and command
// outputs and register reads as the trace and the output show them,
// computed from the simulated drivers' fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

namespace tarvex_test::outcomes {

// The test host's ports.
inline const Device VMNIC0 = {"urvo", 0x1000}, VMNIC1 = {"urvo", 0x1001};
inline const Device VMNIC2 = {"pemrax", 0x2000}, VMNIC3 = {"pemrax", 0x2001};
inline const Device VMNIC4 = {"zormi", 0x3000}, VMNIC5 = {"zormi", 0x3001};

// A host whose families hold `counts` devices with register-dump length 64:
// family f's device i has the handle 0x1000 * (f + 1) + i and the name
// vmnic<stride * f + i>.
inline json hostOfSizes(const std::vector<size_t> &counts, size_t stride) {
   json h = {{"families", json::object()}};
   for (size_t f = 0; f < FAMILY_COUNT; f++) {
      json devices = json::array();
      for (size_t i = 0; i < counts.at(f); i++)
         devices.push_back({{"handle", 0x1000 * (f + 1) + i},
                            {"vmnic", "vmnic" + std::to_string(stride * f + i)}});
      h["families"][FAMILIES[f].name] = {{"regdumpLen", 64}, {"devices", devices}};
   }
   return h;
}

// The reads of `addresses` in order, none of them failing, each sending
// its value as 0.
inline std::vector<json> readRequests(const Device &p, const std::vector<uint32_t> &addresses) {
   std::vector<json> lines;
   for (uint32_t a : addresses) lines.push_back(registerRequest(p, REG_READ, a));
   return lines;
}

// A VF's two privileges.
struct VfState {
   bool trusted;
   bool spoof;
};

// ---------------------------------------------------------------- printed values

// The body of a register read of `addresses` on `p`, every call answered,
// in the family's line formats.
inline std::string readBody(const Device &p, const std::vector<uint32_t> &addresses) {
   std::string s = addresses.empty() ? "" : REGISTER_HEADER;
   for (size_t k = 0; k < addresses.size(); k++)
      s += registerReadLine(familyOf(p), k, addresses[k], registerFill(p.handle, addresses[k]));
   return s;
}

// Addresses `first`, `first` + 4, ... of `count` registers.
inline std::vector<uint32_t> registersFrom(uint32_t first, uint32_t count) {
   std::vector<uint32_t> a;
   for (uint32_t i = 0; i < count; i++) a.push_back(first + 4 * i);
   return a;
}

} // namespace tarvex_test::outcomes
