// Randomized robustness runs: random command lines on random hosts with
// random fault rules, run on both builds. Every run is checked against the
// program's own rules applied to what the drivers answered, which the trace's
// `reply` records for every successful request: the output envelope,
// standard error, the exit status, the start-up requests in order, and the
// port, handle and kind of every later request (all of them for a register
// or EEPROM dump).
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
// swapped, the order every seed has drawn from.
const std::vector<const Command *> DRAWN = {
   commandNamed(REGISTER_READ), commandNamed(REGISTER_WRITE), commandNamed(EEPROM_READ),
   commandNamed(REGISTER_DUMP), commandNamed(EEPROM_DUMP),    commandNamed(SRIOV_VF_SET),
   commandNamed(SRIOV_VF_GET),  commandNamed(NIC_LIST),
};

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

// What the envelope held after a call that returned 0; null after a failed
// call, which leaves the envelope as it was.
const json *replyOf(const json *line) {
   return line && line->at("rc") == 0 ? &line->at("reply") : nullptr;
}

struct Port {
   int family;
   uint64_t handle;
   std::string name; // empty: unnamed, never matched
};

struct StartUp {
   std::vector<Port> ports;
   uint32_t regLen[3] = {0, 0, 0};
   int lengthRc[3] = {0, 0, 0};
   bool secondDiffers = false;
   unsigned moreThanTen = 0;
};

// Per open family in the order 1G, 10G, 40G, a device list whose handles
// become the family's ports; then per open family a second device list and
// one driver-information request for each of those ports that the second
// list still counts, which names the port when it succeeds and the name
// leaves room for its NUL in the 32-byte field (at most 31 characters);
// then per open family the family-wide register-dump length. Each family's device list is read as
// its envelope stands after the call: zero before any answer, the earlier
// answer after a failed call.
StartUp startUp(const bool open[3], Requests &q) {
   StartUp s;
   json list[3];
   for (json &l : list) l = {{"devCount", 0}, {"handles", json::array()}};
   auto enumerate = [&](int f) {
      if (const json *r = replyOf(q.expect(deviceListRequest(FAMILIES[f]), "device list"))) list[f] = *r;
      return list[f]["devCount"].get<unsigned>();
   };
   std::vector<uint64_t> handles[3];
   unsigned first[3] = {0, 0, 0};
   for (int f = 0; f < 3; f++) {
      if (!open[f]) continue;
      const unsigned count = first[f] = enumerate(f);
      s.moreThanTen += count > 10;
      for (unsigned i = 0; i < count; i++)
         handles[f].push_back(list[f]["handles"][i].get<uint64_t>());
   }
   for (int f = 0; f < 3; f++) {
      if (!open[f]) continue;
      const unsigned count = enumerate(f);
      s.secondDiffers = s.secondDiffers || count != first[f];
      for (size_t i = 0; i < handles[f].size(); i++) {
         Port p{f, handles[f][i], ""};
         if (i < count) {
            const json *r = replyOf(q.expect(driverInfoRequest({FAMILIES[f], p.handle}), "driver information"));
            if (r && r->at("vmnicName").get<std::string>().size() <= 31) p.name = r->at("vmnicName");
         }
         s.ports.push_back(p);
      }
   }
   for (int f = 0; f < 3; f++) {
      if (!open[f]) continue;
      const json *line = q.expect(driverInfoRequest({FAMILIES[f], 0}), "register-dump length");
      s.lengthRc[f] = line ? line->at("rc").get<int>() : 0;
      if (const json *r = replyOf(line)) s.regLen[f] = r->at("regdumpLen").get<uint32_t>();
   }
   return s;
}

// The words after the command name as the program reads them: the last
// value of each option letter, or the one line that refuses them all (the
// first option problem, else the first stray word).
struct Parsed {
   std::map<char, std::string> last;
   std::string refusal;
   const std::string *value(char letter) const {
      auto it = last.find(letter);
      return it == last.end() ? nullptr : &it->second;
   }
};

