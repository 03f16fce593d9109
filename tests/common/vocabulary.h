// The program's vocabulary, spelt once for every suite: the driver
// families, the commands with their options, and the texts the program
// prints.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvex_test {

// ---------------------------------------------------------------- families

// The families in the order the program opens them: 1G, 10G, 40G.
inline const char *const FAMILIES[] = {"urvo", "pemrax", "zormi"};
enum { URVO, PEMRAX, ZORMI }; // their indices in FAMILIES

// ---------------------------------------------------------------- commands

inline const std::string REGISTER_WRITE = "tarvex.register.write";
inline const std::string REGISTER_READ = "tarvex.register.read";
inline const std::string EEPROM_READ = "tarvex.eeprom.read";
inline const std::string REGISTER_DUMP = "tarvex.register.dump";
inline const std::string EEPROM_DUMP = "tarvex.eeprom.dump";
inline const std::string SRIOV_VF_SET = "tarvex.sriovnic.vf.set";
inline const std::string SRIOV_VF_GET = "tarvex.sriovnic.vf.get";
inline const std::string NIC_LIST = "tarvex.nic.list";

// A row of the program's command table: the name, the option letters and,
// in the same order, their esxcli names, and whether the command's string
// block puts a line end after "<string>".
struct Command {
   std::string name;
   std::string letters;
   std::vector<std::string> longNames;
   bool lineEnd;
};

// The command table in its order: the commands on one port, then the port
// list, which takes no port and no option and prints no string block.
inline const std::vector<Command> COMMANDS = {
    {REGISTER_WRITE, "nav", {"vmnic", "address", "value"}, true},
    {REGISTER_READ, "nac", {"vmnic", "address", "count"}, false},
    {EEPROM_READ, "nlo", {"vmnic", "length", "offset"}, true},
    {REGISTER_DUMP, "n", {"vmnic"}, false},
    {EEPROM_DUMP, "n", {"vmnic"}, false},
    {SRIOV_VF_SET, "nvts", {"vmnic", "vfid", "trusted", "spoofchk"}, false},
    {SRIOV_VF_GET, "nv", {"vmnic", "vfid"}, false},
    {NIC_LIST, "", {}, false},
};

// The row of `name`; null for a name no row matches.
inline const Command *commandNamed(const std::string &name) {
   for (const Command &c : COMMANDS)
      if (c.name == name) return &c;
   return nullptr;
}

inline bool lineEndAfterOpening(const std::string &command) {
   const Command *c = commandNamed(command);
   return c && c->lineEnd;
}

// ---------------------------------------------------------------- messages

// The start of every error line.
inline const std::string ERROR_PREFIX = "ERROR: ";

inline const std::string NO_PORT = "ERROR: Vmnic specified doesn't exist\n";
inline const std::string GET_FAILED = "ERROR: Unable to get parameter from kernel\n";
inline const std::string SET_FAILED = "ERROR: Unable to set parameter \n";
inline const std::string NO_REGISTER_LENGTH = "ERROR: Register dump length not available\n";
inline const std::string OUT_OF_RANGE = "ERROR: Address specified is out of range\n";
inline const std::string NO_ADDRESS = "ERROR: Address not specified\n";
inline const std::string NO_VALUE = "ERROR: Value not specified\n";
inline const std::string NO_OFFSET = "ERROR: Offset not specified\n";
inline const std::string LENGTH_OUT_OF_RANGE = "ERROR: Length specified is out of range\n";
inline const std::string ADDRESS_NOT_VALID = "ERROR: Address specified is not valid\n";
inline const std::string VALUE_NOT_VALID = "ERROR: Value specified is not valid\n";
inline const std::string VF_ID_NOT_VALID = "ERROR: VF ID specified is not valid\n";
inline const std::string TRUSTED_NOT_TRUE_OR_FALSE =
    "ERROR: Trusted mode specified is not true or false\n";
inline const std::string SPOOFCHK_NOT_TRUE_OR_FALSE =
    "ERROR: Spoof check specified is not true or false\n";
inline const std::string NEITHER_GIVEN = "ERROR: Neither trusted mode nor spoof check specified\n";
inline const std::string NO_VF_PRIVILEGES =
    "ERROR: Vmnic specified does not support VF privileges\n";

