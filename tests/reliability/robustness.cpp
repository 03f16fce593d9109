// Randomized robustness runs: random command lines on random hosts with
// random fault rules, run on both builds. Every run is checked against the
// program's own rules applied to what the drivers answered, which the trace's
// `reply` records for every call that returned 0: the output envelope,
// standard error, the exit status, the start-up requests in order, and every
// later request with what it sent. A request succeeded only when its call
// returned 0 and its reply's status word is 0; the string block of a command
// on a port is built from the replies of the requests that succeeded, so
// every value printed is one of them, and a request of the command that
// failed makes the exit status 1. A command line the program refuses
// (words that do not parse, a missing, unknown or unsuited port, an option
// missing or not valid, a range) sends nothing and exits 2, unless
// something failed (a port not found after start-up lost ports is such a
// failure); the help makes no library call and exits 0.
//
// TARVEX_FUZZ_SEED sets the first seed (run i uses seed + i, so one failing
// run is reproduced with TARVEX_FUZZ_SEED=<its seed> TARVEX_FUZZ_RUNS=1);
// TARVEX_FUZZ_RUNS sets the number of runs. The runs are dealt to SHARDS
// tests that ctest runs side by side: shard k runs every run i with
// i % SHARDS == k.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "xml.h"

using namespace tarvex_test;

namespace {

// The commands as the generator draws them: the table's, the first two
// swapped, the order every seed has drawn from; the VF list after them,
// which the generator's second stream draws (see Gen), so that the first
// FIRST_DRAWN keep every seed's draws.
const std::vector<const Command *> DRAWN = {
   commandNamed(REGISTER_READ), commandNamed(REGISTER_WRITE), commandNamed(EEPROM_READ),
   commandNamed(REGISTER_DUMP), commandNamed(EEPROM_DUMP),    commandNamed(SRIOV_VF_SET),
   commandNamed(SRIOV_VF_GET),  commandNamed(NIC_LIST),       commandNamed(SRIOV_VF_LIST),
};
constexpr size_t FIRST_DRAWN = 8;

// ---------------------------------------------------------------------------
// Start-up as the program runs it, on the answers the trace records.

// The invoke lines of a run, taken in order against the requests the
// program must make.
struct Requests {
   const std::vector<json> &lines;
   size_t next = 0;
   bool ok = true;