Parsed parseWords(const Command &row, const std::vector<std::string> &words) {
   Parsed p;
   const std::string letters = row.letters;
   std::optional<std::string> stray;
   bool ended = false;
   for (size_t i = 0; i < words.size(); i++) {
      const std::string &w = words[i];
      if (ended || w.size() < 2 || w[0] != '-') {
         if (!stray) stray = w;
         continue;
      }
      if (w == "--") {
         ended = true;
         continue;
      }
      // The option's letter, its name as typed and its value.
      char letter = 0;
      std::string typed;
      std::optional<std::string> value;
      if (w[1] == '-') {
         const size_t eq = w.find('=');
         typed = w.substr(0, eq);
         const std::string name = typed.substr(2);
         int fits = 0;
         for (size_t k = 0; k < row.longNames.size(); k++) {
            if (row.longNames[k] == name) {
               letter = letters[k];
               fits = 1;
               break;
            }
            if (row.longNames[k].rfind(name, 0) == 0) {
               letter = letters[k];
               fits++;
            }
         }
         if (fits != 1) {
            p.refusal = unknownOption(typed);
            return p;
         }
         if (eq != std::string::npos) value = w.substr(eq + 1);
      } else {
         letter = w[1];
         typed = w.substr(0, 2);
         if (letters.find(letter) == std::string::npos) {
            p.refusal = unknownOption(typed);
            return p;
         }
         if (w.size() > 2) value = w.substr(2);
      }
      if (!value) {
         if (i + 1 == words.size()) {
            p.refusal = needsValue(typed);
            return p;
         }
         value = words[++i];
      }
      p.last[letter] = *value;
   }
   if (stray) p.refusal = unexpected(*stray);
   return p;
}

// A decimal number as the program converts it: as far as it goes, clamped
// to 32 bits.
int64_t decimal(const std::string &text) {
   const long long v = std::strtoll(text.c_str(), nullptr, 10);
   return std::clamp<long long>(v, INT32_MIN, INT32_MAX);
}

// A hexadecimal address as far as it goes, as a signed 64-bit number.
int64_t hexAddress(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 16); }

// The changing commands take only whole numbers and exact yes/no texts.
// White space as the C library's isspace knows it.
const std::string BLANKS = "[ \\t\\n\\v\\f\\r]*";

// One hexadecimal number from -0x80000000 to 0xffffffff, nothing after it.
bool wholeHex(const std::string &text) {
   std::smatch m;
   if (!std::regex_match(text, m, std::regex(BLANKS + "([+-]?)(?:0[xX])?([0-9a-fA-F]+)")))
      return false;
   const std::string digits = m[2].str().substr(std::min(m[2].str().find_first_not_of('0'), m[2].str().size()));
   if (digits.size() > 8) return false;
   const uint64_t v = digits.empty() ? 0 : std::stoull(digits, nullptr, 16);
   return m[1] == "-" ? v <= 0x80000000u : v <= 0xffffffffu;
}

bool wholeDecimal(const std::string &text) {
   return std::regex_match(text, std::regex(BLANKS + "[+-]?[0-9]+"));
}

// A VF privilege that was given: not absent, not its placeholder.
const std::string *given(const Parsed &p, char letter, const char *placeholder) {
   const std::string *t = p.value(letter);
   return t && *t != placeholder ? t : nullptr;
}

// The message of the first option of a VF set that is refused, or "".
std::string vfSetRefusal(const Parsed &p) {
   if (const std::string *v = p.value('v'); v && !wholeDecimal(*v))
      return VF_ID_NOT_VALID;
   auto yesNo = [](const std::string *t) { return !t || *t == "true" || *t == "false"; };
   const std::string *trusted = given(p, 't', "{trusted}"), *spoof = given(p, 's', "{spoofchk}");
   if (!yesNo(trusted)) return TRUSTED_NOT_TRUE_OR_FALSE;
   if (!yesNo(spoof)) return SPOOFCHK_NOT_TRUE_OR_FALSE;
   if (!trusted && !spoof) return NEITHER_GIVEN;
   return "";
}

// The message of a register write that sends nothing, or "": the texts,
// then the register window of `regLen` bytes.
std::string writeRefusal(const Parsed &p, uint32_t regLen) {
   if (!p.value('a')) return NO_ADDRESS;
   if (!p.value('v')) return NO_VALUE;
   if (!wholeHex(*p.value('a'))) return ADDRESS_NOT_VALID;
   if (!wholeHex(*p.value('v'))) return VALUE_NOT_VALID;
   const int64_t address = hexAddress(*p.value('a'));
   if (address < 0 || address + 4 > int64_t(regLen)) return OUT_OF_RANGE;
   return "";
}

