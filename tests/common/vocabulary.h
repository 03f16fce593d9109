// The program's vocabulary, spelt once for every suite: the driver
// families, the commands with their options, and the texts the program
// prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tarvex_test {

// ---------------------------------------------------------------- families

// Each family that did not open, on standard error.
inline const std::string INIT_1G = "Initialization failed for 1 Gig\n";
inline const std::string INIT_10G = "Initialization failed for 10 Gig\n";
inline const std::string INIT_40G = "Initialization failed for 40 Gig\n";

// One line of a register read: "\n0x", the address in hex, `separator`,
// then `valuePrefix` and the value in hex with at least `valueDigits`
// digits; a value that could not be read stands as "--" alone.
struct RegisterLine {
   const char *separator;
   const char *valuePrefix;
   int valueDigits;
};
inline constexpr RegisterLine WIDE_BYTE = {"\t\t", "", 2};
inline constexpr RegisterLine NARROW_BYTE = {"\t", "", 2};
inline constexpr RegisterLine WIDE_HEX = {"\t\t", "0x", 1};
inline constexpr RegisterLine NARROW_HEX = {"\t", "0x", 1};

// What the program does differently per family.
struct Family {
   const char *name;          // its driver's name, as requests and the port list show it
   const std::string &initFailed;
   RegisterLine readFirst;    // the first register of a read
   RegisterLine readFurther;  // each further one
   bool dumpPreliminaryRead;  // a register dump first reads address 0 once
   bool vfPrivileges;         // its ports take VF privilege requests
};

// The families in the order the program opens them: 1G, 10G, 40G.
inline const Family FAMILIES[] = {
    {"urvo", INIT_1G, WIDE_BYTE, NARROW_HEX, false, false},
    {"pemrax", INIT_10G, WIDE_BYTE, NARROW_BYTE, false, false},
    {"zormi", INIT_40G, WIDE_HEX, NARROW_HEX, true, true},
};
inline constexpr size_t FAMILY_COUNT = sizeof FAMILIES / sizeof FAMILIES[0];
enum { URVO, PEMRAX, ZORMI }; // their indices in FAMILIES

// Standard error of a run in which no family opened.
inline const std::string NONE_OPENED = [] {
   std::string text;
   for (const Family &f : FAMILIES) text += f.initFailed;
   return text;
}();

// The row of `name`; null for a name no row has.
inline const Family *familyNamed(const std::string &name) {
   for (const Family &f : FAMILIES)
      if (name == f.name) return &f;
   return nullptr;
}

// Line `k` (from 0) of a register read on `family`: the register at
// `address` holding `value`, or "--" where `read` is false.
inline std::string registerReadLine(const Family &family, size_t k, uint32_t address,
                                    uint32_t value, bool read = true) {
   const RegisterLine &line = k == 0 ? family.readFirst : family.readFurther;
   char text[64];
   if (read)
      snprintf(text, sizeof text, "\n0x%x%s%s%0*x", address, line.separator, line.valuePrefix,
               line.valueDigits, value);
   else
      snprintf(text, sizeof text, "\n0x%x%s--", address, line.separator);
   return text;
}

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
inline const std::string SUPPORT_REPORT = "tarvex.support.report";

// The type names of the typed commands' records.
inline const std::string NIC_RECORD = "Nic";
inline const std::string VF_RECORD = "VF";

// A row of the program's command table: the name, the option letters and,
// in the same order, their esxcli names, whether the command's string
// block puts a line end after "<string>", the letters of the options it
// cannot do without, and for a command that prints typed records instead
// of a string block, their type name; and whether it prints plain text for
// people instead of esxcli XML.
struct Command {
   std::string name;
   std::string letters;
   std::vector<std::string> longNames;
   bool lineEnd;
   std::string required = "";
   std::string record = "";
   bool plainText = false;
};