   // The next line, which must be `want` but for its result and reply; null
   // (and a failure) when there is none or it is another request.
   const json *expect(const json &want, const char *what) {
      if (!ok) return nullptr;
      // Past the last line: {}, which no request equals.
      json sent = next < lines.size() ? lines[next] : json::object();
      sent.erase("rc");
      sent.erase("reply");
      json expected = want;
      expected.erase("rc");
      if (sent != expected) {
         ADD_FAILURE() << what << " " << next << ": got " << sent << ", expected " << expected;
         ok = false;
         return nullptr;
      }
      return &lines[next++];
   }
};

// A request succeeded when the call returned 0 and the driver left the
// envelope's status word at 0.
bool succeeded(const json *line) {
   return line && line->at("rc") == 0 && line->at("reply").at("status") == 0;
}

// What the envelope held after a request that succeeded; null after one
// that failed or was refused, whose envelope holds nothing to show.
const json *replyOf(const json *line) { return succeeded(line) ? &line->at("reply") : nullptr; }

// A failed request, as the run's statistics count it: by its result, or
// refused by the status word.
struct Failures {
   unsigned rc = 0, status = 0;
   void add(const json *line) {
      if (!line || succeeded(line)) return;
      (line->at("rc") != 0 ? rc : status)++;
   }
};

struct Port {
   size_t family;           // its row of FAMILIES
   uint64_t handle;
   std::string name;        // empty: unnamed, never matched
   bool nameFailed = false; // its name request failed: the port list still shows it
   // Its name request gave an empty name, or one of 32 bytes without room
   // for its NUL: the port list shows it too.
   bool nameInvalid = false;
   unsigned device = 0;     // its place in its family's device list
   uint32_t eepromLen = 0;  // from its name request; 0: not known
};

struct StartUp {
   // The ports of every family whose device lists both succeeded.
   std::vector<Port> ports;
   uint32_t regLen[FAMILY_COUNT] = {};
   bool listFailed[FAMILY_COUNT] = {};
   bool lengthFailed[FAMILY_COUNT] = {};
   // What start-up writes on standard error after the open failures.
   std::string err;
   // A device list failed (either pass), or a port got no name: a name
   // that finds no port may be one of those, a failure rather than a
   // refusal.
   bool portsLost = false;
   Failures failures;
   bool secondDiffers = false;
   unsigned moreThanTen = 0;
};

// Per open family in the order 1G, 10G, 40G, a device list whose handles
// become the family's ports; then per open family a second device list and
// one driver-information request for each of those ports that the second
// list still counts, which names the port when it succeeds and the name
// leaves room for its NUL in the 32-byte field (at most 31 characters) and
// is not empty, and gives its EEPROM length whatever the name; then per
// open family the family-wide register-dump length. A family whose device
// list fails in either pass is reported once and has no ports; a failed
// name request or a name not valid leaves its port unnamed, a failed
// length query leaves the family without a length, and is reported. A
// failed device list and an unnamed port are ports lost.
StartUp startUp(const bool open[FAMILY_COUNT], Requests &q) {
   StartUp s;
   auto enumerate = [&](size_t f) -> const json * {
      const json *line = q.expect(deviceListRequest(FAMILIES[f].name), "device list");
      s.failures.add(line);
      const json *reply = replyOf(line);
      if (!reply) {
         if (!s.listFailed[f]) s.err += deviceListNotAvailable(FAMILIES[f].name);
         s.listFailed[f] = true;
      }
      return reply;
   };
   std::vector<uint64_t> handles[FAMILY_COUNT];
   for (size_t f = 0; f < FAMILY_COUNT; f++) {
      if (!open[f]) continue;
      const json *list = enumerate(f);
      const unsigned count = list ? list->at("devCount").get<unsigned>() : 0;
      s.moreThanTen += count > 10;
      for (unsigned i = 0; i < count; i++) handles[f].push_back(list->at("handles")[i].get<uint64_t>());
   }
   for (size_t f = 0; f < FAMILY_COUNT; f++) {
      if (!open[f]) continue;
      const json *list = enumerate(f);
      const unsigned count = list ? list->at("devCount").get<unsigned>() : 0;
      s.secondDiffers = s.secondDiffers || count != handles[f].size();
      if (s.listFailed[f]) {
         s.portsLost = true;
         continue;
      }
      for (unsigned i = 0; i < handles[f].size(); i++) {
         Port p{f, handles[f][i], "", false, false, i};
         if (i < count) {
            const json *line = q.expect(driverInfoRequest({FAMILIES[f].name, p.handle}), "driver information");
            s.failures.add(line);
            const json *r = replyOf(line);
            if (!r) {
               p.nameFailed = true;
            } else {
               const std::string name = r->at("vmnicName");
               if (name.empty() || name.size() > 31) p.nameInvalid = true;
               else p.name = name;
               p.eepromLen = r->at("eepromLen").get<uint32_t>();
            }
         }
         s.portsLost = s.portsLost || p.name.empty();
         s.ports.push_back(p);
      }
   }
   for (size_t f = 0; f < FAMILY_COUNT; f++) {
      if (!open[f]) continue;
      const json *line = q.expect(driverInfoRequest({FAMILIES[f].name, 0}), "register-dump length");
      s.failures.add(line);
      if (const json *r = replyOf(line)) {
         s.regLen[f] = r->at("regdumpLen").get<uint32_t>();
      } else {
         s.lengthFailed[f] = true;
         s.err += lengthNotAvailable(FAMILIES[f].name);
      }
   }
   return s;
}

// ---------------------------------------------------------------------------
// The fault rules as the library applies them, to know which requests the
// driver itself answered: the trace does not carry EEPROM bytes, and a
// request that a rule answered ({} or a status word) leaves them as they
// were.

// Whether `rule`'s members other than nth match the request `line`. A rule
// naming an address, offset or VF matches only requests that carry one,
// which are the trace lines that show it.
bool ruleMatches(const json &rule, const json &line) {
   if (rule.contains("family") && rule["family"] != line["family"]) return false;
   for (const char *member : {"callback", "cmd", "handle", "address", "offset", "vf"}) {
      if (!rule.contains(member)) continue;
      if (!line.contains(member) || hostNumber(rule[member]) != line[member].get<uint64_t>())
         return false;
   }
   return true;
}

// How the library decided an invoke line: whether the driver answered it
// itself (the call returned 0 and no rule with an action decided it), and
// the status word a rule's refusal set (0 without one).
struct Decision {
   bool byDriver;
   int64_t status;
};

// The decisions of every invoke line of a run on `host`. The first
// matching rule decides; nth counts every call that matches a rule's other
// members, also one an earlier rule decided.
std::vector<Decision> decisions(const json &host, const std::vector<json> &invokes) {
   const json rules = host.is_object() ? host.value("faults", json::array()) : json::array();
   std::vector<uint64_t> seen(rules.size(), 0);
   std::vector<Decision> out;
   for (const json &line : invokes) {
      const json *decides = nullptr;
      for (size_t k = 0; k < rules.size(); k++) {
         if (!ruleMatches(rules[k], line)) continue;
         seen[k]++;
         if (rules[k].contains("nth") && hostNumber(rules[k]["nth"]) != seen[k]) continue;
         if (!decides) decides = &rules[k];
      }
      const bool acted = decides && (decides->contains("rc") || decides->contains("status") ||
                                     decides->contains("answer"));
      out.push_back({line.at("rc") == 0 && !acted,
                     decides && decides->contains("status") ? decides->at("status").get<int64_t>() : 0});
   }
   return out;
}

// Whether the driver answered each invoke line itself.
std::vector<bool> answeredByDriver(const std::vector<Decision> &decided) {
   std::vector<bool> out;
   for (const Decision &d : decided) out.push_back(d.byDriver);
   return out;
}

// A device's EEPROM as the host gives it: its first bytes, then the fill.
struct EepromBytes {
   std::string given;
   uint64_t handle = 0;
   uint8_t at(uint64_t k) const {
      return k < given.size() ? static_cast<uint8_t>(given[k]) : eepromFill(handle, k);
   }
};

EepromBytes eepromOf(const json &host, const Device &d) {
   EepromBytes e;
   e.handle = d.handle;
   const json families = host.value("families", json::object());
   if (!families.contains(d.family)) return e;
   for (const json &dev : families[d.family].value("devices", json::array())) {
      if (hostNumber(dev["handle"]) != d.handle) continue;
      const std::string hex = dev.value("eeprom", "");
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
         e.given += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
   }
   return e;
}

// The data array of the 5 KB envelope: each read goes out with the
// `asked` bytes it asks for as zero, and one the driver answers writes its
// `len` bytes from `offset`; any other leaves the zeros.
struct EepromEnvelope {
   EepromBytes device;
   std::vector<uint8_t> data = std::vector<uint8_t>(4096, 0);
   void after(const json &line, uint64_t asked, bool byDriver) {
      std::fill(data.begin(), data.begin() + static_cast<long>(std::min<uint64_t>(asked, data.size())), 0);
      if (!byDriver) return;
      const uint64_t offset = line.at("offset"), len = line.at("len");
      for (uint64_t k = 0; k < len && k < data.size(); k++) data[k] = device.at(offset + k);
   }
};

// The words after the command name as the program reads them: the last
// value of each option letter, the one line that refuses them all (the
// first unknown, ambiguous or valueless option, else the first stray
// word), and whether "--help" or "-h" stands where an option may, which
// asks for the command's help whatever else the words hold.
struct Parsed {
   std::map<char, std::string> last;
   std::string refusal;
   bool help = false;
   const std::string *value(char letter) const {
      auto it = last.find(letter);
      return it == last.end() ? nullptr : &it->second;
   }
};

// "-x" or "--name" alone take the next word whatever it holds (so a
// "--help" or "-h" there is a value); "-xVALUE" and "--name=VALUE" carry theirs.
// A long name may be abbreviated to a prefix of one name only; one that
// fits several is ambiguous. "--" ends the options: every word after it,
// and every word that does not start with "-" or is "-" alone, is stray.
Parsed parseWords(const Command &row, const std::vector<std::string> &words) {
   Parsed p;
   const std::string letters = row.letters;
   std::optional<std::string> stray;
   bool ended = false;
   auto refuse = [&](const std::string &line) {
      if (p.refusal.empty()) p.refusal = line;
   };
   for (size_t i = 0; i < words.size(); i++) {
      const std::string &w = words[i];
      if (!ended && w == "--") {
         ended = true;
         continue;
      }
      if (ended || w.size() < 2 || w[0] != '-') {
         if (!stray) stray = w;
         continue;
      }
      if (w == "--help" || w == "-h") {
         p.help = true;
         continue;
      }
      // The option's letter, its name as typed and its value. A refused
      // option takes no value: the words after it are read on for "--help".
      char letter = 0;
      std::string typed;
      std::optional<std::string> value;
      if (w[1] == '-') {
         const size_t eq = w.find('=');
         typed = w.substr(0, eq);
         const std::string name = typed.substr(2);
         std::vector<std::string> fits; // the names it is, or abbreviates
         for (size_t k = 0; k < row.longNames.size(); k++) {
            if (row.longNames[k] == name) {
               fits = {name};
               letter = letters[k];
               break;
            }
            if (row.longNames[k].rfind(name, 0) == 0) {
               fits.push_back(row.longNames[k]);
               letter = letters[k];
            }
         }
         if (fits.size() != 1) {
            const std::string shown = xmlEscaped(typed, TYPED_WORD);
            refuse(fits.empty() ? unknownOption(shown) : ambiguous(shown, fits));
            continue;
         }
         if (eq != std::string::npos) value = w.substr(eq + 1);
      } else {
         letter = w[1];
         typed = w.substr(0, 2);
         if (letters.find(letter) == std::string::npos) {
            refuse(unknownOption(xmlEscaped(typed, TYPED_WORD)));
            continue;
         }
         if (w.size() > 2) value = w.substr(2);
      }
      if (!value) {
         if (i + 1 == words.size()) {
            refuse(needsValue(xmlEscaped(typed, TYPED_WORD)));
            continue;
         }
         value = words[++i];
      }
      // The VF get's placeholder is passed over as if never typed, so an
      // earlier -v stays.
      if (row.name == SRIOV_VF_GET && letter == 'v' && *value == "{vfid}") continue;
      p.last[letter] = *value;
   }
   if (stray) refuse(unexpected(xmlEscaped(*stray, TYPED_WORD)));
   return p;
}

// The help a command line asks for, or nullopt: "--help", "-h" or "help"
// as the command, the help of all; "--help" or "-h" where an option of a
// known command may stand, that command's part.
std::optional<std::string> helpOf(const std::vector<std::string> &args) {
   if (args.empty()) return std::nullopt;
   if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return fullHelp();
   const Command *row = commandNamed(args[0]);
   if (row && parseWords(*row, std::vector<std::string>(args.begin() + 1, args.end())).help)
      return commandHelp(*row);
   return std::nullopt;
}

// Numbers: one number, nothing before it but white space (as the C
// library's isspace knows it) and a sign, nothing after it; hexadecimal
// ones with an optional 0x, from -0x80000000 to 0xffffffff, decimal ones a
// signed 32-bit value. nullopt for any other text.
const std::string BLANKS = "[ \\t\\n\\v\\f\\r]*";

std::optional<int64_t> wholeNumber(const std::string &text, bool hex) {
   static const std::regex hexForm(BLANKS + "([+-]?)(?:0[xX])?([0-9a-fA-F]+)");
   static const std::regex decimalForm(BLANKS + "([+-]?)([0-9]+)");
   std::smatch m;
   if (!std::regex_match(text, m, hex ? hexForm : decimalForm)) return std::nullopt;
   const std::string all = m[2];
   const std::string digits = all.substr(std::min(all.find_first_not_of('0'), all.size()));
   if (digits.size() > 12) return std::nullopt; // beyond both ranges
   const int64_t magnitude = digits.empty() ? 0 : std::stoll(digits, nullptr, hex ? 16 : 10);
   const int64_t v = m[1] == "-" ? -magnitude : magnitude;
   const int64_t low = hex ? -0x80000000LL : INT32_MIN, high = hex ? 0xffffffffLL : INT32_MAX;
   if (v < low || v > high) return std::nullopt;
   return v;
}

// What an option of a command takes: -a and -o an address or offset and
// the register write's -v a value (hexadecimal), -c a count and the VF
// commands' -v a VF number (decimal), -l an EEPROM length (decimal, from 0
// to 4096, what one answer holds), -t and -s exactly "true" or "false";
// and the line that refuses a text that is no such value.
enum class Takes { Hex, Decimal, Length, TrueFalse };
struct OptionRule {
   Takes takes;
   std::string notValid;
   std::string missing;     // the refusal when a required one is left out
   std::string placeholder; // what esxcli passes for it left out
};

OptionRule ruleOf(const std::string &command, char letter) {
   switch (letter) {
   case 'a': return {Takes::Hex, ADDRESS_NOT_VALID, NO_ADDRESS, "{address}"};
   case 'o': return {Takes::Hex, OFFSET_NOT_VALID, NO_OFFSET, "{offset}"};
   case 'v':
      if (command == REGISTER_WRITE) return {Takes::Hex, VALUE_NOT_VALID, NO_VALUE, "{value}"};
      return {Takes::Decimal, VF_ID_NOT_VALID, NO_VF_ID, "{vfid}"};
   case 'c': return {Takes::Decimal, COUNT_NOT_VALID, "", "{count}"};
   case 'l': return {Takes::Length, LENGTH_NOT_VALID, "", "{length}"};
   case 't': return {Takes::TrueFalse, TRUSTED_NOT_TRUE_OR_FALSE, "", "{trusted}"};
   case 's': return {Takes::TrueFalse, SPOOFCHK_NOT_TRUE_OR_FALSE, "", "{spoofchk}"};
   default: return {Takes::TrueFalse, "", NO_VMNIC, "{vmnic}"}; // n: the port checks'
   }
}

bool isRequired(const Command &row, char letter) {
   return row.required.find(letter) != std::string::npos;
}

// The option's text when it counts as given: typed, and for an option the
// command can do without not esxcli's placeholder. A required option's
// placeholder is a text like any other.
const std::string *given(const Command &row, const Parsed &p, char letter) {
   const std::string *t = p.value(letter);
   if (t && !isRequired(row, letter) && *t == ruleOf(row.name, letter).placeholder) return nullptr;
   return t;
}

// The value of an option that was given and found valid: its number, or
// 1 and 0 for "true" and "false".
int64_t valueOf(const Command &row, const Parsed &p, char letter) {
   const std::string &t = *given(row, p, letter);
   const Takes takes = ruleOf(row.name, letter).takes;
   if (takes == Takes::TrueFalse) return t == "true";
   return *wholeNumber(t, takes == Takes::Hex);
}

// The options' own checks, after the port's: every required option given
// (in the command's option order), then every given one valid (in that
// order). The refusal of the first that fails, else "".
std::string optionRefusal(const Command &row, const Parsed &p) {
   for (char letter : row.letters)
      if (letter != 'n' && isRequired(row, letter) && !p.value(letter))
         return ruleOf(row.name, letter).missing;
   for (char letter : row.letters) {
      const std::string *t = letter == 'n' ? nullptr : given(row, p, letter);
      if (!t) continue;
      const OptionRule rule = ruleOf(row.name, letter);
      if (rule.takes == Takes::TrueFalse) {
         if (*t != "true" && *t != "false") return rule.notValid;
         continue;
      }
      const std::optional<int64_t> n = wholeNumber(*t, rule.takes == Takes::Hex);
      if (!n) return rule.notValid;
      if (rule.takes == Takes::Length && (*n < 0 || *n > 4096)) return LENGTH_OUT_OF_RANGE;
   }
   return "";
}

// The port checks, before the options': -n given (esxcli's placeholder
// counts as not given where -n is optional: such a command then runs on
// no port), a port of that name (the first; an empty name names none),
// of a family that takes the command (the VF commands take 40G ports
// only). `refusal` is "" when they pass.
struct PortCheck {
   const Port *port = nullptr;
   std::string refusal;
};

PortCheck portCheck(const Command &row, const Parsed &p, const StartUp &s) {
   PortCheck c;
   const std::string *nic = given(row, p, 'n');
   if (!nic) {
      if (isRequired(row, 'n')) c.refusal = NO_VMNIC;
      return c;
   }
   for (const Port &port : s.ports)
      if (!nic->empty() && port.name == *nic) {
         c.port = &port;
         break;
      }
   const bool vfCommand = row.name == SRIOV_VF_SET || row.name == SRIOV_VF_GET || row.name == SRIOV_VF_LIST;
   if (!c.port) c.refusal = NO_PORT;
   else if (vfCommand && !FAMILIES[c.port->family].vfPrivileges) c.refusal = NO_VF_PRIVILEGES;
   return c;
}

// Registers from `address`, `registers` of 4 bytes each, lie in the
// register window of `regLen` bytes from 0: an access outside it can hang
// the host.
bool inWindow(int64_t address, int64_t registers, uint32_t regLen) {
   return address >= 0 && address + 4 * registers <= int64_t(regLen);
}

// What a command on its port refuses after the option checks and before
// any request, or "": a register command needs the family's register-dump
// length (0: not known) and its registers in the window (a read reads
// max(1, -c) registers); an EEPROM read of bytes (-l above 0) needs them
// inside the port's EEPROM where start-up learnt its length (0: not
// known, nothing checked), its offset first; a VF set needs a privilege to
// set.
std::string commandRefusal(const Command &row, const Parsed &p, uint32_t regLen, uint32_t eepromLen) {
   const std::string &name = row.name;
   if ((name == REGISTER_WRITE || name == REGISTER_READ || name == REGISTER_DUMP) && regLen == 0)
      return NO_REGISTER_LENGTH;
   if (name == REGISTER_WRITE && !inWindow(valueOf(row, p, 'a'), 1, regLen)) return OUT_OF_RANGE;
   if (name == REGISTER_READ) {
      const int64_t count = given(row, p, 'c') ? valueOf(row, p, 'c') : 0;
      if (!inWindow(valueOf(row, p, 'a'), std::max<int64_t>(1, count), regLen)) return OUT_OF_RANGE;
   }
   if (name == EEPROM_READ && eepromLen != 0 && given(row, p, 'l') && valueOf(row, p, 'l') > 0) {
      const int64_t offset = valueOf(row, p, 'o');
      if (offset < 0 || offset >= int64_t(eepromLen)) return OFFSET_OUT_OF_RANGE;
      if (offset + valueOf(row, p, 'l') > int64_t(eepromLen)) return LENGTH_OUT_OF_RANGE;
   }
   if (name == SRIOV_VF_SET && !given(row, p, 't') && !given(row, p, 's')) return NEITHER_GIVEN;
   return "";
}

// A refusal is a usage error, which exits 2, but for a missing
// register-dump length, and a port not found after start-up lost ports:
// start-up could not learn what the command needs, which exits 1.
int refusalStatus(const std::string &refusal, bool portsLost) {
   return refusal == NO_REGISTER_LENGTH || (refusal == NO_PORT && portsLost) ? EXIT_FAILED
                                                                             : EXIT_REFUSED;
}

// ---------------------------------------------------------------------------
// One case: an invocation on a host (or raw host text that breaks a rule).

std::string describe(const Invocation &c) {
   std::ostringstream s;
   s << "argv1: [" << c.argv1 << "]\nargs:";
   for (const std::string &a : c.args) s << " [" << (a.size() > 200 ? a.substr(0, 200) + "..." : a) << "]";
   const std::string host = c.hostText ? *c.hostText : c.host.is_null() ? "(built in)" : c.host.dump();
   s << "\nhost: " << (host.size() > 4000 ? host.substr(0, 4000) + "..." : host);
   return s.str();
}

// What the runs drew, printed after the randomized test.
struct Stats {
   unsigned runs = 0, brokenHosts = 0, familiesClosed = 0, moreThanTen = 0, matched = 0,
            noPort = 0, noCommand = 0, secondDiffers = 0, unnamedPorts = 0,
            lengthFailures = 0, listFailed = 0, nameFailures = 0, requestsAfter = 0, exit1 = 0,
            refused = 0, failedChunks = 0, notParsed = 0, exit2 = 0, help = 0, ambiguous = 0,
            noVmnic = 0, notValid = 0, vfLists = 0, vfRecords = 0;
   unsigned actions[4] = {0, 0, 0, 0};
   std::vector<unsigned> commands = std::vector<unsigned>(DRAWN.size()); // in DRAWN's order
   unsigned listFailures = 0; // ports of the port list whose request failed
   unsigned vfSets = 0, vfSetsFailed = 0; // VF set requests sent, and failed
   // Runs in which a request failed, by its result or refused by the
   // status word: one of start-up's, one of a command on a port (the port
   // list's aside).
   Failures startUpFailures, commandFailures;
   void print() const {
      printf("runs %u: broken hosts %u, closed or missing families %u, families over 10 devices %u,\n"
             "  differing second enumerations %u, unnamed ports %u (name requests failed %u),\n"
             "  families without device list %u, failed length queries %u,\n"
             "  runs with a failed request rc/status: of start-up %u/%u, of a command on a port %u/%u,\n"
             "  rules none/rc/status/answer %u/%u/%u/%u, words that do not parse %u,\n"
             "  no command %u, no matching port %u, matched port %u (with requests %u, refused %u),\n"
             "  exit 1 %u, failed EEPROM dump requests %u, failed port-list requests %u,\n"
             "  VF set requests %u (failed %u)\n"
             "  commands read/write/eeprom.read/dump/eeprom.dump/vf.set/vf.get/nic.list/vf.list "
             "%u/%u/%u/%u/%u/%u/%u/%u/%u\n"
             "  help %u, exit 2 %u, ambiguous %u, no -n %u, not valid %u, VF lists run %u (records %u)\n",
             runs, brokenHosts, familiesClosed, moreThanTen, secondDiffers, unnamedPorts,
             nameFailures, listFailed, lengthFailures, startUpFailures.rc, startUpFailures.status,
             commandFailures.rc, commandFailures.status, actions[0], actions[1], actions[2],
             actions[3], notParsed, noCommand, noPort, matched, requestsAfter, refused, exit1,
             failedChunks, listFailures, vfSets, vfSetsFailed, commands[0], commands[1], commands[2], commands[3],
             commands[4], commands[5], commands[6], commands[7], commands[8], help, exit2, ambiguous,
             noVmnic, notValid, vfLists, vfRecords);
   }
} stats;

// The action of each fault rule of the host: none, rc, status, answer.
void countActions(const json &host) {
   for (const json &rule : host.value("faults", json::array()))
      stats.actions[rule.contains("rc") ? 1 : rule.contains("status") ? 2 : rule.contains("answer") ? 3 : 0]++;
}

// What a command run on a port must show, built from the replies of its
// requests: its string block, and whether one of its requests failed.
struct Outcome {
   std::string block;
   bool requestFailed = false;
   Failures failures;
   // The request `line` (null: not the one expected) of the command;
   // false when it failed, which it records.
   bool counts(const json *line) {
      failures.add(line);
      const bool ok = succeeded(line);
      requestFailed = requestFailed || !ok;
      return ok;
   }
};

// After the last line of a read or dump in which a value failed: the one
// error line, on a line of its own.
std::string failedEnd(bool failed, bool lastLineEnded = false) {
   return failed ? (lastLineEnded ? "" : "\n") + GET_FAILED : "";
}

// A register read of max(1, -c) registers from -a, one request each, each
// sending its value as 0: the header, then per register its address and
// its value in the family's format, or "--" when its request failed.
Outcome registerRead(Requests &q, const Device &d, const Family &family, const Command &row,
                     const Parsed &p) {
   const int64_t count = given(row, p, 'c') ? valueOf(row, p, 'c') : 0;
   const int64_t first = valueOf(row, p, 'a');
   Outcome o;
   o.block = REGISTER_HEADER;
   for (int64_t i = 0; i < std::max<int64_t>(1, count); i++) {
      const uint32_t address = static_cast<uint32_t>(first + 4 * i);
      const json *line = q.expect(registerRequest(d, REG_READ, address, 0), "register read");
      if (!line) return o;
      const bool read = o.counts(line);
      o.block += registerReadLine(family, static_cast<size_t>(i), address,
                                  read ? line->at("reply").at("value").get<uint32_t>() : 0, read);
   }
   o.block += failedEnd(o.requestFailed);
   return o;
}

// One write of -v at -a: the confirmation, or the set error.
// The 32 bits sent are the number typed.
Outcome registerWrite(Requests &q, const Device &d, const Command &row, const Parsed &p) {
   const auto bits = [&](char letter) { return static_cast<uint32_t>(valueOf(row, p, letter)); };
   Outcome o;
   const json *line = q.expect(registerRequest(d, REG_WRITE, bits('a'), bits('v')), "register write");
   o.block = o.counts(line) ? "Value is successfully written" : SET_FAILED;
   return o;
}

// A register dump of `regLen` bytes: on a family with the preliminary read
// (40G) first one read of address 0 whose answer and failure count for
// nothing, then one read per byte offset, 16 bytes to a row headed by its
// offset, "--" for a byte whose read failed. Every read sends its value
// as 0.
Outcome registerDump(Requests &q, const Device &d, const Family &family, uint32_t regLen) {
   Outcome o;
   if (family.dumpPreliminaryRead && !q.expect(registerRequest(d, REG_READ, 0, 0), "preliminary read"))
      return o;
   for (uint32_t i = 0; i < regLen; i++) {
      const json *line = q.expect(registerRequest(d, REG_READ, i, 0), "register dump");
      if (!line) return o;
      o.block += i % 16 == 0 ? formatted("\n%x:\t", i) : "   ";
      o.block += o.counts(line)
                     ? formatted("%02x", line->at("reply").at("value").get<uint32_t>() & 0xff)
                     : "--";
   }
   o.block += failedEnd(o.requestFailed);
   return o;
}

// The bytes `from` to `from` + `n` - 1 of the envelope, each after `gap`
// but the first; all "--" without an answer.
std::string bytesOf(const EepromEnvelope *env, size_t from, size_t n, const char *gap) {
   std::string s;
   for (size_t k = 0; k < n; k++)
      s += (k ? gap : "") + (env ? formatted("%02x", env->data[from + k]) : std::string("--"));
   return s;
}

// One EEPROM read of -l bytes from -o: the header, then rows of 16
// labelled from the offset the answer holds (or, without one, the offset
// asked), every byte "--" when the read failed.
Outcome eepromRead(Requests &q, const Device &d, const Command &row, const Parsed &p,
                   EepromEnvelope &env, const std::vector<bool> &byDriver, size_t firstLine) {
   const int64_t length = given(row, p, 'l') ? valueOf(row, p, 'l') : 0;
   const uint32_t offset = static_cast<uint32_t>(valueOf(row, p, 'o'));
   Outcome o;
   o.block = EEPROM_HEADER;
   const json *line = q.expect(eepromRequest(d, offset, static_cast<uint64_t>(length)), "EEPROM read");
   if (!line) return o;
   env.after(*line, static_cast<uint64_t>(length), byDriver[firstLine + q.next - 1]);
   const bool ok = o.counts(line);
   const uint32_t label = ok ? line->at("reply").at("offset").get<uint32_t>() : offset;
   for (int64_t l = 0; l < length; l += 16)
      o.block += formatted("\n0x%x\t", static_cast<unsigned>(label + l)) +
                 bytesOf(ok ? &env : nullptr, static_cast<size_t>(l),
                         static_cast<size_t>(std::min<int64_t>(16, length - l)), "  ");
   o.block += failedEnd(o.requestFailed);
   return o;
}

// An EEPROM dump: the port's EEPROM length (the error line in its place
// when the query fails), one read at offset 0 of the whole chunk size whose
// answer and failure count for nothing, then every whole chunk of 4096
// bytes and the tail after them. Chunks rewrite only the offset (the tail
// also the length), and print rows of 16 bytes labelled by their offset,
// every byte "--" when the chunk's read failed.
Outcome eepromDump(Requests &q, const Device &d, EepromEnvelope &env,
                   const std::vector<bool> &byDriver, size_t firstLine) {
   Outcome o;
   const json *query = q.expect(driverInfoRequest(d), "EEPROM length query");
   if (!query) return o;
   uint64_t eepromLen = 0;
   if (o.counts(query)) eepromLen = query->at("reply").at("eepromLen").get<uint64_t>();
   else o.block += GET_FAILED;
   uint64_t len = 4096;
   auto read = [&](uint64_t offset, const char *what) {
      const json *line = q.expect(eepromRequest(d, offset, len), what);
      if (line) env.after(*line, len, byDriver[firstLine + q.next - 1]);
      return line;
   };
   const json *initial = read(0, "EEPROM read at offset 0");
   if (!initial) return o;
   bool chunkFailed = false;
   auto chunk = [&](uint64_t offset) {
      const json *line = read(offset, "EEPROM chunk");
      if (!line) return false;
      const bool ok = o.counts(line);
      chunkFailed = chunkFailed || !ok;
      for (uint64_t row = 0; row < len; row += 16)
         o.block += formatted("\n0x%llx:\t", static_cast<unsigned long long>(offset + row)) +
                    bytesOf(ok ? &env : nullptr, row, std::min<uint64_t>(16, len - row), "   ");
      return true;
   };
   uint64_t i = 0;
   for (; i + 4096 <= eepromLen; i += 4096)
      if (!chunk(i)) return o;
   if (i < eepromLen) {
      len = eepromLen - i;
      if (!chunk(i)) return o;
   }
   o.block += failedEnd(chunkFailed);
   stats.failedChunks += o.failures.rc + o.failures.status;
   return o;
}

// The VF count query of a VF command: the port's count, or 0 with the
// error line when it fails.
int64_t vfCount(Requests &q, const Device &d, Outcome &o) {
   const json *query = q.expect(driverInfoRequest(d), "VF count query");
   if (o.counts(query)) return query->at("reply").at("numVfs").get<int64_t>();
   o.block += GET_FAILED;
   return 0;
}

// Unless 0 <= vf < count, the message that names the range, or on a port
// without VFs the port (its name as the driver text it is).
bool vfInRange(int64_t vf, int64_t count, const std::string &port, Outcome &o) {
   if (vf >= 0 && vf < count) return true;
   o.block += count == 0 ? noVfs(vf, xmlEscaped(port, DRIVER_TEXT))
                         : invalidVf(vf, static_cast<int>(count - 1));
   return false;
}

// A VF's privileges as one VF read found them.
struct VfRead {
   bool answered = false;
   bool trusted = false, spoof = false;
};

// One VF read: a get sending 0 in both answer bytes, then one sending 1;
// their answers, as booleans, count when they agree, and a pair that
// disagrees is asked once more. A get that failed or was refused ends the
// read at once; a second pair that disagrees fails it too. `counts` takes
// each get's line, and says whether it succeeded.
template <typename Counts>
VfRead vfRead(Requests &q, const Device &d, int64_t vf, const char *what, Counts counts, bool &failed) {
   VfRead v;
   for (int pair = 0; pair < 2; pair++) {
      VfRead answers[2];
      for (int preset = 0; preset < 2; preset++) {
         const json *line = q.expect(vfRequest(d, VF_GET, static_cast<int>(vf), preset, preset), what);
         if (!line) return v;
         if (!counts(line)) {
            failed = true;
            return v;
         }
         const json &r = line->at("reply");
         answers[preset] = {true, r.at("trusted").get<int>() != 0, r.at("spoofStatus").get<int>() != 0};
      }
      if (answers[0].trusted == answers[1].trusted && answers[0].spoof == answers[1].spoof)
         return answers[0];
   }
   failed = true;
   return v;
}

// A VF read of a command on a port: its gets count among the command's
// requests, and a read that failed fails the command.
VfRead vfRead(Requests &q, const Device &d, int64_t vf, const char *what, Outcome &o) {
   bool failed = false;
   const VfRead v = vfRead(q, d, vf, what, [&](const json *line) { return o.counts(line); }, failed);
   o.requestFailed = o.requestFailed || failed;
   return v;
}

// A VF get: the count query (after a failed one, with -v nothing more),
// then with -v the VF named (its row, or the error line in its place),
// without it every VF in turn (a row each, "--" for both values of a VF
// whose read failed, and the error line after the rows).
Outcome vfGet(Requests &q, const Device &d, const std::string &port, const Command &row,
              const Parsed &p) {
   Outcome o;
   const int64_t count = vfCount(q, d, o);
   if (!q.ok) return o;
   const bool typed = given(row, p, 'v') != nullptr;
   const int64_t vf = typed ? valueOf(row, p, 'v') : 0;
   if (typed && (o.requestFailed || !vfInRange(vf, count, port, o))) return o;
   o.block += VF_HEADER;
   bool failed = false;
   for (int64_t k = typed ? vf : 0; k < (typed ? vf + 1 : count); k++) {
      const VfRead v = vfRead(q, d, k, "VF get", o);
      if (!q.ok) return o;
      if (v.answered) {
         o.block += formatted("%lld\t\t", static_cast<long long>(k)) +
                    (v.trusted ? "true" : "false") + "\t\t" + (v.spoof ? "true" : "false") + "\n";
      } else {
         failed = true;
         o.block += typed ? GET_FAILED : formatted("%lld\t\t--\t\t--\n", static_cast<long long>(k));
      }
   }
   if (!typed) o.block += failedEnd(failed, true);
   return o;
}

// A VF set that passed its checks: the count query (a failed one ends the
// command with its error line) and the VF number's range; when one
// privilege was left out, the read of the VF (a failed one ends the
// command with its error line); then the set request, which carries the
// given privilege as typed and the other one as the read found it.
// Confirmed only when it succeeded.
Outcome vfSet(Requests &q, const Device &d, const std::string &port, const Command &row,
              const Parsed &p) {
   Outcome o;
   const int64_t count = vfCount(q, d, o);
   if (!q.ok || o.requestFailed) return o;
   const int64_t vf = valueOf(row, p, 'v');
   if (!vfInRange(vf, count, port, o)) return o;
   const bool trusted = given(row, p, 't'), spoof = given(row, p, 's');
   bool trust = trusted && valueOf(row, p, 't'), check = spoof && valueOf(row, p, 's');
   if (!trusted || !spoof) {
      const VfRead now = vfRead(q, d, vf, "VF get of the set", o);
      if (!q.ok) return o;
      if (!now.answered) {
         o.block += GET_FAILED;
         return o;
      }
      if (!trusted) trust = now.trusted;
      if (!spoof) check = now.spoof;
   }
   const json *set = q.expect(vfRequest(d, VF_SET, static_cast<int>(vf), trust, check), "VF set");
   const bool done = o.counts(set);
   stats.vfSets++;
   stats.vfSetsFailed += !done;
   o.block += done ? vfConfirmation(trust, check) : SET_FAILED;
   return o;
}

// The ports the port list shows: every port whose name was asked for,
// named or not (its name request failed, or gave no valid name), in
// port-table order.
bool isListed(const Port &p) { return !p.name.empty() || p.nameFailed || p.nameInvalid; }

// A port start-up asked the name of and got none: by its family and place.
std::string unnamedPort(const Port &p) {
   return std::string(FAMILIES[p.family].name) + " device " + std::to_string(p.device);
}

// Why start-up left a port it asked the name of without one.
std::string nameMissing(const Port &p) {
   return p.nameFailed ? nameNotAvailable(unnamedPort(p)) : nameNotValid(unnamedPort(p));
}

// What the port list writes on standard error: each listed port whose
// request failed (by its name, or without one by its family and place),
// else each port left without a name and why. Its requests are `after`,
// one per listed port in order (checkList holds them to that).
std::string listErrors(const StartUp &s, const std::vector<json> &after) {
   std::string err;
   size_t i = 0;
   for (const Port &p : s.ports) {
      if (!isListed(p)) continue;
      const std::string who = p.name.empty() ? unnamedPort(p) : p.name;
      if (i < after.size() && !succeeded(&after[i])) err += notAvailable(who);
      else if (p.name.empty()) err += nameMissing(p);
      i++;
   }
   return err;
}

// A port list that parsed: one driver-information request per listed port
// in port-table order on the port's own family, and one record per such
// port, from the answer or, after a failed request, with empty texts and
// zero numbers. Exit status 1 when a request failed, a listed port has no
// name, or start-up lost a family's device list or register-dump length.
void checkList(const Result &r, const StartUp &s, const std::vector<json> &after,
               const bool open[FAMILY_COUNT]) {
   // A record with each field's value a group: a text without markup, a
   // whole number, true or false.
   static const std::regex record = [] {
      std::vector<std::string> groups;
      for (const auto &[field, type] : NIC_FIELDS)
         groups.push_back(type == "int" ? "([0-9]+)" : type == "bool" ? "(true|false)" : "([^<]*)");
      return std::regex(nicRecord(groups));
   }();
   const std::string head = HEADER + NIC_LIST_OPEN;
   const std::string close = NIC_LIST_CLOSE + TRAILER;
   ASSERT_GE(r.out.size(), head.size() + close.size()) << r.out;
   EXPECT_EQ(r.out.substr(0, head.size()), head);
   EXPECT_EQ(r.out.substr(r.out.size() - close.size()), close);
   std::istringstream records(r.out.substr(head.size(), r.out.size() - head.size() - close.size()));
   Requests q{after};
   bool failed = false;
   for (size_t f = 0; f < FAMILY_COUNT; f++)
      failed = failed || (open[f] && (s.listFailed[f] || s.lengthFailed[f]));
   for (const Port &p : s.ports) {
      if (!isListed(p)) continue;
      const Family &family = FAMILIES[p.family];
      SCOPED_TRACE("port " + p.name + " of " + family.name + " device " + std::to_string(p.device));
      const json *line = q.expect(driverInfoRequest({family.name, p.handle}), "port list");
      const json *reply = replyOf(line);
      if (line && !reply) stats.listFailures++;
      failed = failed || !reply || p.name.empty();
      std::string text;
      std::smatch m;
      ASSERT_TRUE(std::getline(records, text) && std::regex_match(text, m, record)) << text;
      EXPECT_EQ(m[1], xmlEscaped(p.name, DRIVER_TEXT));
      EXPECT_EQ(m[2], family.name);
      for (int t = 3; t <= 6; t++) {
         EXPECT_TRUE(reply || m[t].str().empty()) << "a text of a failed request: " << m[t];
         EXPECT_EQ(m[t].str().find_first_of("\"'>"), std::string::npos) << m[t];
         for (unsigned char ch : m[t].str()) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e) << m[t];
      }
      EXPECT_EQ(m[7], std::to_string(reply ? reply->at("numVfs").get<unsigned>() : 0));
      EXPECT_EQ(m[8], family.vfPrivileges ? "true" : "false");
      EXPECT_EQ(m[9], std::to_string(s.regLen[p.family]));
      EXPECT_EQ(m[10], std::to_string(reply ? reply->at("eepromLen").get<uint32_t>() : 0));
   }
   EXPECT_EQ(q.next, after.size()) << "requests after the last port";
   std::string rest;
   EXPECT_FALSE(std::getline(records, rest)) << "a record of no port: " << rest;
   EXPECT_EQ(r.status, failed ? 1 : 0);
}