// The message of a register read that sends nothing, or "": 0 <= A <= L
// and 4 x max(1, count) <= L - A.
std::string readRefusal(const Parsed &p, uint32_t regLen) {
   if (!p.value('a')) return NO_ADDRESS;
   const int64_t address = hexAddress(*p.value('a'));
   const int64_t count = p.value('c') ? decimal(*p.value('c')) : 0;
   if (address < 0 || address > int64_t(regLen) ||
       4 * std::max<int64_t>(1, count) > int64_t(regLen) - address)
      return OUT_OF_RANGE;
   return "";
}

// The message of an EEPROM read that sends nothing, or "".
std::string eepromReadRefusal(const Parsed &p) {
   if (!p.value('o')) return NO_OFFSET;
   const int64_t length = p.value('l') ? decimal(*p.value('l')) : 0;
   if (length < 0 || length > 4096) return LENGTH_OUT_OF_RANGE;
   return "";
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
            lengthFailures = 0, requestsAfter = 0, exit1 = 0, refused = 0, failedChunks = 0,
            notParsed = 0;
   unsigned actions[4] = {0, 0, 0, 0};
   std::vector<unsigned> commands = std::vector<unsigned>(DRAWN.size()); // in DRAWN's order
   unsigned listFailures = 0; // ports of the port list whose request failed
   void print() const {
      printf("runs %u: broken hosts %u, closed or missing families %u, families over 10 devices %u,\n"
             "  differing second enumerations %u, unnamed ports %u, failed length queries %u,\n"
             "  rules none/rc/status/answer %u/%u/%u/%u, words that do not parse %u,\n"
             "  no command %u, no matching port %u, matched port %u (with requests %u, refused %u),\n"
             "  exit 1 %u, failed EEPROM dump requests %u, failed port-list requests %u\n"
             "  commands read/write/eeprom.read/dump/eeprom.dump/vf.set/vf.get/nic.list "
             "%u/%u/%u/%u/%u/%u/%u/%u\n",
             runs, brokenHosts, familiesClosed, moreThanTen, secondDiffers, unnamedPorts,
             lengthFailures, actions[0], actions[1], actions[2], actions[3], notParsed, noCommand,
             noPort, matched, requestsAfter, refused, exit1, failedChunks, listFailures,
             commands[0], commands[1], commands[2], commands[3], commands[4], commands[5],
             commands[6], commands[7]);
   }
} stats;

// The action of each fault rule of the host: none, rc, status, answer.
void countActions(const json &host) {
   if (host.is_null()) return;
   for (const json &rule : host.value("faults", json::array()))
      stats.actions[rule.contains("rc") ? 1 : rule.contains("status") ? 2 : rule.contains("answer") ? 3 : 0]++;
}

// An EEPROM dump of `port` asks for the EEPROM length, reads once at offset
// 0 with the whole chunk size, then reads every whole chunk of 4096 bytes
// of the answered length and the tail after them. The chunks rewrite only
// the offset, so each carries the length the envelope holds. Returns the
// number of requests that failed and print the error line: the length
// query and the chunks, not the read at offset 0.
unsigned checkEepromDump(const Device &port, const std::vector<json> &after) {
   Requests dump{after};
   const json *query = dump.expect(driverInfoRequest(port), "EEPROM length query");
   unsigned failed = query && query->at("rc") != 0;
   uint64_t eepromLen = 0;
   if (const json *r = replyOf(query)) eepromLen = r->at("eepromLen").get<uint64_t>();
   uint64_t len = 4096;
   auto read = [&](uint64_t offset, const char *what) {
      const json *line = dump.expect(eepromRequest(port, offset, len), what);
      if (const json *r = replyOf(line)) len = r->at("len").get<uint64_t>();
      return line && line->at("rc") != 0;
   };
   read(0, "EEPROM read at offset 0");
   uint64_t i = 0;
   for (; i + 4096 <= eepromLen; i += 4096) failed += read(i, "EEPROM chunk");
   if (i < eepromLen) {
      len = eepromLen - i;
      failed += read(i, "EEPROM tail");
   }
   EXPECT_EQ(dump.next, after.size()) << "requests after the last chunk, EEPROM length " << eepromLen;
   return failed;
}

size_t count(const std::string &text, const std::string &what) {
   size_t n = 0;
   for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
   return n;
}

