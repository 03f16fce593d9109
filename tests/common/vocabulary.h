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
inline const std::string SRIOV_VF_LIST = "tarvex.sriovnic.vf.list";
inline const std::string NIC_LIST = "tarvex.nic.list";

// A row of the program's command table: the name, the option letters and,
// in the same order, their esxcli names, whether the command's string
// block puts a line end after "<string>", and the letters of the options
// it cannot do without.
struct Command {
   std::string name;
   std::string letters;
   std::vector<std::string> longNames;
   bool lineEnd;
   std::string required = "";
};

// The command table in its order: the commands on one port, the VF list,
// whose port is optional and which prints typed records, then the port
// list, which takes no port and no option and prints no string block.
inline const std::vector<Command> COMMANDS = {
    {REGISTER_WRITE, "nav", {"vmnic", "address", "value"}, true, "nav"},
    {REGISTER_READ, "nac", {"vmnic", "address", "count"}, false, "na"},
    {EEPROM_READ, "nol", {"vmnic", "offset", "length"}, true, "no"},
    {REGISTER_DUMP, "n", {"vmnic"}, false, "n"},
    {EEPROM_DUMP, "n", {"vmnic"}, false, "n"},
    {SRIOV_VF_SET, "nvts", {"vmnic", "vfid", "trusted", "spoofchk"}, false, "nv"},
    {SRIOV_VF_GET, "nv", {"vmnic", "vfid"}, false, "n"},
    {SRIOV_VF_LIST, "n", {"vmnic"}, false, ""},
    {NIC_LIST, "", {}, false, ""},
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

// ---------------------------------------------------------------- exit status

inline constexpr int EXIT_DONE = 0;    // it did what was asked
inline constexpr int EXIT_FAILED = 1;  // a request failed, no family opened, output not written
inline constexpr int EXIT_REFUSED = 2; // the command line was refused, nothing changed

// ---------------------------------------------------------------- help

// The help, on standard output without the envelope: the usage lines,
// then each command's part after an empty line. A part is the name, then
// one line per option: its letter, its name, what it takes, and whether
// the command needs it.
inline const std::string HELP_USAGE = "usage: tarvex_cli tarvex COMMAND [OPTIONS]\n"
                                      "       tarvex_cli tarvex COMMAND --help\n";
inline const std::string HELP_NO_OPTIONS = "  (no options)\n";

// What an option takes, as the help names it.
inline std::string optionTakes(const std::string &longName) {
   if (longName == "vmnic") return "VMNIC";
   if (longName == "address" || longName == "value" || longName == "offset") return "HEX";
   if (longName == "trusted" || longName == "spoofchk") return "true|false";
   return "NUMBER"; // count, length, vfid
}

inline std::string commandHelp(const Command &c) {
   std::string text = c.name + "\n";
   if (c.letters.empty()) text += HELP_NO_OPTIONS;
   for (size_t i = 0; i < c.letters.size(); i++) {
      const bool needed = c.required.find(c.letters[i]) != std::string::npos;
      text += std::string("  -") + c.letters[i] + ", --" + c.longNames[i] + " " +
              optionTakes(c.longNames[i]) + (needed ? "  (required)\n" : "  (optional)\n");
   }
   return text;
}

inline std::string fullHelp() {
   std::string text = HELP_USAGE;
   for (const Command &c : COMMANDS) {
      text += '\n';
      text += commandHelp(c);
   }
   return text;
}

// ---------------------------------------------------------------- messages

// The start of every error line.
inline const std::string ERROR_PREFIX = "ERROR: ";

inline const std::string NO_PORT = "ERROR: Vmnic specified doesn't exist\n";
inline const std::string NO_VMNIC = "ERROR: Vmnic not specified\n";
inline const std::string NO_VF_ID = "ERROR: VF ID not specified\n";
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
inline const std::string COUNT_NOT_VALID = "ERROR: Count specified is not valid\n";
inline const std::string OFFSET_NOT_VALID = "ERROR: Offset specified is not valid\n";
inline const std::string LENGTH_NOT_VALID = "ERROR: Length specified is not valid\n";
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
// An abbreviation of several long names: the names it fits, in the
// command's option order.
inline std::string ambiguous(const std::string &typed, const std::vector<std::string> &fits) {
   std::string line = ERROR_PREFIX + "Option " + typed + " is ambiguous:";
   for (const std::string &name : fits) line += " --" + name;
   return line + "\n";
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

// The VF list: one record per VF of each listed port, in a list as the
// port list's, with these fields in order.
inline const std::vector<std::pair<std::string, std::string>> VF_FIELDS = {
    {"Name", "string"}, {"VF ID", "int"}, {"Trusted", "bool"}, {"Spoof Check", "bool"}};

inline std::string vfRecord(const std::string &port, int vf, bool trusted, bool spoof) {
   const std::vector<std::string> values = {port, std::to_string(vf), trusted ? "true" : "false",
                                            spoof ? "true" : "false"};
   std::string out = "<structure typeName=\"VF\">";
   for (size_t i = 0; i < VF_FIELDS.size(); i++) {
      const auto &[field, type] = VF_FIELDS[i];
      out += "<field name=\"" + field + "\"><" + type + ">" + values[i] + "</" + type + "></field>";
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

// A port of the VF list whose VF count query failed, and a VF whose get
// failed.
inline std::string vfCountNotAvailable(const std::string &port) {
   return "tarvex_cli: " + port + ": VF count not available\n";
}
inline std::string vfNotAvailable(const std::string &port, int vf) {
   return "tarvex_cli: " + port + ": VF " + std::to_string(vf) + ": privileges not available\n";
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