// A VF list that passed its checks, for the port -n names, else for every
// named 40G port in port-table order: the port's VF count query, then one
// read per VF from 0. A record per VF whose read succeeded; a failed count
// query (the port then gets no read) or read gets a line on standard error
// instead and fails the list, as does, for the list of all, a 40G port
// whose name start-up asked for and did not get (it gets no request), or a
// 40G device list that start-up lost.
struct Listing {
   std::string records, err;
   bool failed = false;
   unsigned count = 0;
};

Listing vfListing(Requests &q, const StartUp &s, const Port *only) {
   Listing l;
   for (const Port &p : s.ports) {
      if (only ? &p != only : !FAMILIES[p.family].vfPrivileges) continue;
      if (p.name.empty()) {
         if (p.nameFailed || p.nameInvalid) {
            l.err += nameMissing(p);
            l.failed = true;
         }
         continue;
      }
      const Device d{FAMILIES[p.family].name, p.handle};
      const json *query = q.expect(driverInfoRequest(d), "VF count query of the list");
      if (!query) return l;
      if (!succeeded(query)) {
         l.err += vfCountNotAvailable(p.name);
         l.failed = true;
         continue;
      }
      const int count = query->at("reply").at("numVfs").get<int>();
      for (int k = 0; k < count; k++) {
         bool failed = false;
         const VfRead v = vfRead(q, d, k, "VF get of the list", succeeded, failed);
         if (!q.ok) return l;
         if (v.answered) {
            l.records += vfRecord(xmlEscaped(p.name, DRIVER_TEXT), k, v.trusted, v.spoof) + "\n";
            l.count++;
         } else {
            l.err += vfNotAvailable(p.name, k);
            l.failed = true;
         }
      }
   }
   for (size_t f = 0; f < FAMILY_COUNT; f++)
      if (!only && FAMILIES[f].vfPrivileges && s.listFailed[f]) l.failed = true;
   return l;
}