// A VF set that passed its checks: the VF count query, then, when one
// privilege was left out, the get request for the VF, then the set request,
// which carries the given privilege as typed and the other one as the get's
// answer had it (1 for a non-zero byte). A failed get sends no set.
void checkVfSet(const Parsed &p, const std::vector<json> &after) {
   ASSERT_FALSE(after.empty());
   EXPECT_EQ(after[0].value("callback", 0), 17) << "the VF count query comes first";
   if (after.size() == 1) return; // the VF ID check refused the number
   const std::string *trusted = given(p, 't', "{trusted}"), *spoof = given(p, 's', "{spoofchk}");
   size_t next = 1;
   json answered = {{"trusted", 0}, {"spoofStatus", 0}};
   if (!trusted || !spoof) {
      const json &get = after[next++];
      EXPECT_EQ(get.value("cmd", 0), VF_GET) << "the one left out is asked first";
      if (get.at("rc") != 0) {
         EXPECT_EQ(after.size(), 2u) << "a set after a failed get";
         return;
      }
      answered = get.at("reply");
   }
   ASSERT_EQ(after.size(), next + 1) << "requests of the VF set";
   const json &set = after[next];
   EXPECT_EQ(set.value("cmd", 0), VF_SET);
   if (!trusted || !spoof) {
      EXPECT_EQ(set.at("vf"), after[1].at("vf")) << "the set names the VF asked";
   }
   auto sent = [&](const std::string *typed, const char *field) {
      return typed ? int(*typed == "true") : int(answered.at(field).get<int>() != 0);
   };
   EXPECT_EQ(set.at("trusted"), sent(trusted, "trusted"));
   EXPECT_EQ(set.at("spoofStatus"), sent(spoof, "spoofStatus"));
}

// A text as the port list prints it: a byte outside printable ASCII as
// '?', XML's five special characters escaped.
std::string listed(const std::string &text) {
   std::string ascii;
   for (unsigned char ch : text) ascii += ch >= 0x20 && ch <= 0x7e ? static_cast<char>(ch) : '?';
   return xmlEscaped(ascii);
}

// What the port list writes on standard error: each named port whose
// request failed. Its requests are `after`, one per named port in order
// (checkList holds them to that).
std::string listErrors(const StartUp &s, const std::vector<json> &after) {
   std::string err;
   size_t i = 0;
   for (const Port &p : s.ports) {
      if (p.name.empty()) continue;
      if (i < after.size() && after[i].at("rc") != 0)
         err += notAvailable(p.name);
      i++;
   }
   return err;
}

// A port list that parsed: one driver-information request per named port
// in port-table order on the port's own family, and one record per such
// port, from the answer or, after a failed request, with empty texts and
// zero numbers and exit status 1.
void checkList(const Result &r, const StartUp &s, const std::vector<json> &after,
               const std::string &before) {
   // A record with each field's value a group: a text without markup, a
   // whole number, true or false.
   static const std::regex record = [] {
      std::vector<std::string> groups;
      for (const auto &[field, type] : NIC_FIELDS)
         groups.push_back(type == "int" ? "([0-9]+)" : type == "bool" ? "(true|false)" : "([^<]*)");
      return std::regex(nicRecord(groups));
   }();
   const std::string open = before + NIC_LIST_OPEN;
   const std::string close = NIC_LIST_CLOSE + TRAILER;
   ASSERT_GE(r.out.size(), open.size() + close.size()) << r.out;
   EXPECT_EQ(r.out.substr(0, open.size()), open);
   EXPECT_EQ(r.out.substr(r.out.size() - close.size()), close);
   std::istringstream records(r.out.substr(open.size(), r.out.size() - open.size() - close.size()));
   Requests q{after};
   bool failed = false;
   for (const Port &p : s.ports) {
      if (p.name.empty()) continue;
      SCOPED_TRACE("port " + p.name);
      const json *line = q.expect(driverInfoRequest({FAMILIES[p.family], p.handle}), "port list");
      const json *reply = replyOf(line);
      if (line && !reply) {
         failed = true;
         stats.listFailures++;
      }
      std::string text;
      std::smatch m;
      ASSERT_TRUE(std::getline(records, text) && std::regex_match(text, m, record)) << text;
      EXPECT_EQ(m[1], listed(p.name));
      EXPECT_EQ(m[2], FAMILIES[p.family]);
      for (int t = 3; t <= 6; t++) {
         EXPECT_TRUE(reply || m[t].str().empty()) << "a text of a failed request: " << m[t];
         EXPECT_EQ(m[t].str().find_first_of("\"'>"), std::string::npos) << m[t];
         for (unsigned char ch : m[t].str()) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e) << m[t];
      }
      EXPECT_EQ(m[7], std::to_string(reply ? reply->at("numVfs").get<unsigned>() : 0));
      EXPECT_EQ(m[8], p.family == ZORMI ? "true" : "false");
      EXPECT_EQ(m[9], std::to_string(s.regLen[p.family]));
      EXPECT_EQ(m[10], std::to_string(reply ? reply->at("eepromLen").get<uint32_t>() : 0));
   }
   EXPECT_EQ(q.next, after.size()) << "requests after the last port";
   std::string rest;
   EXPECT_FALSE(std::getline(records, rest)) << "a record of no port: " << rest;
   EXPECT_EQ(r.status, failed ? 1 : 0);
}

