// What the outcome suites share: the test host's ports, the requests they
// are sent as the trace shows them, the refusal texts, and the printed forms
// of register reads and dumps computed from the simulated drivers' fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

namespace tarvex_test::outcomes {

// A port of the test host: its family and device handle.
struct Port {
   std::string family;
   uint64_t handle;
};

inline const Port VMNIC0 = {"urvo", 0x1000}, VMNIC1 = {"urvo", 0x1001};
inline const Port VMNIC2 = {"pemrax", 0x2000}, VMNIC3 = {"pemrax", 0x2001};
inline const Port VMNIC4 = {"zormi", 0x3000}, VMNIC5 = {"zormi", 0x3001};

// ---------------------------------------------------------------- requests

inline json registerRequest(const Port &p, int regCmd, uint32_t address, uint32_t value,
                            int rc = 0) {
   return {{"call", "invoke"}, {"family", p.family}, {"callback", 16}, {"handle", p.handle},
           {"cmd", 3},         {"regCmd", regCmd},   {"address", address}, {"value", value},
           {"rc", rc}};
}

inline json writeRequest(const Port &p, uint32_t address, uint32_t value, int rc = 0) {
   return registerRequest(p, 10, address, value, rc);
}

// The reads of `addresses` in order, none of them failing: only the address
// is rewritten between calls, so each carries the value the one before read.
inline std::vector<json> readRequests(const Port &p, const std::vector<uint32_t> &addresses) {
   std::vector<json> lines;
   uint32_t carried = 0;
   for (uint32_t a : addresses) {
      lines.push_back(registerRequest(p, 9, a, carried));
      carried = registerFill(p.handle, a);
   }
   return lines;
}

inline json eepromRequest(const Port &p, uint32_t offset, uint32_t len, int rc = 0) {
   return {{"call", "invoke"}, {"family", p.family}, {"callback", 19}, {"handle", p.handle},
           {"cmd", 4},         {"nvmCmd", 11},       {"config", 0},    {"offset", offset},
           {"len", len},       {"rc", rc}};
}

// A driver-information request for one device (the EEPROM dump's length
// query, the VF count query: always to the 40G family for VF commands).
inline json infoRequest(const Port &p, int rc = 0) {
   return {{"call", "invoke"}, {"family", p.family}, {"callback", 17},
           {"handle", p.handle}, {"cmd", 3},          {"rc", rc}};
}

inline json vfRequest(int cmd, const Port &p, int vf, int trusted, int spoof, int rc = 0) {
   return {{"call", "invoke"}, {"family", "zormi"}, {"callback", 19}, {"handle", p.handle},
           {"cmd", cmd},       {"vf", vf},          {"trusted", trusted},
           {"spoofStatus", spoof}, {"rc", rc}};
}
inline json vfSetRequest(const Port &p, int vf, bool trusted, bool spoof, int rc = 0) {
   return vfRequest(5, p, vf, trusted, spoof, rc);
}
inline json vfGetRequest(const Port &p, int vf, int trusted, int spoof, int rc = 0) {
   return vfRequest(6, p, vf, trusted, spoof, rc);
}

// ---------------------------------------------------------------- texts

inline std::string unknownOption(const std::string &typed) {
   return "ERROR: Unknown option " + typed + "\n";
}
inline std::string needsValue(const std::string &typed) {
   return "ERROR: Option " + typed + " needs a value\n";
}
inline std::string unexpected(const std::string &word) {
   return "ERROR: Unexpected argument " + word + "\n";
}
inline const std::string NEITHER_GIVEN = "ERROR: Neither trusted mode nor spoof check specified\n";

// The commands in the order of the command table, each with whether its
// string block puts a line end after "<string>".
struct Command {
   std::string name;
   bool lineEnd;
};
inline const std::vector<Command> COMMANDS = {
    {"tarvex.register.write", true}, {"tarvex.register.read", false},
    {"tarvex.eeprom.read", true},    {"tarvex.register.dump", false},
    {"tarvex.eeprom.dump", false},   {"tarvex.sriovnic.vf.set", false},
    {"tarvex.sriovnic.vf.get", false}};

inline bool lineEndAfterOpening(const std::string &command) {
   for (const Command &c : COMMANDS)
      if (c.name == command) return c.lineEnd;
   return false;
}

// The whole output of `command` whose string block holds `body`, after the
// opening's own line end where the command puts one.
inline std::string blockOf(const std::string &command, const std::string &body) {
   return envelope(block((lineEndAfterOpening(command) ? "\n" : "") + body));
}

// Standard error after a command name that no row matches: the first line,
// then the usage and the table's names.
inline std::string usageAfter(const std::string &firstLine) {
   std::string text = firstLine + "usage: tarvex_cli tarvex COMMAND [OPTIONS]\n";
   for (const Command &c : COMMANDS) text += "  " + c.name + "\n";
   return text;
}

// ---------------------------------------------------------------- printed values

// The body of a register read of `addresses` on `p`, every call answered:
// the first line "\n0x%x\t\t" and the value as "0x%x" on zormi, "%02x"
// elsewhere; later lines "\n0x%x\t" and "%02x" on pemrax, "0x%x" elsewhere.
inline std::string readBody(const Port &p, const std::vector<uint32_t> &addresses) {
   std::string s = addresses.empty() ? "" : REGISTER_HEADER;
   for (size_t k = 0; k < addresses.size(); k++) {
      const uint32_t value = registerFill(p.handle, addresses[k]);
      const bool hexPrefix = k == 0 ? p.family == "zormi" : p.family != "pemrax";
      s += formatted(k == 0 ? "\n0x%x\t\t" : "\n0x%x\t", addresses[k]) +
           formatted(hexPrefix ? "0x%x" : "%02x", value);
   }
   return s;
}

// Addresses `first`, `first` + 4, ... of `count` registers.
inline std::vector<uint32_t> registersFrom(uint32_t first, uint32_t count) {
   std::vector<uint32_t> a;
   for (uint32_t i = 0; i < count; i++) a.push_back(first + 4 * i);
   return a;
}

} // namespace tarvex_test::outcomes