// Whether the last checked case found a port for its -n.
bool lastMatched = false;

// Runs the case on both builds and checks every invariant. The exit
// status: 1 when a request of the command failed, no family opened, or
// the command needs what start-up could not learn (a register-dump
// length, for the lists a device list); else 2 when the program refused
// the command line and sent nothing that changes anything; else 0. The
// help makes no library call at all.
void checkCase(const Invocation &drawn) {
   const std::optional<std::string> help = helpOf(drawn.args);
   Invocation c = drawn;
   c.plainText = help.has_value();
   const Result r = runBoth(c);
   SCOPED_TRACE(describe(c));
   stats.runs++;
   lastMatched = false;
   stats.exit1 += r.status == EXIT_FAILED;
   stats.exit2 += r.status == EXIT_REFUSED;

   ASSERT_FALSE(r.timedOut);
   ASSERT_EQ(r.signal, 0);
   if (help) {
      // On standard output alone, without the envelope; not even a host
      // file that breaks a rule is read.
      stats.help++;
      EXPECT_EQ(r.out, *help);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.trace.empty()) << r.trace.size() << " library calls for the help";
      EXPECT_EQ(r.status, EXIT_DONE);
      return;
   }
   ASSERT_GE(r.out.size(), HEADER.size() + TRAILER.size()) << r.out;
   EXPECT_EQ(r.out.substr(0, HEADER.size()), HEADER);
   EXPECT_EQ(r.out.substr(r.out.size() - TRAILER.size()), TRAILER);

   std::vector<json> inits, invs, destroys;
   for (const json &line : r.trace) {
      const std::string call = line.value("call", "");
      (call == "init" ? inits : call == "invoke" ? invs : destroys).push_back(line);
   }
   ASSERT_EQ(inits.size(), FAMILY_COUNT);
   EXPECT_EQ(destroys.size(), FAMILY_COUNT) << "every family's handle is destroyed";

   if (c.hostText) {
      stats.brokenHosts++;
      // A host that breaks a rule: every open fails, one vmksim line.
      EXPECT_EQ(r.out, HEADER + TRAILER);
      EXPECT_EQ(r.status, EXIT_FAILED) << "no family opened";
      EXPECT_TRUE(invs.empty());
      const std::string &tail = NONE_OPENED;
      ASSERT_GT(r.err.size(), tail.size()) << r.err;
      const std::string head = r.err.substr(0, r.err.size() - tail.size());
      EXPECT_EQ(r.err.substr(head.size()), tail);
      EXPECT_EQ(head.rfind("vmksim: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 1) << r.err;
      return;
   }

   // The families open in the order 1G, 10G, 40G.
   bool open[FAMILY_COUNT];
   bool anyOpen = false;
   for (size_t f = 0; f < FAMILY_COUNT; f++) {
      EXPECT_EQ(inits[f]["family"], FAMILIES[f].name);
      open[f] = inits[f]["rc"] == 0;
      anyOpen = anyOpen || open[f];
      stats.familiesClosed += !open[f];
   }
   Requests q{invs};
   const StartUp s = startUp(open, q);
   ASSERT_TRUE(q.ok) << "start-up requests";
   for (size_t f = 0; f < FAMILY_COUNT; f++) {
      stats.lengthFailures += open[f] && s.lengthFailed[f];
      stats.listFailed += open[f] && s.listFailed[f];
   }
   stats.startUpFailures.rc += s.failures.rc != 0;
   stats.startUpFailures.status += s.failures.status != 0;
   stats.moreThanTen += s.moreThanTen;
   stats.secondDiffers += s.secondDiffers;
   for (const Port &p : s.ports) {
      stats.unnamedPorts += p.name.empty();
      stats.nameFailures += p.nameFailed;
   }
   const json host = c.host.is_null() ? defaultHost() : c.host;
   countActions(host);
   // The program sends every request with the status word 0 and the
   // drivers never set it themselves: a reply holds the word of the rule
   // that refused the request, else 0.
   const std::vector<Decision> decided = decisions(host, invs);
   for (size_t i = 0; i < invs.size(); i++) {
      if (invs[i].at("rc") != 0) continue;
      EXPECT_EQ(invs[i].at("reply").at("status").get<int64_t>(), decided[i].status)
          << "status word after request " << i << ": " << invs[i].dump();
   }

   // Standard error: the open failures, what start-up could not learn,
   // then for a command name that no row matches (when a family opened)
   // the name and the usage, or what a list could not learn.
   std::string expectErr;
   for (size_t f = 0; f < FAMILY_COUNT; f++)
      if (!open[f]) expectErr += FAMILIES[f].initFailed;
   expectErr += s.err;
   const std::string command = c.args.empty() ? "" : c.args[0];
   const Command *row = anyOpen ? commandNamed(command) : nullptr;
   if (anyOpen && !row)
      expectErr += usageAfter(c.args.empty() ? NO_COMMAND_GIVEN : unknownCommand(command));
   const std::vector<json> after(invs.begin() + static_cast<long>(q.next), invs.end());
   const Parsed parsed =
       row ? parseWords(*row, std::vector<std::string>(c.args.begin() + 1, c.args.end())) : Parsed{};
   const bool parses = row && parsed.refusal.empty();
   const bool portList = parses && row->name == NIC_LIST;
   if (portList) expectErr += listErrors(s, after);
   // The port checks of a command on a port, and the VF list's requests
   // once they pass.
   const PortCheck port = parses && !portList ? portCheck(*row, parsed, s) : PortCheck{};
   const bool vfList = parses && row->name == SRIOV_VF_LIST && port.refusal.empty();
   Requests listed{after};
   const Listing listing = vfList ? vfListing(listed, s, port.port) : Listing{};
   expectErr += listing.err;
   EXPECT_EQ(r.err, expectErr);

   if (row) stats.commands[size_t(std::find(DRAWN.begin(), DRAWN.end(), row) - DRAWN.begin())]++;
   if (!row) {
      stats.noCommand++;
      // No handler ran: the envelope alone; start-up printed nothing in it.
      // A command line without a known command is refused; without an
      // open family nothing ran at all, a failure.
      EXPECT_EQ(r.out, HEADER + TRAILER);
      EXPECT_TRUE(after.empty()) << after.size() << " requests after start-up";
      EXPECT_EQ(r.status, anyOpen ? EXIT_REFUSED : EXIT_FAILED) << "no command ran";
      return;
   }
   const std::string name = row->name;
   const std::string blockOpen = HEADER + "<string>" + (row->lineEnd ? "\n" : "");
   const std::string close = "</string>\n" + TRAILER;
   // A refusal before any request: the block holds its line alone.
   auto refused = [&](const std::string &line, const char *what) {
      EXPECT_EQ(r.out, blockOpen + line + close);
      EXPECT_TRUE(after.empty()) << after.size() << " requests after " << what;
      EXPECT_EQ(r.status, refusalStatus(line, s.portsLost));
   };
   if (!parses) {
      stats.notParsed++;
      stats.ambiguous += parsed.refusal.find(" is ambiguous:") != std::string::npos;
      refused(parsed.refusal, "words that do not parse");
      return;
   }
   if (portList) {
      checkList(r, s, after, open);
      return;
   }
   lastMatched = port.port != nullptr;
   if (!port.refusal.empty()) {
      stats.noPort += !port.port;
      stats.noVmnic += port.refusal == NO_VMNIC;
      refused(port.refusal, "the port checks");
      return;
   }
   if (vfList) {
      stats.vfLists++;
      stats.vfRecords += listing.count;
      EXPECT_EQ(r.out, HEADER + NIC_LIST_OPEN + listing.records + NIC_LIST_CLOSE + TRAILER);
      EXPECT_TRUE(listed.ok) << "requests of the VF list";
      EXPECT_EQ(listed.next, after.size()) << "requests after the VF list's last";
      EXPECT_EQ(r.status, listing.failed ? EXIT_FAILED : EXIT_DONE);
      return;
   }

   stats.matched++;
   // The option checks, then what the command itself refuses before any
   // request.
   const uint32_t regLen = s.regLen[port.port->family];
   std::string refusal = optionRefusal(*row, parsed);
   if (refusal.empty()) refusal = commandRefusal(*row, parsed, regLen, port.port->eepromLen);
   if (!refusal.empty()) {
      stats.refused++;
      stats.notValid += refusal.find("not valid") != std::string::npos;
      refused(refusal, "a refusal");
      return;
   }

   stats.requestsAfter += !after.empty();
   EXPECT_EQ(r.out.substr(0, blockOpen.size()), blockOpen);
   ASSERT_GE(r.out.size(), blockOpen.size() + close.size());
   EXPECT_EQ(r.out.substr(r.out.size() - close.size()), close);
   const std::string block =
      r.out.substr(blockOpen.size(), r.out.size() - blockOpen.size() - close.size());

   // Every value printed is the reply of a request of the trace that
   // succeeded, in its place; a value whose request failed is "--" in a
   // read or dump (every line keeping its label, one error line after the
   // last), and the error line in its place elsewhere. The block is built
   // from the trace and must be the block printed.
   const Device device{FAMILIES[port.port->family].name, port.port->handle};
   const std::vector<bool> byDriver = answeredByDriver(decided);
   EepromEnvelope env{eepromOf(host, device)};
   Requests sent{after};
   Outcome o;
   if (name == REGISTER_READ) o = registerRead(sent, device, FAMILIES[port.port->family], *row, parsed);
   else if (name == REGISTER_WRITE) o = registerWrite(sent, device, *row, parsed);
   else if (name == REGISTER_DUMP) o = registerDump(sent, device, FAMILIES[port.port->family], regLen);
   else if (name == EEPROM_READ) o = eepromRead(sent, device, *row, parsed, env, byDriver, q.next);
   else if (name == EEPROM_DUMP) o = eepromDump(sent, device, env, byDriver, q.next);
   else if (name == SRIOV_VF_GET) o = vfGet(sent, device, port.port->name, *row, parsed);
   else if (name == SRIOV_VF_SET) o = vfSet(sent, device, port.port->name, *row, parsed);
   ASSERT_TRUE(sent.ok) << "requests of " << name;
   EXPECT_EQ(sent.next, after.size()) << "requests after the command's last";
   EXPECT_EQ(block, o.block);
   stats.commandFailures.rc += o.failures.rc != 0;
   stats.commandFailures.status += o.failures.status != 0;

   // An error line in the block is there exactly when a request of the
   // command failed (the 40G dump's preliminary read and the EEPROM dump's
   // read at offset 0 aside, which count for nothing), and then the exit
   // status is 1; a VF read whose answers disagree twice is such a
   // failure. After a failed count query no VF number is judged. Without
   // a failure, a VF number outside the port's VFs is a refusal: 2.
   const bool errorLine = block.find(ERROR_PREFIX) != std::string::npos;
   const bool vfRefused = block.find(INVALID_VF_ID) != std::string::npos;
   EXPECT_EQ(errorLine, o.requestFailed) << "an error line without a failed request, or none with one";
   EXPECT_EQ(r.status, o.requestFailed ? EXIT_FAILED : vfRefused ? EXIT_REFUSED : EXIT_DONE);
}

// ---------------------------------------------------------------------------
// The generator.

struct Gen {
   std::mt19937_64 rng;
   std::vector<uint64_t> handles; // every device handle of the host
   std::vector<std::string> names;
   std::vector<std::string> likelyNames; // fit the name field with its NUL
   std::map<std::string, uint64_t> firstNamed; // each name's first device handle
   // Names that fit whose first device is of a family with VF privileges:
   // a VF command reaches it.
   std::vector<std::string> vfNames;
   std::string lastNic;                        // the last name given to -n

   // The cases added since the first seeds ran are drawn from a stream of
   // their own, after the draws of the first stream, so that a run they
   // leave alone is the run its seed drew before: the VF list, numbers at
   // and past the 32-bit edges and texts that are none, placeholders, a
   // missing -n, ambiguous abbreviations and the help.
   std::mt19937_64 more;

   explicit Gen(uint64_t seed) : rng(seed), more(seed ^ 0x7a3c5e9b1d2f4680ULL) {}

   uint64_t below(uint64_t n) { return n == 0 ? 0 : rng() % n; }
   bool chance(unsigned percent) { return below(100) < percent; }
   template <class T> const T &pick(const std::vector<T> &v) { return v[below(v.size())]; }
   bool rarely(unsigned percent) { return more() % 100 < percent; }
   template <class T> const T &pickMore(const std::vector<T> &v) { return v[more() % v.size()]; }

   // Option values of the later cases.
   const std::vector<std::string> edges = {
      "2147483647", "-2147483648", "2147483648", "-2147483649", "0xffffffff", "ffffffff",
      "0x100000000", "-0x80000000", "-80000000", "-0x80000001", "0x7fffffff", "0000000000000000010",
      "4096", "4097", "-0", "+0x4", " 0x8", "\t16", "\n2", "4 ", "3x", "0x1g", "1.5", "1e3", "0x", "-",
      "+", "", "zz", "{count}", "{length}", "{vfid}", "{trusted}", "{spoofchk}", "{address}",
      "{offset}", "{value}", "{vmnic}", "true", "false"};

   json num(uint64_t v) {
      switch (below(3)) {
      case 0: {
         char buf[32];
         if (chance(50)) snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
         else snprintf(buf, sizeof buf, "0X%llX", static_cast<unsigned long long>(v));
         return buf;
      }
      default: return v;
      }
   }

   uint64_t length() {
      static const std::vector<uint64_t> common = {0, 1, 4, 15, 16, 17, 64, 100, 256, 4095, 4096, 4097, 6000, 8192};
      if (chance(2)) return below(65537);
      if (chance(20)) return below(300);
      return pick(common);
   }

   uint64_t newHandle() {
      for (;;) {
         uint64_t h;
         switch (below(4)) {
         case 0: h = 0x1000 + below(64); break;
         case 1: h = rng() | (uint64_t(1) << 63); break;
         case 2: h = (below(0xff) + 1) << 32 | below(4); break;
         default: h = 1 + below(0xffffffffu); break;
         }
         if (h != 0 && std::find(handles.begin(), handles.end(), h) == handles.end()) {
            handles.push_back(h);
            return h;
         }
      }
   }

   std::string vmnicName() {
      switch (below(10)) {
      case 0: return "";
      case 1: return "vmnic" + std::to_string(1000 + below(9000)); // exactly 9
      case 2: return "vmnic" + std::to_string(10000 + below(90000)) + std::string(below(23), 'x'); // 10 to 32
      case 3: return std::string(1 + below(9), "abcXYZ_<&>\" ."[below(13)]);
      default: return "vmnic" + std::to_string(below(14)); // duplicates likely
      }
   }

   json device(const Family &family) {
      json d = {{"handle", num(newHandle())}};
      if (chance(90)) {
         std::string n = vmnicName();
         d["vmnic"] = n;
         names.push_back(n);
         if (!n.empty() && n.size() <= 31) likelyNames.push_back(n);
         if (!n.empty() && n.size() <= 31 && family.vfPrivileges && !firstNamed.count(n))
            vfNames.push_back(n);
         firstNamed.emplace(n, handles.back());
      }
      if (chance(30)) d["bus"] = num(below(256));
      if (chance(20)) d["function"] = below(8);
      const uint64_t vfs = chance(70) ? below(9) : below(256);
      if (family.vfPrivileges || chance(20)) d["numVfs"] = num(vfs);
      if (chance(60)) d["eepromLen"] = num(length());
      if (chance(15)) d["regdumpLen"] = num(length());
      if (chance(15)) d["registers"] = {{"0", num(rng() & 0xffffffffu)}, {"0x10", rng() & 0xffffffffu}};
      if (chance(10) && d.contains("eepromLen") && hostNumber(d["eepromLen"]) >= 2) d["eeprom"] = "a1b2";
      if (chance(15) && d.contains("numVfs") && hostNumber(d["numVfs"]) > 0)
         d["vfs"] = json::array({{{"trusted", chance(50)}, {"spoofchk", chance(50)}}});
      return d;
   }

   // `callback` is the rule's callback id, or -1 for a rule without one.
   json answer(int64_t callback) {
      json a = json::object();
      const bool any = callback < 0;
      const uint64_t cb = any ? 0 : static_cast<uint64_t>(callback);
      if (cb == 18 || (any && chance(30))) {
         if (chance(60)) {
            json list = json::array();
            const uint64_t k = chance(70) ? below(12) : below(256);
            for (uint64_t i = 0; i < k; i++) {
               uint64_t h = !handles.empty() && chance(60) ? pick(handles) : chance(10) ? 0 : rng();
               list.push_back({{"handle", num(h)}});
            }
            a["devices"] = list;
         }
         if (chance(50)) a["devCount"] = num(chance(70) ? below(13) : below(256));
      } else if (cb == 17 || any) {
         if (chance(50)) a["vmnic"] = chance(50) && !names.empty() ? pick(names) : vmnicName();
         if (chance(30)) a["numVfs"] = num(below(256));
         if (chance(30)) a["regdumpLen"] = num(length());
         if (chance(30)) a["eepromLen"] = num(length());
      }
      return a; // callbacks 16 and 19 take {} only
   }

   json rule(const json &families) {
      json r = json::object();
      std::vector<std::string> present;
      for (auto &[k, v] : families.items()) present.push_back(k);
      if (chance(60) && !present.empty()) r["family"] = pick(present);
      if (chance(80)) r["callback"] = num(chance(95) ? 16 + below(4) : below(30));
      if (chance(15)) r["cmd"] = num(below(8));
      if (chance(25)) r["handle"] = num(!handles.empty() && chance(85) ? pick(handles) : 0);
      int64_t cb = r.contains("callback") ? static_cast<int64_t>(hostNumber(r["callback"])) : -1;
      if (chance(10)) r["address"] = num(below(4) * 4), cb = 16;
      else if (chance(8)) r["offset"] = num(below(3) * 4096), cb = 19;
      else if (chance(8)) r["vf"] = num(below(5)), cb = 19;
      if (chance(30)) r["nth"] = num(1 + below(4));
      switch (below(4)) {
      case 0: r["rc"] = failure(); break;
      case 1: r["status"] = refusal(); break;
      case 2: r["answer"] = answer(cb); break;
      default: break; // no action: answered as usual
      }
      return r;
   }

   int64_t failure() {
      static const std::vector<int64_t> rcs = {1, -1, 2, 255, 256, 0x7fffffff, -0x7fffffff - 1, 3};
      return pick(rcs);
   }

   // A status word a rule sets: mostly a refusal, now and then 0, which
   // refuses nothing.
   int64_t refusal() {
      static const std::vector<int64_t> words = {1, -1, 5, -22, 0x7fffffff, -0x7fffffff - 1};
      return chance(10) ? 0 : pick(words);
   }

   // A failed call or a refusal aimed at a request a command or start-up
   // makes: a register of a read or a byte of a dump, an EEPROM chunk or
   // read, a VF get or set, a port's driver information (start-up's name
   // request is the first of its handle, a command's query or the port
   // list's the second), a device list of either pass, a length query.
   json aimed(const json &families) {
      json r;
      switch (below(9)) {
      case 0: r = {{"callback", 16}, {"address", num(4 * below(24))}}; break;
      case 1: r = {{"callback", 16}, {"address", num(below(64))}}; break;
      case 2: r = {{"callback", 19}, {"offset", num(chance(50) ? below(3) * 4096 : below(64))}}; break;
      case 3: r = {{"callback", 19}, {"vf", num(below(5))}}; break;
      case 4: r = {{"callback", 19}, {"cmd", chance(50) ? VF_SET : VF_GET}}; break;
      case 5:
         r = {{"callback", 17}, {"handle", num(handles.empty() ? 0 : pick(handles))}};
         if (chance(70)) r["nth"] = 1 + below(2);
         break;
      case 6: r = {{"callback", 18}, {"nth", 1 + below(2)}}; break;
      case 7: r = {{"callback", 17}, {"handle", 0}}; break;
      default: r = {{"callback", 16}, {"cmd", 3}, {"nth", 1 + below(20)}}; break;
      }
      if (chance(40) && !families.empty()) {
         std::vector<std::string> present;
         for (auto &[k, v] : families.items()) present.push_back(k);
         r["family"] = pick(present);
      }
      if (chance(50)) r["rc"] = failure();
      else r["status"] = refusal();
      return r;
   }

   json host() {
      handles.clear();
      names.clear();
      likelyNames.clear();
      firstNamed.clear();
      vfNames.clear();
      json fams = json::object();
      for (const Family &family : FAMILIES) {
         if (chance(12)) continue;
         json fj = json::object();
         if (chance(12)) fj["open"] = false;
         else if (chance(20)) fj["open"] = true;
         if (chance(85)) fj["regdumpLen"] = num(length());
         const uint64_t n = chance(10) ? 0 : chance(55) ? 1 + below(4) : chance(70) ? 5 + below(10) : below(256);
         if (n > 0 || chance(50)) {
            fj["devices"] = json::array();
            for (uint64_t i = 0; i < n; i++) fj["devices"].push_back(device(family));
         }
         fams[family.name] = fj;
      }
      json h = {{"families", fams}};
      json faults = json::array();
      const uint64_t rules = chance(30) ? 0 : below(5);
      for (uint64_t i = 0; i < rules; i++) faults.push_back(rule(fams));
      // A second enumeration that differs from the first.
      if (chance(25)) {
         json r = {{"callback", 18}, {"nth", 2}};
         if (chance(50)) r["family"] = FAMILIES[below(FAMILY_COUNT)].name;
         r["answer"] = answer(18);
         faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), r);
      }
      // A device's driver information fails after start-up named it: in
      // the command's own query, or in the port list.
      if (chance(10) && !handles.empty()) {
         const json r = {{"callback", 17}, {"handle", num(pick(handles))}, {"nth", 2}, {"rc", 1}};
         faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), r);
      }
      // A family-wide answer (the last one start-up leaves in the envelope)
      // with a VF count and an EEPROM length: a command that took them
      // from a failed query of its own would show it.
      if (chance(15)) {
         const json r = {{"callback", 17}, {"handle", 0},
                         {"answer", {{"numVfs", 1 + below(5)}, {"eepromLen", 1 + below(40)}}}};
         faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), r);
      }
      // Failures and refusals where a command or start-up meets them.
      if (chance(45)) {
         const uint64_t n = 1 + below(2);
         for (uint64_t i = 0; i < n; i++)
            faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), aimed(fams));
      }
      if (!faults.empty() || chance(20)) h["faults"] = faults;
      return h;
   }

   // A host text that breaks one rule on purpose.
   std::string brokenHost() {
      json h = host();
      switch (below(9)) {
      case 0: return h.dump().substr(0, 1 + below(h.dump().size() - 1)); // cut short
      case 1: h["extra"] = 1; break;
      case 2: h["families"]["urvo"] = {{"devices", {{{"handle", 0}}}}}; break;
      case 3: h["families"]["pemrax"] = {{"devices", {{{"handle", 7}}, {{"handle", "0x7"}}}}}; break;
      case 4: h["families"]["zormi"] = {{"devices", {{{"handle", 9}, {"numVfs", 256}}}}}; break;
      case 5: h["families"]["urvo"] = {{"devices", {{{"handle", 5}, {"vmnic", std::string(33, 'v')}}}}}; break;
      case 6: h["faults"] = {{{"rc", 1}, {"status", 2}}}; break;
      case 7: h["faults"] = {{{"callback", 16}, {"answer", {{"vmnic", "x"}}}}}; break;
      default: h["families"]["zormi"] = {{"devices", {{{"handle", 9}, {"eepromLen", 4}, {"eeprom", "abc"}}}}}; break;
      }
      return h.dump();
   }

   std::string text(const json &host) {
      static const std::vector<std::string> pool = {
         "0", "1", "2", "3", "4", "7", "8", "10", "16", "17", "20", "100", "0x10", "0X1f",
         "1f", "ff", "ffffffff", "100000000", "-1", "-4", "+5", " 12", "\t3", "2147483647",
         "2147483648", "-2147483649", "4294967296", "99999999999999999999",
         "-99999999999999999999", "0x", "x", "abc", "", "{vfid}", "{spoofchk}", "{nic}",
         "{address}", "true", "false", "TRUE", "0xfffffffffffffffff", "12abc", "--", "-n"};
      std::string t;
      switch (below(12)) {
      case 0: t = std::string(100 + below(5000), "9af"[below(3)]); break;
      case 1: t = "0x" + std::string(1 + below(40), 'f'); break;
      case 2: {
         std::vector<std::string> known;
         if (host.contains("families"))
         for (auto &[f, fj] : host["families"].items())
            for (const json &d : fj.value("devices", json::array())) known.push_back(d.value("vmnic", ""));
         t = known.empty() ? "vmnic0" : pick(known);
         break;
      }
      default: t = pick(pool); break;
      }
      return rarely(12) ? pickMore(edges) : t;
   }

   std::string nic() { return lastNic = anyNic(); }

   // The names and handles of a host this generator did not draw.
   void learn(const json &host) {
      handles.clear();
      names.clear();
      likelyNames.clear();
      firstNamed.clear();
      vfNames.clear();
      const json families = host.value("families", json::object());
      for (const Family &family : FAMILIES) {
         if (!families.contains(family.name)) continue;
         for (const json &d : families[family.name].value("devices", json::array())) {
            const uint64_t h = hostNumber(d["handle"]);
            const std::string n = d.value("vmnic", "");
            handles.push_back(h);
            names.push_back(n);
            likelyNames.push_back(n);
            if (family.vfPrivileges && !firstNamed.count(n)) vfNames.push_back(n);
            firstNamed.emplace(n, h);
         }
      }
   }

   std::string anyNic() {
      if (!likelyNames.empty() && chance(60)) return pick(likelyNames);
      if (!names.empty() && chance(60)) return pick(names);
      switch (below(5)) {
      case 0: return "";
      case 1: return "vmnic" + std::to_string(below(30));
      case 2: return std::string(300, 'n');
      default: return "vmnic1";
      }
   }

   // Often a failed call or a refusal aimed at the command's own requests:
   // on the device its last -n names (when the host has one of that name),
   // of the kind the command sends, at one register, byte, offset or VF, or
   // at the n-th such request, or at all of them.
   void aim(Invocation &c) {
      if (c.args.empty() || !c.host.is_object() || !chance(70)) return;
      const std::string name = c.args[0];
      json r = json::object();
      if (auto it = firstNamed.find(lastNic); it != firstNamed.end() && chance(85))
         r["handle"] = num(it->second);
      if (name == REGISTER_READ || name == REGISTER_WRITE || name == REGISTER_DUMP) {
         r["callback"] = 16;
         if (chance(50)) r["address"] = num(chance(50) ? 4 * below(24) : below(64));
      } else if (name == EEPROM_READ) {
         r["callback"] = 19;
         if (chance(40)) r["offset"] = num(below(64));
      } else if (name == EEPROM_DUMP) {
         if (chance(25)) r.update({{"callback", 17}, {"nth", 2}});
         else r["callback"] = 19;
         if (r["callback"] == 19 && chance(60)) r["offset"] = num(below(3) * 4096);
      } else if (name == SRIOV_VF_GET || name == SRIOV_VF_SET || name == SRIOV_VF_LIST) {
         if (chance(25)) r.update({{"callback", 17}, {"nth", 2}});
         else r["callback"] = 19;
         if (r["callback"] == 19 && chance(50)) r["vf"] = num(below(9));
         else if (r["callback"] == 19 && chance(50)) r["cmd"] = chance(50) ? VF_SET : VF_GET;
      } else if (name == NIC_LIST) {
         r = {{"callback", 17}, {"handle", num(handles.empty() ? 0 : pick(handles))}, {"nth", 2}};
      } else {
         return;
      }
      if (!r.contains("nth") && !r.contains("address") && !r.contains("offset") && !r.contains("vf") &&
          chance(60))
         r["nth"] = 1 + below(8);
      if (chance(40)) r["rc"] = failure();
      else r["status"] = refusal();
      json &faults = c.host["faults"];
      if (!faults.is_array()) faults = json::array();
      faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), r);
   }

   // A command line, then now and then one of the later cases on it.
   Invocation command(const json &host) {
      Invocation c = drawCommand(host);
      laterCases(c);
      return c;
   }

   // The later cases, from the second stream alone: an option's value at or
   // past a 32-bit edge, or no number at all, or a placeholder; an
   // abbreviation of several names; "--help" among the words; a help word
   // as the command.
   void laterCases(Invocation &c) {
      if (rarely(14)) {
         std::vector<size_t> values; // the words after a short option
         for (size_t i = 2; i < c.args.size(); i++) {
            const std::string &w = c.args[i - 1];
            if (w.size() == 2 && w[0] == '-' && std::string("nacolvts").find(w[1]) != std::string::npos)
               values.push_back(i);
         }
         if (!values.empty()) c.args[pickMore(values)] = pickMore(edges);
      }
      auto insert = [&](const std::string &word) {
         const size_t at = c.args.empty() ? 0 : 1 + more() % c.args.size();
         c.args.insert(c.args.begin() + static_cast<long>(at), word);
      };
      if (rarely(5) && !c.args.empty())
         insert(pickMore(std::vector<std::string>{"--v", "--v=3", "--=0", "--vm=vmnic4", "--va", "--vf"}));
      if (rarely(4) && !c.args.empty()) insert("--help");
      if (rarely(2)) {
         const std::string word = pickMore(std::vector<std::string>{"--help", "-h", "help"});
         if (c.args.empty()) c.args.push_back(word);
         else c.args[0] = word;
      }
   }

   Invocation drawCommand(const json &host) {
      Invocation c;
      c.host = host;
      if (chance(8)) c.argv1 = pick(std::vector<std::string>{"", "-n", "--", REGISTER_READ, "-x"});
      if (chance(3)) return c; // no command name at all
      static const std::vector<std::string> nearMisses = {
         "tarvex.register.readx", "tarvex.register.rea", "Tarvex.register.read", "tarvex.register.read ",
         "tarvex.register", "tarvex.sriovnic.vf", "tarvex.eeprom.dumps", "tarvex.register.peek", "",
         "tarvex.sriovnic.vf.get.all.the.vfs.of.the.port", "-n"};
      const Command &first = *DRAWN[below(FIRST_DRAWN)];
      const Command &row = rarely(7) ? *DRAWN.back() : first;
      c.args.push_back(chance(88) ? row.name : pick(nearMisses));
      // A command without options mostly runs without words, else with
      // the words of a command that has some, none of which it takes.
      const Command *wordsOf = &row;
      if (row.longNames.empty() && chance(70)) return c;
      while (wordsOf->longNames.empty()) wordsOf = DRAWN[below(FIRST_DRAWN)];
      const std::string letters = wordsOf->letters;
      // Often the options a command needs, with values it takes, so that
      // the runs reach its requests; now and then only those and -n, so
      // that many runs meet the fault rules aimed at their requests.
      const bool wellFormed = chance(25);
      if (wellFormed || chance(60)) {
         const std::string name = row.name;
         auto small = [&](uint64_t n) { return std::to_string(below(n)); };
         if (name == REGISTER_READ || name == REGISTER_WRITE)
            c.args.insert(c.args.end(), {"-a", formatted("%x", static_cast<unsigned>(4 * below(24)))});
         if (name == REGISTER_READ && chance(50)) c.args.insert(c.args.end(), {"-c", small(6)});
         if (name == REGISTER_WRITE) c.args.insert(c.args.end(), {"-v", formatted("%x", static_cast<unsigned>(rng()))});
         if (name == EEPROM_READ)
            c.args.insert(c.args.end(), {"-o", small(64), "-l", chance(80) ? small(40) : pick(std::vector<std::string>{"-1", "4097", "4096"})});
         const bool vf = name == SRIOV_VF_SET || name == SRIOV_VF_GET;
         if (vf && (wellFormed || chance(70))) c.args.insert(c.args.end(), {"-v", small(5)});
         if (name == SRIOV_VF_SET) {
            const bool both = wellFormed && chance(40);
            const bool trusted = both || chance(70);
            if (trusted) c.args.insert(c.args.end(), {"-t", chance(50) ? "true" : "false"});
            if (both || chance(70) || (wellFormed && !trusted))
               c.args.insert(c.args.end(), {"-s", chance(50) ? "true" : "false"});
         }
      }
      if (wellFormed) {
         // A VF command mostly names a 40G port, the only ones it serves;
         // the VF list often none (all of them), any command now and then.
         const bool vf = row.name == SRIOV_VF_SET || row.name == SRIOV_VF_GET || row.name == SRIOV_VF_LIST;
         if (!rarely(row.name == SRIOV_VF_LIST ? 50 : 5))
            c.args.insert(c.args.end(),
                          {"-n", vf && !vfNames.empty() && chance(80) ? lastNic = pick(vfNames) : nic()});
         return c;
      }
      const uint64_t count = below(9);
      bool gaveName = false;
      for (uint64_t i = 0; i < count || (!gaveName && chance(80)); i++) {
         // Mostly words that parse: a problem refuses the whole command.
         const uint64_t kind = below(100);
         if (kind < 25 || (!gaveName && i + 1 >= count)) {
            gaveName = true;
            std::string n = nic();
            switch (below(7)) {
            case 0: c.args.push_back("-n" + n); break;
            case 1: c.args.push_back("--vmnic=" + n); break;
            case 2: c.args.insert(c.args.end(), {"--vm", n}); break;
            default: c.args.insert(c.args.end(), {"-n", n}); break;
            }
         } else if (kind < 70) {
            // A known letter of this command, or now and then of another one.
            const char opt = chance(95) ? letters[below(letters.size())] : "avlotscx"[below(8)];
            c.args.insert(c.args.end(), {std::string("-") + opt, text(host)});
         } else if (kind < 85) {
            // A name of this command, whole, abbreviated or with "=", or now
            // and then of another one.
            const std::string name = chance(90) ? pick(wordsOf->longNames)
                                                : pick(std::vector<std::string>{"count", "value", "vfid",
                                                                                "length", "v", "bogus", ""});
            const std::string typed = "--" + (chance(30) && !name.empty() ? name.substr(0, 1 + below(name.size())) : name);
            if (chance(40)) c.args.push_back(typed + "=" + text(host));
            else c.args.insert(c.args.end(), {typed, text(host)});
         } else if (kind < 87) {
            c.args.push_back(std::string("-") + "qZ?:1-W"[below(7)]);
         } else if (kind < 89) {
            c.args.push_back(text(host)); // a stray word, unless it looks like an option
         } else if (kind < 90) {
            c.args.push_back("--");
         } else if (kind < 93) {
            // May lack its value.
            c.args.push_back(chance(50) ? std::string("-") + letters[below(letters.size())]
                                        : "--" + pick(wordsOf->longNames));
            if (chance(50)) break;
         } else {
            c.args.insert(c.args.end(), {std::string("-") + letters[below(letters.size())], text(host)});
         }
      }
      return c;
   }
};