// Whether the last checked case found a port for its -n.
bool lastMatched = false;

// Runs the case on both builds and checks every invariant.
void checkCase(const Invocation &c) {
   const Result r = runBoth(c);
   SCOPED_TRACE(describe(c));
   stats.runs++;
   lastMatched = false;
   stats.exit1 += r.status == 1;

   ASSERT_FALSE(r.timedOut);
   ASSERT_EQ(r.signal, 0);
   ASSERT_GE(r.out.size(), HEADER.size() + TRAILER.size()) << r.out;
   EXPECT_EQ(r.out.substr(0, HEADER.size()), HEADER);
   EXPECT_EQ(r.out.substr(r.out.size() - TRAILER.size()), TRAILER);

   std::vector<json> inits, invs, destroys;
   for (const json &line : r.trace) {
      const std::string call = line.value("call", "");
      (call == "init" ? inits : call == "invoke" ? invs : destroys).push_back(line);
   }
   ASSERT_EQ(inits.size(), 3u);
   EXPECT_EQ(destroys.size(), 3u) << "all three handles are destroyed";

   if (c.hostText) {
      stats.brokenHosts++;
      // A host that breaks a rule: every open fails, one vmksim line.
      EXPECT_EQ(r.out, HEADER + TRAILER);
      EXPECT_EQ(r.status, 1) << "no family opened";
      EXPECT_TRUE(invs.empty());
      const std::string tail = INIT_1G + INIT_10G + INIT_40G;
      ASSERT_GT(r.err.size(), tail.size()) << r.err;
      const std::string head = r.err.substr(0, r.err.size() - tail.size());
      EXPECT_EQ(r.err.substr(head.size()), tail);
      EXPECT_EQ(head.rfind("vmksim: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 1) << r.err;
      return;
   }

   // The families open in the order 1G, 10G, 40G.
   bool open[3];
   for (int f = 0; f < 3; f++) {
      EXPECT_EQ(inits[f]["family"], FAMILIES[f]);
      open[f] = inits[f]["rc"] == 0;
      stats.familiesClosed += !open[f];
   }
   const bool anyOpen = open[0] || open[1] || open[2];
   Requests q{invs};
   const StartUp s = startUp(open, q);
   ASSERT_TRUE(q.ok) << "start-up requests";
   for (int f = 0; f < 3; f++) stats.lengthFailures += open[f] && s.lengthRc[f] != 0;
   stats.moreThanTen += s.moreThanTen;
   stats.secondDiffers += s.secondDiffers;
   for (const Port &p : s.ports) stats.unnamedPorts += p.name.empty();
   countActions(c.host);

   // Standard error: the open failures, then for a command name that no
   // row matches (when a family opened) the name and the usage.
   std::string expectErr;
   const std::string *initFailed[3] = {&INIT_1G, &INIT_10G, &INIT_40G};
   for (int f = 0; f < 3; f++)
      if (!open[f]) expectErr += *initFailed[f];
   const std::string command = c.args.empty() ? "" : c.args[0];
   const Command *row = anyOpen ? commandNamed(command) : nullptr;
   if (anyOpen && !row)
      expectErr += usageAfter(c.args.empty() ? NO_COMMAND_GIVEN : unknownCommand(command));
   const std::vector<json> after(invs.begin() + static_cast<long>(q.next), invs.end());
   const bool portList = row && row->name == NIC_LIST;
   if (portList) expectErr += listErrors(s, after);
   EXPECT_EQ(r.err, expectErr);

   std::string lengthErrors;
   for (int f = 0; f < 3; f++)
      if (open[f] && s.lengthRc[f] != 0) lengthErrors += GET_FAILED;

   if (row) stats.commands[size_t(std::find(DRAWN.begin(), DRAWN.end(), row) - DRAWN.begin())]++;
   if (!row) {
      stats.noCommand++;
      // No handler ran: the envelope and any start-up error lines alone.
      EXPECT_EQ(r.out, HEADER + lengthErrors + TRAILER);
      EXPECT_TRUE(after.empty()) << after.size() << " requests after start-up";
      EXPECT_EQ(r.status, 1) << "no command ran";
      return;
   }
   const std::string name = row->name;
   const std::string blockOpen =
      HEADER + lengthErrors + "<string>" + (row->lineEnd ? "\n" : "");
   const Parsed parsed = parseWords(*row, std::vector<std::string>(c.args.begin() + 1, c.args.end()));
   if (!parsed.refusal.empty()) {
      stats.notParsed++;
      EXPECT_EQ(r.out, blockOpen + parsed.refusal + "</string>\n" + TRAILER);
      EXPECT_TRUE(after.empty()) << after.size() << " requests after words that do not parse";
      EXPECT_EQ(r.status, 1);
      return;
   }
   if (portList) {
      checkList(r, s, after, HEADER + lengthErrors);
      return;
   }

   // The port that -n names: the first named port of that name.
   const Port *port = nullptr;
   if (const std::string *nic = parsed.value('n'); nic && !nic->empty())
      for (const Port &p : s.ports)
         if (p.name == *nic) {
            port = &p;
            break;
         }
   if (!port) {
      stats.noPort++;
      EXPECT_EQ(r.out, blockOpen + NO_PORT + "</string>\n" + TRAILER);
      EXPECT_TRUE(after.empty()) << after.size() << " requests without a matching port";
      EXPECT_EQ(r.status, 1);
      return;
   }

   stats.matched++;
   lastMatched = true;
   stats.requestsAfter += !after.empty();
   EXPECT_EQ(r.out.substr(0, blockOpen.size()), blockOpen);
   const std::string close = "</string>\n" + TRAILER;
   ASSERT_GE(r.out.size(), blockOpen.size() + close.size());
   EXPECT_EQ(r.out.substr(r.out.size() - close.size()), close);
   const std::string block =
      r.out.substr(blockOpen.size(), r.out.size() - blockOpen.size() - close.size());
   EXPECT_EQ(block.find("<string>"), std::string::npos) << "a second string block";
   EXPECT_EQ(block.find("</string>"), std::string::npos) << "a second string block";
   EXPECT_EQ(block.find(NO_PORT), std::string::npos);

   // Exit status 1 exactly when the command did not do what was asked: an
   // error line or the VF ID message in its block, or a register dump of a
   // family whose register-dump length is 0.
   const uint32_t regLen = s.regLen[port->family];
   const bool failed = block.find(ERROR_PREFIX) != std::string::npos ||
                       block.find(INVALID_VF_ID) != std::string::npos ||
                       (name == REGISTER_DUMP && regLen == 0);
   EXPECT_EQ(r.status, failed ? 1 : 0);

   // Refusals before any request: a VF command on a port of another family,
   // a changing command's option that is not whole or names neither
   // privilege, an access outside the register window, an EEPROM length
   // outside 0 to 4096.
   const bool vfCommand = name == SRIOV_VF_SET || name == SRIOV_VF_GET;
   std::string refusal;
   if (vfCommand && port->family != ZORMI)
      refusal = NO_VF_PRIVILEGES;
   else if (name == SRIOV_VF_SET)
      refusal = vfSetRefusal(parsed);
   else if (name == REGISTER_WRITE)
      refusal = writeRefusal(parsed, regLen);
   else if (name == REGISTER_READ)
      refusal = readRefusal(parsed, regLen);
   else if (name == EEPROM_READ)
      refusal = eepromReadRefusal(parsed);
   if (!refusal.empty()) {
      stats.refused++;
      EXPECT_EQ(block, refusal);
      EXPECT_TRUE(after.empty()) << after.size() << " requests after a refusal";
      return;
   }
   if (name == REGISTER_WRITE) {
      EXPECT_EQ(after.size(), 1u) << "a valid write sends exactly one request";
   }
   if (name == EEPROM_READ) {
      EXPECT_EQ(after.size(), 1u) << "an EEPROM read sends exactly one request";
   }
   if (name == REGISTER_READ) {
      const int64_t count = parsed.value('c') ? decimal(*parsed.value('c')) : 0;
      const uint64_t first = static_cast<uint64_t>(hexAddress(*parsed.value('a')));
      ASSERT_EQ(after.size(), uint64_t(std::max<int64_t>(1, count))) << "registers read";
      for (size_t i = 0; i < after.size(); i++)
         EXPECT_EQ(after[i].value("address", uint64_t(0)), first + 4 * i) << "register " << i;
   }

   const Device device{FAMILIES[port->family], port->handle};
   size_t writes = 0, vfSets = 0;
   for (size_t i = 0; i < after.size(); i++) {
      const json &line = after[i];
      SCOPED_TRACE("request " + std::to_string(i) + " after start-up: " + line.dump());
      EXPECT_EQ(line["handle"], device.handle) << "request to another device than the named port";
      EXPECT_EQ(line["family"], device.family) << "request on another family's handle";
      const uint64_t cb = line.value("callback", uint64_t(0));
      const uint64_t cmd = line.value("cmd", uint64_t(99));
      if (cb == 16 && line.value("regCmd", 0) == REG_WRITE) writes++;
      if (cb == 19 && cmd == VF_SET) vfSets++;
      if (name == REGISTER_READ || name == REGISTER_DUMP) {
         EXPECT_TRUE(cb == 16 && cmd == 3 && line["regCmd"] == REG_READ);
      } else if (name == REGISTER_WRITE) {
         EXPECT_TRUE(cb == 16 && cmd == 3 && line["regCmd"] == REG_WRITE);
      } else if (name == EEPROM_READ) {
         EXPECT_TRUE(cb == 19 && cmd == 4 && line["nvmCmd"] == 11);
      } else if (name == SRIOV_VF_GET) {
         EXPECT_TRUE(i == 0 ? cb == 17 && cmd == 3 : cb == 19 && cmd == uint64_t(VF_GET));
      }
   }
   EXPECT_LE(writes, 1u);
   EXPECT_LE(vfSets, 1u);
   if (name == SRIOV_VF_SET) checkVfSet(parsed, after);
   if (name == REGISTER_DUMP) {
      const uint64_t expectCalls = port->family == ZORMI ? uint64_t(regLen) + 1 : regLen;
      EXPECT_EQ(after.size(), expectCalls) << "register-dump length " << regLen;
   }
   if (name == EEPROM_DUMP) {
      const unsigned failedRequests = checkEepromDump(device, after);
      stats.failedChunks += failedRequests;
      EXPECT_EQ(count(block, GET_FAILED), failedRequests) << "error lines of the EEPROM dump";
   }
}

// ---------------------------------------------------------------------------
// The generator.

struct Gen {
   std::mt19937_64 rng;
   std::vector<uint64_t> handles; // every device handle of the host
   std::vector<std::string> names;
   std::vector<std::string> likelyNames; // fit the name field with its NUL

   explicit Gen(uint64_t seed) : rng(seed) {}

   uint64_t below(uint64_t n) { return n == 0 ? 0 : rng() % n; }
   bool chance(unsigned percent) { return below(100) < percent; }
   template <class T> const T &pick(const std::vector<T> &v) { return v[below(v.size())]; }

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

   json device(int family) {
      json d = {{"handle", num(newHandle())}};
      if (chance(90)) {
         std::string n = vmnicName();
         d["vmnic"] = n;
         names.push_back(n);
         if (!n.empty() && n.size() <= 31) likelyNames.push_back(n);
      }
      if (chance(30)) d["bus"] = num(below(256));
      if (chance(20)) d["function"] = below(8);
      const uint64_t vfs = chance(70) ? below(9) : below(256);
      if (family == ZORMI || chance(20)) d["numVfs"] = num(vfs);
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
      case 0: {
         static const std::vector<int64_t> rcs = {1, -1, 2, 255, 256, 0x7fffffff, -0x7fffffff - 1, 3};
         const int64_t rc = pick(rcs);
         r["rc"] = rc;
         break;
      }
      case 1: r["status"] = static_cast<int64_t>(below(3)) - 1; break;
      case 2: r["answer"] = answer(cb); break;
      default: break; // no action: answered as usual
      }
      return r;
   }

   json host() {
      handles.clear();
      names.clear();
      likelyNames.clear();
      json fams = json::object();
      for (int f = 0; f < 3; f++) {
         if (chance(12)) continue;
         json fj = json::object();
         if (chance(12)) fj["open"] = false;
         else if (chance(20)) fj["open"] = true;
         if (chance(85)) fj["regdumpLen"] = num(length());
         const uint64_t n = chance(10) ? 0 : chance(55) ? 1 + below(4) : chance(70) ? 5 + below(10) : below(256);
         if (n > 0 || chance(50)) {
            fj["devices"] = json::array();
            for (uint64_t i = 0; i < n; i++) fj["devices"].push_back(device(f));
         }
         fams[FAMILIES[f]] = fj;
      }
      json h = {{"families", fams}};
      json faults = json::array();
      const uint64_t rules = chance(30) ? 0 : below(5);
      for (uint64_t i = 0; i < rules; i++) faults.push_back(rule(fams));
      // A second enumeration that differs from the first.
      if (chance(25)) {
         json r = {{"callback", 18}, {"nth", 2}};
         if (chance(50)) r["family"] = FAMILIES[below(3)];
         r["answer"] = answer(18);
         faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), r);
      }
      // A device's driver information fails after start-up named it: in
      // the command's own query, or in the port list.
      if (chance(10) && !handles.empty()) {
         const json r = {{"callback", 17}, {"handle", num(pick(handles))}, {"nth", 2}, {"rc", 1}};
         faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), r);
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
      switch (below(12)) {
      case 0: return std::string(100 + below(5000), "9af"[below(3)]);
      case 1: return "0x" + std::string(1 + below(40), 'f');
      case 2: {
         std::vector<std::string> known;
         if (host.contains("families"))
         for (auto &[f, fj] : host["families"].items())
            for (const json &d : fj.value("devices", json::array())) known.push_back(d.value("vmnic", ""));
         return known.empty() ? "vmnic0" : pick(known);
      }
      default: return pick(pool);
      }
   }

   std::string nic() {
      if (!likelyNames.empty() && chance(60)) return pick(likelyNames);
      if (!names.empty() && chance(60)) return pick(names);
      switch (below(5)) {
      case 0: return "";
      case 1: return "vmnic" + std::to_string(below(30));
      case 2: return std::string(300, 'n');
      default: return "vmnic1";
      }
   }

   Invocation command(const json &host) {
      Invocation c;
      c.host = host;
      if (chance(8)) c.argv1 = pick(std::vector<std::string>{"", "-n", "--", REGISTER_READ, "-x"});
      if (chance(3)) return c; // no command name at all
      static const std::vector<std::string> nearMisses = {
         "tarvex.register.readx", "tarvex.register.rea", "Tarvex.register.read", "tarvex.register.read ",
         "tarvex.register", "tarvex.sriovnic.vf", "tarvex.eeprom.dumps", "tarvex.register.peek", "",
         "tarvex.sriovnic.vf.get.all.the.vfs.of.the.port", "-n"};
      const Command &row = *DRAWN[below(DRAWN.size())];
      c.args.push_back(chance(88) ? row.name : pick(nearMisses));
      // A command without options mostly runs without words, else with
      // the words of a command that has some, none of which it takes.
      const Command *wordsOf = &row;
      if (row.longNames.empty() && chance(70)) return c;
      while (wordsOf->longNames.empty()) wordsOf = DRAWN[below(DRAWN.size())];
      const std::string letters = wordsOf->letters;
      // Often the options a command needs, with values it takes, so that
      // the runs reach its requests.
      if (chance(60)) {
         const std::string name = row.name;
         auto small = [&](uint64_t n) { return std::to_string(below(n)); };
         if (name == REGISTER_READ || name == REGISTER_WRITE)
            c.args.insert(c.args.end(), {"-a", formatted("%x", static_cast<unsigned>(4 * below(24)))});
         if (name == REGISTER_READ && chance(50)) c.args.insert(c.args.end(), {"-c", small(6)});
         if (name == REGISTER_WRITE) c.args.insert(c.args.end(), {"-v", formatted("%x", static_cast<unsigned>(rng()))});
         if (name == EEPROM_READ)
            c.args.insert(c.args.end(), {"-o", small(64), "-l", chance(80) ? small(40) : pick(std::vector<std::string>{"-1", "4097", "4096"})});
         if ((name == SRIOV_VF_SET || name == SRIOV_VF_GET) && chance(70)) c.args.insert(c.args.end(), {"-v", small(5)});
         if (name == SRIOV_VF_SET) {
            if (chance(70)) c.args.insert(c.args.end(), {"-t", chance(50) ? "true" : "false"});
            if (chance(70)) c.args.insert(c.args.end(), {"-s", chance(50) ? "true" : "false"});
         }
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
      {"second enumeration fails", with(urvo(3), R"([{"callback": 18, "nth": 2, "rc": 1}])"),
       {EEPROM_DUMP, "-n", "vmnic2"}, true},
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
      } else {
         c = gen.command(gen.host());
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