// The command table in its order: the commands on one port, the VF list,
// whose port is optional and which prints typed records, then the port
// list, which takes no port and no option and prints no string block, and
// the support report, which takes none either and prints plain text.
inline const std::vector<Command> COMMANDS = {
    {REGISTER_WRITE, "nav", {"vmnic", "address", "value"}, true, "nav"},
    {REGISTER_READ, "nac", {"vmnic", "address", "count"}, false, "na"},
    {EEPROM_READ, "nol", {"vmnic", "offset", "length"}, true, "no"},
    {REGISTER_DUMP, "n", {"vmnic"}, false, "n"},
    {EEPROM_DUMP, "n", {"vmnic"}, false, "n"},
    {SRIOV_VF_SET, "nvts", {"vmnic", "vfid", "trusted", "spoofchk"}, false, "nv"},
    {SRIOV_VF_GET, "nv", {"vmnic", "vfid"}, false, "n"},
    {SRIOV_VF_LIST, "n", {"vmnic"}, false, "", VF_RECORD},
    {NIC_LIST, "", {}, false, "", NIC_RECORD},
    {SUPPORT_REPORT, "", {}, false, "", "", true},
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
// An EEPROM read that would start outside the port's EEPROM.
inline const std::string OFFSET_OUT_OF_RANGE = "ERROR: Offset specified is out of range\n";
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
// name up to any "="), each after the start of its line.
inline const std::string UNKNOWN_OPTION = ERROR_PREFIX + "Unknown option ";
inline const std::string OPTION = ERROR_PREFIX + "Option ";
inline const std::string UNEXPECTED = ERROR_PREFIX + "Unexpected argument ";
inline std::string unknownOption(const std::string &typed) { return UNKNOWN_OPTION + typed + "\n"; }
inline std::string needsValue(const std::string &typed) { return OPTION + typed + " needs a value\n"; }
inline std::string unexpected(const std::string &word) { return UNEXPECTED + word + "\n"; }
// An abbreviation of several long names: the names it fits, in the
// command's option order.
inline std::string ambiguous(const std::string &typed, const std::vector<std::string> &fits) {
   std::string line = OPTION + typed + " is ambiguous:";
   for (const std::string &name : fits) line += " --" + name;
   return line + "\n";
}

// A VF number outside the port's VFs; not an error line, yet a failure.
inline const std::string INVALID_VF_ID = "Invalid VF ID";
inline std::string invalidVf(long long vf, int rangeEnd) {
   return INVALID_VF_ID + " " + std::to_string(vf) + ". VF ID should be in range 0 to " +
          std::to_string(rangeEnd);
}

// What each kind of option takes: its esxcli name (one kind per name), the
// help's word for its value, and the refusals of a text that is no such
// value and of a value outside the kind's range (none: any text is one, or
// every value is in range).
struct OptionKind {
   std::string name;
   std::string takes;
   std::string notValid = "";
   std::string outOfRange = "";
};
inline const std::vector<OptionKind> OPTION_KINDS = {
    {"vmnic", "VMNIC"},
    {"address", "HEX", ADDRESS_NOT_VALID},
    {"value", "HEX", VALUE_NOT_VALID},
    {"offset", "HEX", OFFSET_NOT_VALID},
    {"count", "NUMBER", COUNT_NOT_VALID},
    {"length", "NUMBER", LENGTH_NOT_VALID, LENGTH_OUT_OF_RANGE},
    {"vfid", "NUMBER", VF_ID_NOT_VALID},
    {"trusted", "true|false", TRUSTED_NOT_TRUE_OR_FALSE},
    {"spoofchk", "true|false", SPOOFCHK_NOT_TRUE_OR_FALSE},
};

// The kind of the option named `longName`, which a command row holds.
inline const OptionKind &optionKind(const std::string &longName) {
   for (const OptionKind &k : OPTION_KINDS)
      if (k.name == longName) return k;
   static const OptionKind none = {longName, "?"};
   return none;
}

// The start of each line by which the program refuses what it was given
// (the words, the port, an option's text, a VF number) before it changes
// anything; the failures of requests ("Unable to ...") are none of them.
inline std::vector<std::string> refusalStarts() {
   std::vector<std::string> starts = {NO_PORT, NO_VMNIC, NO_VF_ID, OUT_OF_RANGE, NO_ADDRESS,
                                      NO_VALUE, NO_OFFSET, NEITHER_GIVEN, NO_VF_PRIVILEGES,
                                      OFFSET_OUT_OF_RANGE};
   for (const OptionKind &k : OPTION_KINDS)
      for (const std::string *text : {&k.notValid, &k.outOfRange})
         if (!text->empty()) starts.push_back(*text);
   for (std::string &line : starts) line.pop_back(); // the line end
   for (const std::string &start : {UNKNOWN_OPTION, OPTION, UNEXPECTED, INVALID_VF_ID + " "})
      starts.push_back(start);
   return starts;
}

// ---------------------------------------------------------------- help

// The help, on standard output without the envelope: the usage lines,
// then each command's part after an empty line. A part is the name, then
// one line per option: its letter, its name, what it takes, and whether
// the command needs it.
inline const std::string USAGE = "usage: tarvex_cli tarvex COMMAND [OPTIONS]\n";
inline const std::string HELP_USAGE = USAGE + "       tarvex_cli tarvex COMMAND --help\n";
inline const std::string HELP_NO_OPTIONS = "  (no options)\n";
inline const std::string HELP_PLAIN_TEXT = "  (plain text, for vm-support's support bundle)\n";

inline std::string commandHelp(const Command &c) {
   std::string text = c.name + "\n";
   if (c.letters.empty()) text += HELP_NO_OPTIONS;
   if (c.plainText) text += HELP_PLAIN_TEXT;
   for (size_t i = 0; i < c.letters.size(); i++) {
      const bool needed = c.required.find(c.letters[i]) != std::string::npos;
      text += std::string("  -") + c.letters[i] + ", --" + c.longNames[i] + " " +
              optionKind(c.longNames[i]).takes + (needed ? "  (required)\n" : "  (optional)\n");
   }
   return text;
}

// In place of the command, a word that asks for the help of all; among a
// command's options, HELP_OPTION asks for the command's part.
inline const std::string HELP_OPTION = "--help";
inline bool asksForAllHelp(const std::string &command) {
   return command == HELP_OPTION || command == "-h" || command == "help";
}

inline std::string fullHelp() {
   std::string text = HELP_USAGE;
   for (const Command &c : COMMANDS) {
      text += '\n';
      text += commandHelp(c);
   }
   return text;
}

// ---------------------------------------------------------------- output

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
   std::string out = "<structure typeName=\"" + NIC_RECORD + "\">";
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
   std::string out = "<structure typeName=\"" + VF_RECORD + "\">";
   for (size_t i = 0; i < VF_FIELDS.size(); i++) {
      const auto &[field, type] = VF_FIELDS[i];
      out += "<field name=\"" + field + "\"><" + type + ">" + values[i] + "</" + type + "></field>";
   }
   return out + "</structure>";
}

// ---------------------------------------------------------------- standard error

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
   std::string text = firstLine + USAGE;
   for (const Command &c : COMMANDS) text += "  " + c.name + "\n";
   return text;
}

} // namespace tarvex_test