// Cases the random search is built to reach, fixed so that each runs every
// time: the table limits, differing enumerations, failed and answered
// driver information, duplicate and unusable names, odd command lines.
TEST(Robustness, FixedCases) {
   // N urvo devices with handles 0x100, 0x101, ... named vmnic0, vmnic1, ...
   auto urvo = [](int n) {
      json list = json::array();
      for (int i = 0; i < n; i++)
         list.push_back({{"handle", 0x100 + i}, {"vmnic", "vmnic" + std::to_string(i)}, {"eepromLen", 4096}});
      return json{{"urvo", {{"regdumpLen", 16}, {"devices", list}}}};
   };
   auto with = [](json families, const char *faults) {
      return json{{"families", families}, {"faults", json::parse(faults)}};
   };
   auto onDefault = [](const char *faults) {
      json h = defaultHost();
      h["faults"] = json::parse(faults);
      return h;
   };
   json twoFamilies = urvo(2);
   twoFamilies["zormi"] = {{"regdumpLen", 4}, {"devices", {{{"handle", 0x300}, {"vmnic", "vmnic1"}, {"numVfs", 2}},
                                                           {{"handle", 0x301}, {"vmnic", "vmnic12345"}},
                                                           {{"handle", 0x302}, {"vmnic", "vmnic1234"}}}}};
   json closed1g = twoFamilies;
   closed1g["urvo"]["open"] = false;
   struct Row {
      const char *what;
      json host;
      std::vector<std::string> args;
      bool port; // whether -n names a port
   };
   const std::vector<Row> rows = {
      {"eleventh device is in", with(urvo(11), "[]"), {REGISTER_READ, "-n", "vmnic10", "-a", "0"}, true},
      {"tenth device is in", with(urvo(11), "[]"), {REGISTER_WRITE, "-n", "vmnic9", "-a", "4", "-v", "1"}, true},
      {"255 devices", with(urvo(255), "[]"), {REGISTER_DUMP, "-n", "vmnic3"}, true},
      {"name of 10 characters", with(twoFamilies, "[]"), {REGISTER_READ, "-n", "vmnic12345", "-a", "0"}, true},
      {"name of 9 characters", with(twoFamilies, "[]"), {REGISTER_DUMP, "-n", "vmnic1234"}, true},
      {"second enumeration shorter", with(urvo(3), R"([{"callback": 18, "nth": 2, "answer": {"devCount": 1}}])"),
       {REGISTER_WRITE, "-n", "vmnic1", "-a", "0", "-v", "5"}, false},
      {"second enumeration longer", with(urvo(2), R"([{"callback": 18, "nth": 2, "answer": {"devCount": 9}}])"),
       {EEPROM_READ, "-n", "vmnic1", "-l", "16", "-o", "0"}, true},
      {"second enumeration fails: the family has no ports",
       with(urvo(3), R"([{"callback": 18, "nth": 2, "rc": 1}])"), {EEPROM_DUMP, "-n", "vmnic2"}, false},
      {"port list after a failed second enumeration", with(urvo(3), R"([{"callback": 18, "nth": 2, "rc": 1}])"),
       {NIC_LIST}, false},
      {"port list after a refused first enumeration",
       with(twoFamilies, R"([{"family": "zormi", "callback": 18, "nth": 1, "status": 3}])"), {NIC_LIST}, false},
      {"port list after a refused name request",
       with(urvo(3), R"([{"callback": 17, "handle": "0x101", "nth": 1, "status": 2}])"), {NIC_LIST}, false},
      {"port list of a port whose name and driver information fail",
       with(urvo(3), R"([{"callback": 17, "handle": "0x102", "rc": 1}])"), {NIC_LIST}, false},
      {"port list after a refused length query",
       with(twoFamilies, R"([{"family": "urvo", "callback": 17, "handle": 0, "status": -1}])"), {NIC_LIST}, false},
      {"register read of a family whose length query was refused",
       with(twoFamilies, R"([{"family": "urvo", "callback": 17, "handle": 0, "status": -1}])"),
       {REGISTER_READ, "-n", "vmnic0", "-a", "0"}, true},
      {"register read refused in the middle", with(urvo(1), R"([{"callback": 16, "address": 4, "status": 7}])"),
       {REGISTER_READ, "-n", "vmnic0", "-a", "0", "-c", "3"}, true},
      {"register dump refused at its last byte", with(urvo(1), R"([{"callback": 16, "address": 15, "status": 1}])"),
       {REGISTER_DUMP, "-n", "vmnic0"}, true},
      {"40G preliminary read refused", with(twoFamilies, R"([{"callback": 16, "address": 0, "nth": 1, "status": 1}])"),
       {REGISTER_DUMP, "-n", "vmnic1234"}, true},
      {"EEPROM read refused", with(urvo(1), R"([{"callback": 19, "offset": 16, "status": 4}])"),
       {EEPROM_READ, "-n", "vmnic0", "-o", "10", "-l", "20"}, true},
      {"EEPROM dump's read at offset 0 refused", with(urvo(1), R"([{"callback": 19, "offset": 0, "nth": 1, "status": 4}])"),
       {EEPROM_DUMP, "-n", "vmnic0"}, true},
      {"status word 0 refuses nothing: the envelope's bytes are the answer",
       with(urvo(1), R"([{"callback": 19, "offset": 4096, "status": 0}, {"callback": 17, "handle": 256, "nth": 2, "answer": {"eepromLen": 8200}}])"),
       {EEPROM_DUMP, "-n", "vmnic0"}, true},
      {"VF get refused at a middle VF", onDefault(R"([{"callback": 19, "vf": 3, "status": 2}])"),
       {SRIOV_VF_GET, "-n", "vmnic4"}, true},
      {"one VF's get fails", onDefault(R"([{"callback": 19, "vf": 2, "rc": 3}])"),
       {SRIOV_VF_GET, "-n", "vmnic4", "-v", "2"}, true},
      {"VF set refused after its get", onDefault(R"([{"callback": 19, "cmd": 5, "status": 1}])"),
       {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true"}, true},
      {"VF count query refused", onDefault(R"([{"callback": 17, "handle": "0x3000", "nth": 2, "status": 1}])"),
       {SRIOV_VF_GET, "-n", "vmnic4"}, true},
      {"VF count query refused, a family-wide answer of 3 VFs left in the envelope",
       onDefault(R"([{"callback": 17, "handle": "0x3000", "nth": 2, "status": 1},
                    {"family": "zormi", "callback": 17, "handle": 0, "answer": {"numVfs": 3}}])"),
       {SRIOV_VF_GET, "-n", "vmnic4"}, true},
      {"EEPROM length query fails, a family-wide answer of 40 bytes left in the envelope",
       onDefault(R"([{"callback": 17, "handle": "0x3000", "nth": 2, "rc": 2},
                    {"family": "zormi", "callback": 17, "handle": 0, "answer": {"eepromLen": 40}}])"),
       {EEPROM_DUMP, "-n", "vmnic4"}, true},
      {"failed driver information leaves a duplicate name to the later port",
       with(twoFamilies, R"([{"callback": 17, "handle": 257, "rc": 4}])"),
       {SRIOV_VF_GET, "-n", "vmnic1"}, true},
      {"refused driver information", with(urvo(3), R"([{"callback": 17, "handle": "0x101", "status": 1}])"),
       {REGISTER_READ, "-n", "vmnic1", "-a", "0"}, false},
      {"same name in two families: the 1G port wins", with(twoFamilies, "[]"),
       {SRIOV_VF_SET, "-n", "vmnic1", "-v", "0", "-t", "true", "-s", "false"}, true},
      {"answered device with handle 0 and an answered name",
       with(urvo(1), R"([{"callback": 18, "nth": 1, "answer": {"devices": [{"handle": 0}]}},
                        {"callback": 17, "handle": 0, "nth": 1, "answer": {"vmnic": "zero"}}])"),
       {REGISTER_WRITE, "-n", "zero", "-a", "0", "-v", "1"}, true},
      {"answered name of 12 characters", with(urvo(2), R"([{"callback": 17, "handle": 256, "answer": {"vmnic": "vmnic0000000"}}])"),
       {REGISTER_READ, "-n", "vmnic0000000", "-a", "0"}, true},
      {"answered name of 31 characters", with(urvo(2), R"([{"callback": 17, "handle": 256, "answer": {"vmnic": "vmnic00000000000000000000000000"}}])"),
       {REGISTER_READ, "-n", "vmnic00000000000000000000000000", "-a", "0"}, true},
      {"answered name of 32 characters: no room for its NUL", with(urvo(2), R"([{"callback": 17, "handle": 256, "answer": {"vmnic": "vmnic000000000000000000000000000"}}])"),
       {REGISTER_READ, "-n", "vmnic000000000000000000000000000", "-a", "0"}, false},
      {"empty -n", with(urvo(2), R"([{"callback": 17, "handle": 256, "answer": {"vmnic": ""}}])"),
       {REGISTER_WRITE, "-n", "", "-a", "0", "-v", "1"}, false},
      {"huge count", with(urvo(1), "[]"), {REGISTER_READ, "-n", "vmnic0", "-a", "0", "-c", "99999999999999999999"}, true},
      {"huge negative count", with(urvo(1), "[]"), {REGISTER_READ, "-n", "vmnic0", "-a", "4", "-c", "-99999999999999999999"}, true},
      {"huge length", with(urvo(1), "[]"), {EEPROM_READ, "-n", "vmnic0", "-l", "4294967297", "-o", "0"}, true},
      {"negative length", with(urvo(1), "[]"), {EEPROM_READ, "-n", "vmnic0", "-l", "-1", "-o", "0"}, true},
      {"huge VF number", with(twoFamilies, "[]"), {SRIOV_VF_GET, "-n", "vmnic1", "-v", "4294967296"}, true},
      {"1G family closed", with(closed1g, "[]"), {SRIOV_VF_GET, "-n", "vmnic1"}, true},
      {"EEPROM dump of a urvo port sets the exit status",
       with(urvo(2), R"([{"callback": 17, "handle": "0x101", "nth": 2, "rc": 7}])"), {EEPROM_DUMP, "-n", "vmnic1"}, true},
      {"failed length query", with(twoFamilies, R"([{"family": "zormi", "callback": 17, "handle": 0, "rc": -2}])"),
       {REGISTER_DUMP, "-n", "vmnic1234"}, true},
      {"unknown letters refuse the words", with(urvo(2), "[]"),
       {REGISTER_READ, "-q", "-n", "vmnic0", "-x", "--", "-a"}, false},
      {"attached arguments", with(urvo(2), "[]"), {REGISTER_READ, "-nvmnic1", "-a0x4", "-c", "2"}, true},
      {"a lone dash is a stray word", with(urvo(2), "[]"),
       {REGISTER_READ, "-nvmnic1", "-", "-a0x4"}, false},
      {"long names and abbreviations", with(urvo(2), "[]"),
       {REGISTER_READ, "--vmnic=vmnic1", "--addr", "4", "--c", "2"}, true},
      {"an option as the last word", with(urvo(2), "[]"), {REGISTER_WRITE, "-n", "vmnic1", "-a", "4", "--value"}, false},
      {"near-miss name", with(urvo(2), "[]"), {"tarvex.register.readx", "-n", "vmnic0", "-a", "0"}, false},
      {"EEPROM dump of an answered length with a one-byte tail",
       with(urvo(1), R"([{"callback": 17, "handle": 256, "nth": 2, "answer": {"eepromLen": 4097}}])"),
       {EEPROM_DUMP, "-n", "vmnic0"}, true},
      {"port list with a failed port request",
       with(twoFamilies, R"([{"callback": 17, "handle": "0x300", "nth": 2, "rc": 3}])"), {NIC_LIST}, false},
      {"port list refuses a word", with(urvo(2), "[]"), {NIC_LIST, "vmnic0", "-n"}, false},
      {"EEPROM dump with a failed chunk",
       with(urvo(1), R"([{"callback": 19, "offset": 4096, "rc": 5}, {"callback": 17, "handle": 256, "nth": 2, "answer": {"eepromLen": 8200}}])"),
       {EEPROM_DUMP, "-n", "vmnic0"}, true},
      // Every number checked, each missing option named.
      {"a word for an address", onDefault("[]"), {REGISTER_READ, "-n", "vmnic0", "-a", "zz"}, true},
      {"a required option's placeholder is a text", onDefault("[]"),
       {REGISTER_READ, "-n", "vmnic0", "-a", "{address}"}, true},
      {"a count with letters after it", onDefault("[]"), {REGISTER_READ, "-n", "vmnic0", "-a", "0", "-c", "3x"}, true},
      {"the count's placeholder counts as not given", onDefault("[]"),
       {REGISTER_READ, "-n", "vmnic0", "-a", "4", "-c", "{count}"}, true},
      {"the lowest 32-bit count reads one register", onDefault("[]"),
       {REGISTER_READ, "-n", "vmnic0", "-a", "8", "-c", "-2147483648"}, true},
      {"a count past 32 bits", onDefault("[]"), {REGISTER_READ, "-n", "vmnic0", "-a", "0", "-c", "2147483648"}, true},
      {"an address past 32 bits", onDefault("[]"), {REGISTER_READ, "-n", "vmnic0", "-a", "0x100000000"}, true},
      {"the lowest address is out of range", onDefault("[]"), {REGISTER_WRITE, "-n", "vmnic0", "-a", "-0x80000000", "-v", "1"}, true},
      {"the lowest value is written as its 32 bits", onDefault("[]"),
       {REGISTER_WRITE, "-n", "vmnic0", "-a", "0x10", "-v", "-80000000"}, true},
      {"a value past 32 bits", onDefault("[]"), {REGISTER_WRITE, "-n", "vmnic0", "-a", "0", "-v", "-0x80000001"}, true},
      {"a word for the VF number of a get", onDefault("[]"), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "abc"}, true},
      {"the VF get keeps an earlier -v over its placeholder", onDefault("[]"),
       {SRIOV_VF_GET, "-n", "vmnic4", "-v", "2", "--vfid={vfid}"}, true},
      {"the VF set's placeholder of -v is not valid", onDefault("[]"),
       {SRIOV_VF_SET, "-n", "vmnic4", "-v", "{vfid}", "-t", "true"}, true},
      {"a VF set without -v names it before the privileges", onDefault("[]"),
       {SRIOV_VF_SET, "-n", "vmnic4", "-t", "maybe"}, true},
      {"a VF number past 32 bits is not clamped", onDefault("[]"),
       {SRIOV_VF_SET, "-n", "vmnic4", "-v", "99999999999", "-t", "true"}, true},
      {"the privilege placeholders count as not given", onDefault("[]"),
       {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "{trusted}", "-s", "{spoofchk}"}, true},
      {"no -n", onDefault("[]"), {REGISTER_READ, "-a", "zz"}, false},
      {"-n's placeholder names no port where -n is needed", onDefault("[]"), {REGISTER_DUMP, "-n", "{vmnic}"}, false},
      {"an abbreviation of two names", onDefault("[]"), {REGISTER_WRITE, "-n", "vmnic0", "--v", "1"}, false},
      {"an empty name abbreviates every name", onDefault("[]"), {SRIOV_VF_SET, "--=x", "-n", "vmnic4"}, false},
      {"the EEPROM read checks its offset before its length", onDefault("[]"),
       {EEPROM_READ, "-l", "zz", "-n", "vmnic0", "-o", "zz"}, true},
      {"the EEPROM length's placeholder counts as not given", onDefault("[]"),
       {EEPROM_READ, "-n", "vmnic0", "-o", "0x10", "-l", "{length}"}, true},
      {"a failed VF count query judges no VF number",
       onDefault(R"([{"callback": 17, "handle": "0x3000", "nth": 2, "rc": 1}])"),
       {SRIOV_VF_GET, "-n", "vmnic4", "-v", "1"}, true},
      {"a VF number on a port without VFs names the port",
       onDefault(R"([{"callback": 17, "handle": "0x3001", "nth": 2, "answer": {"numVfs": 0}}])"),
       {SRIOV_VF_SET, "-n", "vmnic5", "-v", "0", "-t", "true"}, true},
      // A VF read: answers the driver did not write disagree, twice.
      {"a VF get answered without a write", onDefault(R"([{"callback": 19, "cmd": 6, "answer": {}}])"),
       {SRIOV_VF_GET, "-n", "vmnic4", "-v", "3"}, true},
      {"a VF set whose read is answered without a write",
       onDefault(R"([{"callback": 19, "cmd": 6, "vf": 2, "answer": {}}])"),
       {SRIOV_VF_SET, "-n", "vmnic4", "-v", "2", "-s", "true"}, true},
      {"the second get of a VF read refused", onDefault(R"([{"callback": 19, "cmd": 6, "nth": 2, "status": 3}])"),
       {SRIOV_VF_GET, "-n", "vmnic4"}, true},
      // The EEPROM read stays inside the EEPROM start-up learnt of.
      {"an EEPROM read past the port's EEPROM", onDefault("[]"),
       {EEPROM_READ, "-n", "vmnic1", "-o", "7f0", "-l", "17"}, true},
      {"an EEPROM read from past the port's EEPROM", onDefault("[]"),
       {EEPROM_READ, "-n", "vmnic1", "-o", "800", "-l", "1"}, true},
      {"an EEPROM read of its port's last bytes", onDefault("[]"),
       {EEPROM_READ, "-n", "vmnic1", "-o", "7f0", "-l", "16"}, true},
      {"an EEPROM read of a port whose length start-up did not learn",
       onDefault(R"([{"callback": 17, "handle": "0x1001", "nth": 1, "answer": {"eepromLen": 0}}])"),
       {EEPROM_READ, "-n", "vmnic1", "-o", "7f0", "-l", "17"}, true},
      // The help, of all or of one command.
      {"help as the command", onDefault("[]"), {"--help"}, false},
      {"-h as the command, with words", onDefault("[]"), {"-h", "-n", "vmnic0"}, false},
      {"help among words that do not parse", onDefault("[]"), {REGISTER_WRITE, "-q", "--v", "--help", "x"}, false},
      {"help of the port list", onDefault("[]"), {NIC_LIST, "--help"}, false},
      {"--help as -n's value is a port name", onDefault("[]"), {REGISTER_READ, "-n", "--help", "-a", "0"}, false},
      {"--help after -- is a stray word", onDefault("[]"), {REGISTER_DUMP, "-n", "vmnic0", "--", "--help"}, false},
      {"-h among the options", onDefault("[]"), {REGISTER_READ, "-n", "vmnic0", "-h", "-a", "0"}, false},
      {"-h as -n's value is a port name", onDefault("[]"), {REGISTER_READ, "-n", "-h", "-a", "0"}, false},
      // The VF list.
      {"VF list of every 40G port", onDefault("[]"), {SRIOV_VF_LIST}, false},
      {"VF list of one port", onDefault("[]"), {SRIOV_VF_LIST, "--vmnic", "vmnic5"}, true},
      {"VF list of a 1G port", onDefault("[]"), {SRIOV_VF_LIST, "-n", "vmnic0"}, true},
      {"VF list of an empty name", onDefault("[]"), {SRIOV_VF_LIST, "-n", ""}, false},
      {"VF list with -n's placeholder lists all", onDefault("[]"), {SRIOV_VF_LIST, "-n", "{vmnic}"}, false},
      {"VF list with a stray word", onDefault("[]"), {SRIOV_VF_LIST, "vmnic4"}, false},
      {"VF list with a failing VF", onDefault(R"([{"callback": 19, "handle": "0x3001", "vf": 3, "status": 2}])"),
       {SRIOV_VF_LIST}, false},
      {"VF list with a failing count query", onDefault(R"([{"callback": 17, "handle": "0x3000", "nth": 2, "rc": 1}])"),
       {SRIOV_VF_LIST}, false},
      {"VF list of a host without 40G ports", with(urvo(2), "[]"), {SRIOV_VF_LIST}, false},
      {"VF list after start-up lost the 40G device list",
       with(twoFamilies, R"([{"family": "zormi", "callback": 18, "nth": 1, "status": 3}])"), {SRIOV_VF_LIST}, false},
      {"VF list after start-up lost the 1G device list",
       with(twoFamilies, R"([{"family": "urvo", "callback": 18, "nth": 1, "rc": 1}])"), {SRIOV_VF_LIST}, false},
      {"VF list of a 40G port whose name request failed",
       onDefault(R"([{"callback": 17, "handle": "0x3000", "nth": 1, "rc": 1}])"), {SRIOV_VF_LIST}, false},
      {"VF list of a 40G port whose name is empty",
       onDefault(R"([{"callback": 17, "handle": "0x3001", "nth": 1, "answer": {"vmnic": ""}}])"), {SRIOV_VF_LIST}, false},
      {"port list of a port whose name is empty",
       onDefault(R"([{"callback": 17, "handle": "0x2000", "nth": 1, "answer": {"vmnic": ""}}])"), {NIC_LIST}, false},
      {"no such port after a port was left unnamed",
       onDefault(R"([{"callback": 17, "handle": "0x2000", "nth": 1, "answer": {"vmnic": ""}}])"),
       {REGISTER_DUMP, "-n", "vmnic9"}, false},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.what);
      Invocation c;
      c.host = row.host;
      c.args = row.args;
      checkCase(c);
      EXPECT_EQ(lastMatched, row.port) << "the case does not reach the path it is for";
   }
   Invocation builtIn;
   builtIn.args = {SRIOV_VF_SET, "-n", "vmnic4", "-v", "1", "-t", "true", "-s", "false"};
   checkCase(builtIn);
   // One privilege: the VF's other one is asked first.
   builtIn.args = {SRIOV_VF_SET, "-n", "vmnic5", "-v", "0", "-s", "true"};
   checkCase(builtIn);
   Invocation broken;
   broken.hostText = R"({"families": {"urvo": {"devices": [{"handle": 0}]}}})";
   broken.args = {REGISTER_READ, "-n", "vmnic0", "-a", "0"};
   checkCase(broken);
   // The help reads no host file.
   broken.args = {REGISTER_DUMP, "--help"};
   checkCase(broken);
}