// The words after the command name that refuse it, as typed (an option's
// name up to any "=").
inline std::string unknownOption(const std::string &typed) {
   return ERROR_PREFIX + "Unknown option " + typed + "\n";
}
inline std::string needsValue(const std::string &typed) {
   return ERROR_PREFIX + "Option " + typed + " needs a value\n";
}
inline std::string unexpected(const std::string &word) {
   return ERROR_PREFIX + "Unexpected argument " + word + "\n";
}

// A VF number outside the port's VFs; not an error line, yet a failure.
inline const std::string INVALID_VF_ID = "Invalid VF ID";
inline std::string invalidVf(long long vf, int rangeEnd) {
   return INVALID_VF_ID + " " + std::to_string(vf) + ". VF ID should be in range 0 to " +
          std::to_string(rangeEnd);
}

inline std::string vfConfirmation(bool trusted, bool spoof) {
   auto flag = [](bool on) { return on ? "true" : "false"; };
   return std::string("Trusted mode is set to ") + flag(trusted) + " and spoof check is set to " +
          flag(spoof);
}

inline const std::string REGISTER_HEADER = "\nAddress \t Value";
inline const std::string EEPROM_HEADER = "\nOffset \t Value";
inline const std::string WRITTEN = "\nValue is successfully written";
inline const std::string VF_HEADER =
    "\nVF ID\t\tTrusted\t\tSpoof Check\n-----\t\t-------\t\t-----------\n";

// The port list: one record per named port between the list's opening
// and closing lines, with these fields in order, each with the element of
// its type.
inline const std::string NIC_LIST_OPEN = "<list type=\"structure\">\n";
inline const std::string NIC_LIST_CLOSE = "</list>\n";
inline const std::vector<std::pair<std::string, std::string>> NIC_FIELDS = {
    {"Name", "string"},           {"Family", "string"},
    {"Driver", "string"},         {"Driver Version", "string"},
    {"Firmware Version", "string"}, {"PCI Address", "string"},
    {"VFs", "int"},               {"VF Privileges", "bool"},
    {"Register Dump Length", "int"}, {"EEPROM Length", "int"},
};

// One record with the fields' values as printed, in NIC_FIELDS' order.
inline std::string nicRecord(const std::vector<std::string> &values) {
   std::string out = "<structure typeName=\"Nic\">";
   for (size_t i = 0; i < NIC_FIELDS.size(); i++) {
      const auto &[field, type] = NIC_FIELDS[i];
      out += "<field name=\"" + field + "\"><" + type + ">" + values.at(i) + "</" + type + "></field>";
   }
   return out + "</structure>";
}

// ---------------------------------------------------------------- standard error

// Each family that did not open.
inline const std::string INIT_1G = "Initialization failed for 1 Gig\n";
inline const std::string INIT_10G = "Initialization failed for 10 Gig\n";
inline const std::string INIT_40G = "Initialization failed for 40 Gig\n";

// After output that was not written, before the reason.
inline const std::string CANNOT_WRITE = "tarvex_cli: cannot write output: ";

// A port of the port list whose driver-information request failed.
inline std::string notAvailable(const std::string &port) {
   return "tarvex_cli: " + port + ": driver information not available\n";
}

// A port of the port list whose name request failed at start-up.
inline std::string nameNotAvailable(const std::string &port) {
   return "tarvex_cli: " + port + ": name not available\n";
}

// A family whose start-up request failed.
inline std::string deviceListNotAvailable(const std::string &family) {
   return "tarvex_cli: " + family + ": device list not available\n";
}
inline std::string lengthNotAvailable(const std::string &family) {
   return "tarvex_cli: " + family + ": register-dump length not available\n";
}

// The first line after a command line without a command name, or with a
// name that no row matches.
inline const std::string NO_COMMAND_GIVEN = "tarvex_cli: no command given\n";
inline std::string unknownCommand(const std::string &name) {
   return "tarvex_cli: unknown command '" + name + "'\n";
}

// Standard error after such a line: the line, then the usage and the
// table's names.
inline std::string usageAfter(const std::string &firstLine) {
   std::string text = firstLine + "usage: tarvex_cli tarvex COMMAND [OPTIONS]\n";
   for (const Command &c : COMMANDS) text += "  " + c.name + "\n";
   return text;
}

} // namespace tarvex_test