uint64_t envNumber(const char *name, uint64_t fallback) {
   const char *v = getenv(name);
   return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// The random runs as SHARDS tests, dealt by turns rather than in ranges so
// that the few runs that cost the most (dumps of tens of thousands of
// registers) seldom share a shard.
constexpr unsigned SHARDS = 8;

class RobustnessRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(RobustnessRandom, CommandLinesOnRandomHosts) {
   const uint64_t seed = envNumber("TARVEX_FUZZ_SEED", 20250601);
   const uint64_t runs = envNumber("TARVEX_FUZZ_RUNS", 600);
   unsetenv("POSIXLY_CORRECT");
   stats = Stats{};
   for (uint64_t i = GetParam(); i < runs; i += SHARDS) {
      Gen gen(seed + i);
      Invocation c;
      if (gen.chance(5)) {
         c = gen.command(json::object());
         c.host = nullptr;
         c.hostText = gen.brokenHost();
      } else if (gen.chance(5)) {
         c = gen.command(defaultHost());
         c.host = nullptr;
      } else if (gen.chance(10)) {
         // The default host's file with faults aimed at the command: its
         // ports are all named, its 40G ports have 8 VFs each.
         gen.learn(defaultHost());
         c = gen.command(defaultHost());
         gen.aim(c);
      } else {
         c = gen.command(gen.host());
         gen.aim(c);
      }
      SCOPED_TRACE("reproduce: TARVEX_FUZZ_SEED=" + std::to_string(seed + i) + " TARVEX_FUZZ_RUNS=1");
      checkCase(c);
      if (::testing::Test::HasFailure()) {
         ADD_FAILURE() << "stopped at the first failing run; seed " << seed + i;
         break;
      }
   }
   stats.print();
}

INSTANTIATE_TEST_SUITE_P(Shard, RobustnessRandom, ::testing::Range(0u, SHARDS));

} // namespace
