// Randomized robustness runs: random command lines on random hosts with
// random fault rules, run on both builds. Every run is checked against what
// the host and its rules make the program see (derived from the host, never
// from the trace): the output envelope, standard error, the exit status, the
// start-up requests and the port and handle of every later request.
//
// TARVEX_FUZZ_SEED sets the first seed (run i uses seed + i, so one failing
// run is reproduced with TARVEX_FUZZ_SEED=<its seed> TARVEX_FUZZ_RUNS=1);
// TARVEX_FUZZ_RUNS sets the number of runs.
#include <getopt.h>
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

using namespace tarvex_test;

namespace {

// Families in the order the program opens them.
const char *const FAMILY[3] = {"urvo", "pemrax", "zormi"};
// These values index FAMILY, Model::families, the per-family arrays of StartUp and the gig texts
// in checkCase, so their order has to stay the same as in FAMILY.
enum { URVO, PEMRAX, ZORMI };

// The options text is a getopt option string. Each letter in it is followed by a colon, and two
// places rely on that: parseOptions reads optarg without a null check, and Gen::command picks a
// letter at an even index to skip the colons.
struct CommandRow {
   const char *name;
   const char *options;
};
// The position in this table is also the index into Stats::commands, and Stats::print names the
// counters in this order. A new row needs a larger counter array, a new print column and a wider
// draw in Gen::command.
const CommandRow COMMANDS[] = {
   {"tarvex.register.read", "n:a:c:"}, {"tarvex.register.write", "n:a:v:"},
   {"tarvex.eeprom.read", "n:l:o:"},   {"tarvex.register.dump", "n:"},
   {"tarvex.eeprom.dump", "n:"},       {"tarvex.sriovnic.vf.set", "n:v:t:s:"},
   {"tarvex.sriovnic.vf.get", "n:v:"},
};

// The match is exact and case-sensitive, so "tarvex.register.readx" gives null. The result points
// into COMMANDS itself, which lets checkCase turn it back into an index by subtraction.
const CommandRow *commandNamed(const std::string &name) {
   for (const CommandRow &c : COMMANDS)
      if (name == c.name) return &c;
   return nullptr;
}

// Keeps an absent member apart from one that is 0. For a rule this matters: without "handle" it
// matches calls on every handle, while "handle": 0 matches just the calls that carry handle 0.
std::optional<uint64_t> member(const json &j, const char *name) {
   if (!j.contains(name)) return std::nullopt;
   return hostNumber(j[name]);
}

// ---------------------------------------------------------------------------
// Model of the simulated platform as far as start-up and port lookup need it.

struct Device {
   // Not 0 in a valid host: a request with handle 0 addresses the family as a whole, and a host
   // that lists a device with handle 0 is one of the broken ones.
   uint64_t handle;
   std::string vmnic;
   uint32_t regdumpLen;
};

// A family can be missing from the host (not loaded) or present but closed, and start-up uses it
// only when both flags are true. Its regdumpLen answers requests on handle 0 and is the fallback
// for devices that set none of their own.
struct FamilyModel {
   bool loaded = false, open = false;
   uint32_t regdumpLen = 0;
   std::vector<Device> devices;
   // The pointer goes into devices and stays valid as long as that vector is not changed. Null
   // means that the host has no such device, which callers treat as a failing call unless a rule
   // answers it.
   const Device *find(uint64_t handle) const {
      for (const Device &d : devices)
         if (d.handle == handle) return &d;
      return nullptr;
   }
};

// An empty optional matches everything, so a rule with no members matches each modelled call. The
// seen counter makes a rule stateful: the same call can be decided differently the second time.
struct Rule {
   std::optional<int> family;
   std::optional<uint64_t> callback, cmd, handle, address, offset, vf, nth;
   // The order is used as an index into Stats::actions and has to agree with the
   // "none/rc/status/answer" columns that Stats::print writes.
   enum { NONE, RC, STATUS, ANSWER } action = NONE;
   int32_t rc = 0;
   json answer;
   uint64_t seen = 0;
};

// The part of a request that start-up determines. checkCase compares these four values, in order,
// with the trace lines of the program.
struct Call {
   int family;
   uint64_t callback, cmd, handle;
};

// The rule pointer goes into Model::rules, so it holds only while that vector is left alone. A
// nonzero rc means that a rule failed the call; a rule that refuses by status or gives an answer
// leaves rc at 0.
struct Outcome {
   int rc = 0;
   const Rule *rule = nullptr; // the deciding rule, or none: answered as usual
};

// Holds the host's families and the rules with their counters. Because decide advances the
// counters, it has to be called once for each request the program makes and in the same order; an
// extra or swapped call shifts each later "nth" decision.
struct Model {
   FamilyModel families[3];
   std::vector<Rule> rules;

   // Builds the model from a host that keeps the format's rules. Families that are not named stay
   // unloaded, and a device's own regdumpLen wins over the family's.
   explicit Model(const json &host) {
      for (int f = 0; f < 3; f++) {
         if (!host["families"].contains(FAMILY[f])) continue;
         const json &fj = host["families"][FAMILY[f]];
         FamilyModel &m = families[f];
         m.loaded = true;
         m.open = fj.value("open", true);
         m.regdumpLen = static_cast<uint32_t>(member(fj, "regdumpLen").value_or(0));
         for (const json &d : fj.value("devices", json::array()))
            m.devices.push_back({hostNumber(d["handle"]), d.value("vmnic", ""),
                                 static_cast<uint32_t>(member(d, "regdumpLen").value_or(m.regdumpLen))});
      }
      for (const json &r : host.value("faults", json::array())) {
         Rule rule;
         if (r.contains("family"))
            for (int f = 0; f < 3; f++)
               if (r["family"] == FAMILY[f]) rule.family = f;
         rule.callback = member(r, "callback");
         rule.cmd = member(r, "cmd");
         rule.handle = member(r, "handle");
         rule.address = member(r, "address");
         rule.offset = member(r, "offset");
         rule.vf = member(r, "vf");
         rule.nth = member(r, "nth");
         // The comma keeps both assignments under the one condition. A valid host gives a rule at
         // most one of rc, status and answer, so the order of these three tests does not matter.
         if (r.contains("rc")) rule.action = Rule::RC, rule.rc = static_cast<int32_t>(hostNumber(r["rc"]));
         if (r.contains("status")) rule.action = Rule::STATUS;
         if (r.contains("answer")) rule.action = Rule::ANSWER, rule.answer = r["answer"];
         rules.push_back(rule);
      }
   }

   // Every rule counts the calls its members match; the first rule that
   // matches (its nth included) decides. The calls modelled here carry no
   // address, offset or VF, so rules naming one never match them.
   Outcome decide(const Call &c) {
      Outcome o;
      // The loop goes on after a decider is found, since later rules must still count this call.
      // With two rules for callback 18, the second one at nth 2, the first call raises both
      // counters to 1, and the second call makes both match, yet the earlier rule decides.
      for (Rule &r : rules) {
         if (r.family && *r.family != c.family) continue;
         if (r.callback && *r.callback != c.callback) continue;
         if (r.cmd && *r.cmd != c.cmd) continue;
         if (r.handle && *r.handle != c.handle) continue;
         if (r.address || r.offset || r.vf) continue;
         r.seen++;
         // The counter has already been raised here, so nth counts from 1: a rule with nth 2 lets
         // its first matching call pass and decides the second one alone.
         if (r.nth && *r.nth != r.seen) continue;
         if (!o.rule) o.rule = &r;
      }
      if (o.rule && o.rule->action == Rule::RC) o.rc = o.rule->rc;
      // A matching rule without an action still takes the decision away from the rules after it.
      // Only then is it dropped, so that the caller sees a call answered as usual.
      if (o.rule && o.rule->action == Rule::NONE) o.rule = nullptr;
      return o;
   }
};

// One entry of the port table. A port whose driver information failed keeps its place with no
// name, so it can't be found by -n but still counts as a port.
struct Port {
   int family;
   uint64_t handle;
   std::optional<std::string> name; // none: unnamed, never matched
};

// The prediction that checkCase holds against the real run. The ports are ordered by family and
// then by place in the first enumeration, which decides who wins when two ports share a name.
// secondDiffers feeds the statistics and no check.
struct StartUp {
   bool open[3] = {false, false, false};
   std::vector<Call> requests; // every invoke of start-up, in order
   std::vector<Port> ports;
   uint32_t regLen[3] = {0, 0, 0};
   int lengthRc[3] = {0, 0, 0};
   bool secondDiffers = false;
};

// What start-up does on this host: enumerations, driver information, lengths.
StartUp startUp(Model &m) {
   StartUp s;
   // A family that is closed or missing takes no part in the loops below: no requests, no ports,
   // and a length and result that stay 0.
   for (int f = 0; f < 3; f++) s.open[f] = m.families[f].loaded && m.families[f].open;

   // The list outlives the first enumeration on purpose: a second one that fails leaves the
   // earlier count and handles in place. The 256 slots start at zero, so a devCount beyond the
   // real devices yields handle 0; the generator stays at 255 or below.
   struct List {
      unsigned count = 0;
      std::vector<uint64_t> handles = std::vector<uint64_t>(256, 0);
   } lists[3];
   // One device-list request into the family's own 3-kilobyte envelope.
   auto enumerate = [&](int f) {
      Call c{f, 18, 0, 0};
      s.requests.push_back(c);
      Outcome o = m.decide(c);
      // Returning before the list is touched keeps what the previous enumeration stored. If the
      // second request for three devices fails, the count is still 3 and all three ports are
      // queried by name.
      if (o.rc != 0 || (o.rule && o.rule->action == Rule::STATUS)) return;
      List &l = lists[f];
      const FamilyModel &fam = m.families[f];
      l.count = static_cast<unsigned>(fam.devices.size());
      for (size_t i = 0; i < fam.devices.size(); i++) l.handles[i] = fam.devices[i].handle;
      // An answer is laid over the host's own list. Answered devices replace handles from the
      // front, and slots past them keep the host's values.
      if (o.rule) {
         const json &a = o.rule->answer;
         if (a.contains("devices")) {
            for (size_t i = 0; i < a["devices"].size(); i++)
               l.handles[i] = hostNumber(a["devices"][i]["handle"]);
            l.count = static_cast<unsigned>(a["devices"].size());
         }
         // Applied last, so devCount wins over the number of answered devices. On a host of two
         // devices, a devCount of 9 gives count 9 with handles 2 to 8 still zero.
         if (a.contains("devCount")) l.count = static_cast<unsigned>(hostNumber(a["devCount"]));
      }
   };

   // The first pass finishes for all open families before the second one starts. That order
   // matters for rules without a family, whose counters run across families.
   unsigned first[3] = {0, 0, 0};
   std::vector<uint64_t> firstHandles[3];
   for (int f = 0; f < 3; f++) {
      if (!s.open[f]) continue;
      enumerate(f);
      first[f] = lists[f].count;
      // A family gets at most 10 ports. Of eleven devices vmnic0 to vmnic10, the last has index 10
      // and is left out.
      for (unsigned i = 0; i < std::min(first[f], 10u); i++) firstHandles[f].push_back(lists[f].handles[i]);
   }

   // What each family's 500-byte envelope holds: a request that fails or is
   // refused by status leaves it as it was.
   uint32_t envRegLen[3] = {0, 0, 0};
   std::vector<std::optional<std::string>> names[3];
   for (int f = 0; f < 3; f++) {
      if (!s.open[f]) continue;
      enumerate(f);
      // The number of name queries is bounded by both enumerations. If the first finds 3 devices
      // and the second 1, n is 1: ports 1 and 2 exist but stay unnamed, so "-n vmnic1" finds
      // nothing. If the second reports 9 after a first of 2, n stays 2.
      const unsigned n = std::min({first[f], lists[f].count, 10u});
      s.secondDiffers = s.secondDiffers || lists[f].count != first[f];
      names[f].assign(firstHandles[f].size(), std::nullopt);
      for (unsigned i = 0; i < n; i++) {
         // The handle comes from the first enumeration even when the second one listed other
         // devices; the second contributes its count alone.
         const uint64_t h = firstHandles[f][i];
         Call c{f, 17, 3, h};
         s.requests.push_back(c);
         Outcome o = m.decide(c);
         // Handle 0 has no device of its own. It is still answered, with an empty name and the
         // family's length, unless a rule says otherwise.
         const Device *dev = h != 0 ? m.families[f].find(h) : nullptr;
         if (o.rc != 0) continue;
         // A refusal by status leaves the envelope as the previous answer of
         // this family left it; that name is already borne by an earlier
         // port of the family (or is invalid), so this port is never the
         // first match: model it as unnamed.
         if (o.rule && o.rule->action == Rule::STATUS) continue;
         // This applies only without a rule. An answer rule makes the call succeed even for a
         // handle the host does not know, and the name then comes from the answer or stays empty.
         if (!o.rule && h != 0 && !dev) continue; // unknown handle: the call fails
         std::string name = dev ? dev->vmnic : "";
         // Remembers the length in the last answer that reached this family's envelope. It is
         // needed further down, where a refused length query reads it back.
         envRegLen[f] = dev ? dev->regdumpLen : m.families[f].regdumpLen;
         if (o.rule) {
            const json &a = o.rule->answer;
            if (a.contains("vmnic")) name = a["vmnic"].get<std::string>();
            if (a.contains("regdumpLen")) envRegLen[f] = static_cast<uint32_t>(hostNumber(a["regdumpLen"]));
         }
         // Names longer than 9 characters do not fit the table: unnamed.
         if (!name.empty() && name.size() <= 9) names[f][i] = name;
      }
   }
   // Flattened in the order 1G, 10G, 40G. checkCase takes the first match, so a vmnic1 in both
   // urvo and zormi means the urvo port.
   for (int f = 0; f < 3; f++)
      for (size_t i = 0; i < firstHandles[f].size(); i++)
         s.ports.push_back({f, firstHandles[f][i], names[f][i]});

   // The length queries come after the name queries of all families and carry handle 0, so a rule
   // on handle 0 can hit them without touching the named devices.
   for (int f = 0; f < 3; f++) {
      if (!s.open[f]) continue;
      Call c{f, 17, 3, 0};
      s.requests.push_back(c);
      Outcome o = m.decide(c);
      s.lengthRc[f] = o.rc;
      if (o.rc != 0) continue;
      // A refusal by status is no failure: rc is 0 and the envelope still holds the previous
      // answer. The length is then that of the last device queried, or 0 if none was answered.
      if (o.rule && o.rule->action == Rule::STATUS) {
         s.regLen[f] = envRegLen[f];
      } else {
         s.regLen[f] = m.families[f].regdumpLen;
         if (o.rule && o.rule->answer.contains("regdumpLen"))
            s.regLen[f] = static_cast<uint32_t>(hostNumber(o.rule->answer["regdumpLen"]));
      }
   }
   return s;
}

// The option parser as the program's C library runs it: the last value of
// each option letter and the diagnostics it writes.
struct Parsed {
   // Holds the last -n given. It is empty when -n is absent, which differs from an -n with empty
   // text, though checkCase finds no port in either case.
   std::optional<std::string> nic;
   std::map<char, std::string> last;
   std::string diagnostics;
   // Null means that the option was not given; an option given with empty text returns a pointer
   // to an empty string. The refusal functions depend on the difference.
   const std::string *value(char letter) const {
      auto it = last.find(letter);
      return it == last.end() ? nullptr : &it->second;
   }
};

// Runs the real getopt in this process over the same words the program gets, and so inherits its
// handling of attached arguments, "--" and reordering. It changes getopt's global state, so it
// must not run on two threads at once.
Parsed parseOptions(const std::string &command, const char *optstring,
                    const std::vector<std::string> &options) {
   Parsed p;
   // getopt wants writable char pointers and may reorder them, so it works on copies. The command
   // stands first because getopt skips argv[0] and names it at the start of its messages. copies
   // must not grow once the pointers are taken.
   std::vector<std::string> copies = {command};
   copies.insert(copies.end(), options.begin(), options.end());
   std::vector<char *> argv;
   for (std::string &s : copies) argv.push_back(s.data());
   argv.push_back(nullptr);
   // Silences getopt's own messages, which would land in the test's standard error. The loop
   // builds the same text from optopt instead.
   opterr = 0;
   optind = 0; // full reset of the GNU parser
   const std::string letters = optstring;
   for (int c; (c = getopt(static_cast<int>(copies.size()), argv.data(), optstring)) != -1;) {
      if (c == 'n') p.nic = optarg;
      // Each letter in the option strings takes an argument, so optarg is set here. A repeated
      // option overwrites the earlier value.
      if (c != '?') {
         p.last[static_cast<char>(c)] = optarg;
         continue;
      }
      const char o = static_cast<char>(optopt);
      // getopt returns '?' for a missing argument as well as for an unknown letter, and the option
      // string tells them apart. With "n:a:c:", a final "-a" requires an argument while "-q" is
      // invalid. The colon is ruled out by hand because it occurs in the string without being an
      // option.
      const bool known = o != ':' && letters.find(o) != std::string::npos;
      p.diagnostics += command + (known ? ": option requires an argument -- '"
                                        : ": invalid option -- '") + o + "'\n";
   }
   opterr = 1;
   optind = 0;
   return p;
}

// The changing commands take only whole numbers and exact yes/no texts.
// White space as the C library's isspace knows it.
const std::string BLANKS = "[ \\t\\n\\v\\f\\r]*";

// One hexadecimal number from -0x80000000 to 0xffffffff, nothing after it.
bool wholeHex(const std::string &text) {
   // The match results point into text, so text has to outlive them. "0x" alone does not match:
   // the prefix needs a digit after it, and without the prefix the x is left over.
   std::smatch m;
   if (!std::regex_match(text, m, std::regex(BLANKS + "([+-]?)(?:0[xX])?([0-9a-fA-F]+)")))
      return false;
   // Strips leading zeros so that the length test below measures the value and not the padding:
   // "000000000001" becomes "1". For a text of zeros alone find_first_not_of returns npos, which
   // min turns into the full length, leaving an empty string that counts as 0.
   const std::string digits = m[2].str().substr(std::min(m[2].str().find_first_not_of('0'), m[2].str().size()));
   // More than 8 significant digits can't fit in 32 bits. Leaving here also keeps stoull from
   // throwing on very long input.
   if (digits.size() > 8) return false;
   const uint64_t v = digits.empty() ? 0 : std::stoull(digits, nullptr, 16);
   // The two signs have different limits: "-80000000" and "ffffffff" pass, "-80000001" does not,
   // and "100000000" has already failed on its nine digits.
   return m[1] == "-" ? v <= 0x80000000u : v <= 0xffffffffu;
}

// Checks the form and not the range: "4294967296" and " 12" pass, while "0x10", "12abc" and the
// empty string do not.
bool wholeDecimal(const std::string &text) {
   return std::regex_match(text, std::regex(BLANKS + "[+-]?[0-9]+"));
}

// The message of the first option of a VF set that is refused, or "".
std::string vfSetRefusal(const Parsed &p) {
   // A missing -v is accepted here. The tests run in the order v, t, s, and the first that fails
   // picks the message, so several bad options still give one line.
   if (const std::string *v = p.value('v'); v && !wholeDecimal(*v))
      return "ERROR: VF ID specified is not valid\n";
   // Accepts an absent option and the unfilled placeholder text as well as the two exact words;
   // "TRUE" is refused because the comparison is case-sensitive.
   auto yesNo = [](const std::string *t, const char *placeholder) {
      return !t || *t == placeholder || *t == "true" || *t == "false";
   };
   if (!yesNo(p.value('t'), "{trusted}")) return "ERROR: Trusted mode specified is not true or false\n";
   if (!yesNo(p.value('s'), "{spoofchk}")) return "ERROR: Spoof check specified is not true or false\n";
   return "";
}

// The message of a register write that sends nothing, or "".
std::string writeRefusal(const Parsed &p) {
   // Both presence tests come before both format tests. A bad address without a value is therefore
   // reported as "Value not specified", not as an invalid address.
   if (!p.value('a')) return "ERROR: Address not specified\n";
   if (!p.value('v')) return "ERROR: Value not specified\n";
   if (!wholeHex(*p.value('a'))) return "ERROR: Address specified is not valid\n";
   if (!wholeHex(*p.value('v'))) return "ERROR: Value specified is not valid\n";
   return "";
}

// ---------------------------------------------------------------------------
// One case: a host (or raw host text that breaks a rule) and a command line.

struct Case {
   json host = nullptr; // null: the built-in default host
   std::optional<std::string> hostText;
   std::string argv1 = "tarvex";
   // The first word is the command name and the rest are its options. The list can be empty, which
   // means no command at all.
   std::vector<std::string> args;
};

// Used as trace text on failure. Words are cut at 200 characters and hosts at 4000, since the
// generator makes arguments of up to 5099 characters and hosts with hundreds of devices. The seed,
// not this text, is what reproduces a long case.
std::string describe(const Case &c) {
   std::ostringstream s;
   s << "argv1: [" << c.argv1 << "]\nargs:";
   for (const std::string &a : c.args) s << " [" << (a.size() > 200 ? a.substr(0, 200) + "..." : a) << "]";
   const std::string host = c.hostText ? *c.hostText : c.host.is_null() ? "(built in)" : c.host.dump();
   s << "\nhost: " << (host.size() > 4000 ? host.substr(0, 4000) + "..." : host);
   return s.str();
}

// A trace line can carry a null family, on which get<std::string> would throw; this gives the
// failure message a printable name instead.
std::string familyOf(const json &line) {
   return line["family"].is_null() ? "(unopened)" : line["family"].get<std::string>();
}

// What the runs drew, printed after the randomized test.
struct Stats {
   // Counters kept across runs, which show whether the generator still reaches the paths it is
   // meant for. They are printed and not checked. The printf below uses %u throughout, so new
   // fields should be unsigned too and keep their place in the argument list.
   unsigned runs = 0, brokenHosts = 0, familiesClosed = 0, moreThanTen = 0, matched = 0,
            noPort = 0, noCommand = 0, diagnostics = 0, secondDiffers = 0, unnamedPorts = 0,
            lengthFailures = 0, requestsAfter = 0, exit255 = 0, refused = 0;
   unsigned actions[4] = {0, 0, 0, 0};
   unsigned commands[7] = {};
   void print() const {
      printf("runs %u: broken hosts %u, closed or missing families %u, families over 10 devices %u,\n"
             "  differing second enumerations %u, unnamed ports %u, failed length queries %u,\n"
             "  rules none/rc/status/answer %u/%u/%u/%u, runs with option diagnostics %u,\n"
             "  no command %u, no matching port %u, matched port %u (with requests %u, refused %u),\n"
             "  exit 255 %u\n"
             "  commands read/write/eeprom.read/dump/eeprom.dump/vf.set/vf.get %u/%u/%u/%u/%u/%u/%u\n",
             runs, brokenHosts, familiesClosed, moreThanTen, secondDiffers, unnamedPorts,
             lengthFailures, actions[0], actions[1], actions[2], actions[3], diagnostics, noCommand,
             noPort, matched, requestsAfter, refused, exit255, commands[0], commands[1], commands[2],
             commands[3], commands[4], commands[5], commands[6]);
   }
} stats;

// Whether the last checked case found a port for its -n.
bool lastMatched = false;

// Runs the case on both builds and checks every invariant.
void checkCase(const Case &c) {
   Invocation inv;
   inv.host = c.host;
   inv.hostText = c.hostText;
   inv.argv1 = c.argv1;
   inv.args = c.args;
   const Result r = runBoth(inv);
   SCOPED_TRACE(describe(c));
   stats.runs++;
   // Cleared before the first assertion, so a case that returns early counts as not matched.
   lastMatched = false;
   stats.exit255 += r.status == 255;

   ASSERT_FALSE(r.timedOut);
   ASSERT_EQ(r.signal, 0);
   // Has to be an assertion that stops: with shorter output the subtraction two lines down would
   // wrap around and substr would throw.
   ASSERT_GE(r.out.size(), HEADER.size() + TRAILER.size()) << r.out;
   EXPECT_EQ(r.out.substr(0, HEADER.size()), HEADER);
   EXPECT_EQ(r.out.substr(r.out.size() - TRAILER.size()), TRAILER);

   // Splits the trace by kind while keeping the order inside each kind. A line that is neither
   // init nor invoke lands among the destroys, so an unexpected kind shows up as a wrong count
   // there.
   std::vector<json> inits, invs, destroys;
   for (const json &line : calls(r)) {
      const std::string call = line.value("call", "");
      (call == "init" ? inits : call == "invoke" ? invs : destroys).push_back(line);
   }
   EXPECT_EQ(destroys.size(), 3u) << "all three handles are destroyed";
   EXPECT_EQ(inits.size(), 3u);

   // Broken hosts are finished here, before a Model is built: their text may not even parse, and
   // the expected result is the same for all of them.
   if (c.hostText) {
      stats.brokenHosts++;
      // A host that breaks a rule: every open fails, one vmksim line.
      EXPECT_EQ(r.out, HEADER + TRAILER);
      EXPECT_EQ(r.status, 255);
      EXPECT_TRUE(invs.empty());
      const std::string tail = "Initialization failed for 1 Gig\nInitialization failed for 10 Gig\n"
                               "Initialization failed for 40 Gig\n";
      // Strictly greater, because the simulator's own line must come before the three fixed ones.
      // It also keeps the subtraction below from wrapping.
      ASSERT_GT(r.err.size(), tail.size()) << r.err;
      const std::string head = r.err.substr(0, r.err.size() - tail.size());
      EXPECT_EQ(r.err.substr(head.size()), tail);
      EXPECT_EQ(head.rfind("vmksim: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 1) << r.err;
      return;
   }

   Model model(c.host.is_null() ? defaultHost() : c.host);
   // Replays start-up and leaves the rule counters where the program's counters stand after it.
   // The later decide call for the EEPROM dump depends on that, so nothing may ask the model in
   // between.
   const StartUp s = startUp(model);
   const bool anyOpen = s.open[0] || s.open[1] || s.open[2];
   for (int f = 0; f < 3; f++) {
      stats.familiesClosed += !s.open[f];
      stats.moreThanTen += model.families[f].devices.size() > 10;
      stats.lengthFailures += s.open[f] && s.lengthRc[f] != 0;
   }
   stats.secondDiffers += s.secondDiffers;
   for (const Port &p : s.ports) stats.unnamedPorts += !p.name;
   for (const Rule &rule : model.rules) stats.actions[rule.action]++;
   // The count of init lines was checked without stopping, so the loop is bounded by what is
   // really there.
   for (size_t f = 0; f < 3 && f < inits.size(); f++) {
      EXPECT_EQ(inits[f]["family"], FAMILY[f]);
      EXPECT_EQ(inits[f]["rc"] == 0, s.open[f]) << inits[f];
   }

   // Standard error: the open failures, then the option parser's lines.
   std::string expectErr;
   const char *gig[3] = {"1", "10", "40"};
   for (int f = 0; f < 3; f++)
      if (!s.open[f]) expectErr += std::string("Initialization failed for ") + gig[f] + " Gig\n";
   const std::string command = c.args.empty() ? "" : c.args[0];
   // With no open family no handler runs and no options are parsed, so no parser messages are
   // expected even for a valid command. A non-null row also implies that args is not empty, which
   // the iterator arithmetic below needs.
   const CommandRow *row = anyOpen ? commandNamed(command) : nullptr;
   Parsed parsed;
   if (row)
      parsed = parseOptions(command, row->options,
                            std::vector<std::string>(c.args.begin() + 1, c.args.end()));
   expectErr += parsed.diagnostics;
   stats.diagnostics += !parsed.diagnostics.empty();
   // Compared as a whole, so an additional line fails the run as surely as a missing one.
   EXPECT_EQ(r.err, expectErr);

   // Start-up requests, in order.
   ASSERT_GE(invs.size(), s.requests.size()) << "fewer requests than start-up makes";
   for (size_t i = 0; i < s.requests.size(); i++) {
      const Call &e = s.requests[i];
      const json &got = invs[i];
      EXPECT_EQ(got["family"], FAMILY[e.family]) << "start-up request " << i << ": " << got;
      EXPECT_EQ(got["callback"], e.callback) << "start-up request " << i << ": " << got;
      EXPECT_EQ(got["cmd"], e.cmd) << "start-up request " << i << ": " << got;
      EXPECT_EQ(got["handle"], e.handle) << "start-up request " << i << ": " << got;
   }
   // What remains after the predicted start-up requests belongs to the command. The assertion
   // above ensures that the start iterator is not past the end.
   const std::vector<json> after(invs.begin() + static_cast<long>(s.requests.size()), invs.end());

   // These lines go to standard output, ahead of the command's string block, one for each open
   // family whose length query failed.
   std::string lengthErrors;
   for (int f = 0; f < 3; f++)
      if (s.open[f] && s.lengthRc[f] != 0) lengthErrors += "ERROR: Unable to get parameter from kernel\n";

   // The port that -n names: the first named port of that name.
   const Port *port = nullptr;
   // An empty -n names no port, even when a device has an empty name; such ports are unnamed in
   // the table anyway.
   if (row && parsed.nic && !parsed.nic->empty())
      for (const Port &p : s.ports)
         if (p.name && *p.name == *parsed.nic) {
            port = &p;
            break;
         }

   // Exit status: the 1G length query's result, or after an EEPROM dump of
   // a urvo port that dump's length query's result; 255 without the 1G family.
   int expectStatus = 255;
   if (s.open[URVO]) {
      // An exit status keeps the low 8 bits of the result: -2 is seen as 254 and 256 as 0.
      expectStatus = s.lengthRc[URVO] & 0xff;
      if (row && port && port->family == URVO && std::string(row->name) == "tarvex.eeprom.dump") {
         // The dump repeats the driver information query on the port, and this call advances the
         // counters just as the program's request does. For a rule on handle 0x101 with nth 2 and
         // rc 7, start-up made the first matching query, this is the second, and the expected
         // status is 7.
         const Outcome o = model.decide({URVO, 17, 3, port->handle});
         const bool known = port->handle == 0 || model.families[URVO].find(port->handle);
         // When a rule decides, its rc counts, which is 0 for a status or an answer. Without a
         // rule, a handle the host does not know fails with 1, which can happen when an
         // enumeration was answered with made-up handles.
         expectStatus = (o.rule ? o.rc : known ? 0 : 1) & 0xff;
      }
   }
   EXPECT_EQ(r.status, expectStatus);

   if (row) stats.commands[row - COMMANDS]++;
   if (!row) {
      stats.noCommand++;
      // No handler ran: the envelope and any start-up error lines alone.
      EXPECT_EQ(r.out, HEADER + lengthErrors + TRAILER);
      EXPECT_TRUE(after.empty()) << after.size() << " requests after start-up";
      return;
   }
   const std::string name = row->name;
   // These two commands begin their block with a line break, before an error message as well, so
   // it belongs to the expected opening and not to the block text.
   const bool lineEnd = name == "tarvex.register.write" || name == "tarvex.eeprom.read";
   const std::string open = HEADER + lengthErrors + "<string>" + (lineEnd ? "\n" : "");
   if (!port) {
      stats.noPort++;
      EXPECT_EQ(r.out, open + "ERROR: Vmnic specified doesn't exist\n</string>\n" + TRAILER);
      EXPECT_TRUE(after.empty()) << after.size() << " requests without a matching port";
      return;
   }

   stats.matched++;
   lastMatched = true;
   stats.requestsAfter += !after.empty();
   EXPECT_EQ(r.out.substr(0, open.size()), open);
   const std::string close = "</string>\n" + TRAILER;
   // Ensures that opening and closing do not overlap, since the length computed below would
   // otherwise wrap around.
   ASSERT_GE(r.out.size(), open.size() + close.size());
   EXPECT_EQ(r.out.substr(r.out.size() - close.size()), close);
   const std::string block = r.out.substr(open.size(), r.out.size() - open.size() - close.size());
   EXPECT_EQ(block.find("<string>"), std::string::npos) << "a second string block";
   EXPECT_EQ(block.find("</string>"), std::string::npos) << "a second string block";
   EXPECT_EQ(block.find("Vmnic specified doesn't exist"), std::string::npos);

   // Refusals before any request: a VF command on a port of another family,
   // a changing command's option that is not whole.
   const bool vfCommand = name.rfind("tarvex.sriovnic.vf.", 0) == 0;
   std::string refusal;
   // The family is tested before the options, so a VF set with a bad -v on a urvo port is refused
   // for the port and not for the VF number.
   if (vfCommand && port->family != ZORMI)
      refusal = "ERROR: Vmnic specified does not support VF privileges\n";
   else if (name == "tarvex.sriovnic.vf.set")
      refusal = vfSetRefusal(parsed);
   else if (name == "tarvex.register.write")
      refusal = writeRefusal(parsed);
   if (!refusal.empty()) {
      stats.refused++;
      EXPECT_EQ(block, refusal);
      EXPECT_TRUE(after.empty()) << after.size() << " requests after a refusal";
      return;
   }
   if (name == "tarvex.register.write") {
      EXPECT_EQ(after.size(), 1u) << "a valid write sends exactly one request";
   }

   const json expectFamily = FAMILY[port->family];
   size_t writes = 0, vfSets = 0;
   for (size_t i = 0; i < after.size(); i++) {
      const json &q = after[i];
      SCOPED_TRACE("request " + std::to_string(i) + " after start-up: " + q.dump());
      EXPECT_EQ(q["handle"], port->handle) << "request to another device than the named port";
      EXPECT_EQ(q["family"], expectFamily) << "request on the family handle " << familyOf(q);
      // The defaults make incomplete trace lines fail: callback 0 and command 99 satisfy none of
      // the checks below.
      const uint64_t cb = q.value("callback", uint64_t(0));
      const uint64_t cmd = q.value("cmd", uint64_t(99));
      if (cb == 16 && q.value("regCmd", 0) == 10) writes++;
      if (cb == 19 && cmd == 5) vfSets++;
      if (name == "tarvex.register.read" || name == "tarvex.register.dump") {
         EXPECT_TRUE(cb == 16 && cmd == 3 && q["regCmd"] == 9);
      } else if (name == "tarvex.register.write") {
         EXPECT_TRUE(cb == 16 && cmd == 3 && q["regCmd"] == 10);
      } else if (name == "tarvex.eeprom.read") {
         EXPECT_TRUE(cb == 19 && cmd == 4 && q["nvmCmd"] == 11);
      } else if (name == "tarvex.eeprom.dump") {
         // An EEPROM dump starts with one driver information query (callback 17), and each request
         // after it is a read. The VF commands below follow the same pattern, with their own
         // command number in place of the read.
         EXPECT_TRUE(i == 0 ? cb == 17 && cmd == 3 : cb == 19 && cmd == 4 && q["nvmCmd"] == 11);
      } else {
         const uint64_t vfCmd = name == "tarvex.sriovnic.vf.set" ? 5 : 6;
         EXPECT_TRUE(i == 0 ? cb == 17 && cmd == 3 : cb == 19 && cmd == vfCmd);
      }
   }
   // Counted for every command, so a read that strayed into writing is caught by the checks above
   // and a repeated change by these limits.
   EXPECT_LE(writes, 1u);
   EXPECT_LE(vfSets, 1u);
   if (name == "tarvex.register.dump") {
      const uint32_t len = s.regLen[port->family];
      // A zormi dump makes one request more than its length, the other families exactly as many:
      // length 4 gives 5 on zormi, and length 16 gives 16 on urvo. A failed length query leaves
      // length 0, hence one request on zormi and none elsewhere. The sum is taken in 64 bits so
      // that it can't wrap.
      const uint64_t expectCalls = port->family == ZORMI ? uint64_t(len) + 1
                                   : len == 0            ? 0
                                                         : len;
      EXPECT_EQ(after.size(), expectCalls) << "register-dump length " << len;
   }
}

// ---------------------------------------------------------------------------
// The generator.

struct Gen {
   // The single source of randomness, so a seed fixes the whole case. Adding, removing or
   // reordering a draw changes what existing seeds produce.
   std::mt19937_64 rng;
   std::vector<uint64_t> handles; // every device handle of the host
   std::vector<std::string> names;
   std::vector<std::string> likelyNames; // fit the table, among a family's first ten

   explicit Gen(uint64_t seed) : rng(seed) {}

   // The zero test avoids a division by zero. It does not make pick usable on an empty vector, so
   // callers test for emptiness first.
   uint64_t below(uint64_t n) { return n == 0 ? 0 : rng() % n; }
   bool chance(unsigned percent) { return below(100) < percent; }
   template <class T> const T &pick(const std::vector<T> &v) { return v[below(v.size())]; }

   // Writes about one number in three as a hex string, with either prefix case, and the rest as
   // plain JSON numbers: 256 can appear as 256, "0x100" or "0X100". Readers therefore have to go
   // through hostNumber.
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

   // Favours lengths on both sides of 16 and 4096, where off-by-one errors in chunking would show,
   // and mixes in small and, rarely, arbitrary ones up to 65536.
   uint64_t length() {
      static const std::vector<uint64_t> common = {0, 1, 4, 15, 16, 17, 64, 100, 256, 4095, 4096, 4097, 6000, 8192};
      if (chance(2)) return below(65537);
      if (chance(20)) return below(300);
      return pick(common);
   }

   // Draws until the handle is nonzero and new to this host. The ranges include handles with the
   // top bit set and handles that differ in the upper half alone, which would be confused if cut
   // to 32 bits. The first range has just 64 values; the wider ones let the loop end on large
   // hosts.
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

   // Mixes usable names with empty ones and ones too long for the table. The default draws from 14
   // names, so larger hosts get duplicates and exercise the first-match rule.
   std::string vmnicName() {
      switch (below(10)) {
      case 0: return "";
      case 1: return "vmnic" + std::to_string(1000 + below(9000)); // exactly 9
      case 2: return "vmnic" + std::to_string(10000 + below(90000)) + std::string(below(22), 'x'); // 10 to 31
      case 3: return std::string(1 + below(9), "abcXYZ_<&>\" ."[below(13)]);
      default: return "vmnic" + std::to_string(below(14)); // duplicates likely
      }
   }

   json device(int family, uint64_t index) {
      json d = {{"handle", num(newHandle())}};
      if (chance(90)) {
         std::string n = vmnicName();
         d["vmnic"] = n;
         names.push_back(n);
         // The same conditions under which startUp gives a port a name. A fault rule can still
         // take the name away, hence likely and not certain.
         if (index < 10 && !n.empty() && n.size() <= 9) likelyNames.push_back(n);
      }
      if (chance(30)) d["bus"] = num(below(256));
      if (chance(20)) d["function"] = below(8);
      const uint64_t vfs = chance(70) ? below(9) : below(256);
      if (family == ZORMI || chance(20)) d["numVfs"] = num(vfs);
      if (chance(60)) d["eepromLen"] = num(length());
      if (chance(15)) d["regdumpLen"] = num(length());
      if (chance(15)) d["registers"] = {{"0", num(rng() & 0xffffffffu)}, {"0x10", rng() & 0xffffffffu}};
      // The contents need an eepromLen of at least 2, and the vfs entry below needs a numVfs above
      // 0. Both tests keep the host valid, so that checkCase may expect its families to open.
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
            // Mostly around the limit of 10 ports, sometimes up to 255, which still fits the 256
            // handle slots in startUp.
            const uint64_t k = chance(70) ? below(12) : below(256);
            for (uint64_t i = 0; i < k; i++) {
               // Mixes handles of real devices with 0 and with random ones, so that driver
               // information is also requested for devices the host does not have.
               uint64_t h = !handles.empty() && chance(60) ? pick(handles) : chance(10) ? 0 : rng();
               list.push_back({{"handle", num(h)}});
            }
            a["devices"] = list;
         }
         // Drawn independently of the device list, so the count can be smaller or larger than the
         // number of handles given.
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
      // Nearly always one of 16 to 19, the callbacks the commands and start-up use. The rest can
      // be a callback no request carries, and such a rule must have no effect.
      if (chance(80)) r["callback"] = num(chance(95) ? 16 + below(4) : below(30));
      if (chance(15)) r["cmd"] = num(below(8));
      if (chance(25)) r["handle"] = num(!handles.empty() && chance(85) ? pick(handles) : 0);
      int64_t cb = r.contains("callback") ? static_cast<int64_t>(hostNumber(r["callback"])) : -1;
      // At most one of address, offset and vf is set. The comma also records the callback that
      // member belongs to, so that answer() below returns the empty object these callbacks take.
      if (chance(10)) r["address"] = num(below(4) * 4), cb = 16;
      else if (chance(8)) r["offset"] = num(below(3) * 4096), cb = 19;
      else if (chance(8)) r["vf"] = num(below(5)), cb = 19;
      if (chance(30)) r["nth"] = num(1 + below(4));
      switch (below(4)) {
      case 0: {
         // Includes values whose low byte differs from the number itself: 256 must exit with 0 and
         // -1 with 255. The last but one is the smallest 32-bit integer, written as a subtraction
         // because its positive counterpart does not fit.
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

   // Clears the remembered handles and names first, then fills them while building devices. It has
   // to run before rule() and command(), which draw from them.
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
         // One host in ten or so has no devices in a family; otherwise mostly 1 to 4, then 5 to 14
         // to straddle the limit of 10, and occasionally up to 255.
         const uint64_t n = chance(10) ? 0 : chance(55) ? 1 + below(4) : chance(70) ? 5 + below(10) : below(256);
         if (n > 0 || chance(50)) {
            fj["devices"] = json::array();
            for (uint64_t i = 0; i < n; i++) fj["devices"].push_back(device(f, i));
         }
         fams[FAMILY[f]] = fj;
      }
      json h = {{"families", fams}};
      json faults = json::array();
      const uint64_t rules = chance(30) ? 0 : below(5);
      for (uint64_t i = 0; i < rules; i++) faults.push_back(rule(fams));
      // A second enumeration that differs from the first.
      if (chance(25)) {
         // Without a family the counter runs across all families, so with several open ones the
         // rule hits the second family's first enumeration. With one open family, or with the
         // family named, it hits that family's second enumeration.
         json r = {{"callback", 18}, {"nth", 2}};
         if (chance(50)) r["family"] = FAMILY[below(3)];
         r["answer"] = answer(18);
         // Inserted at a random place, so another rule for callback 18 may come first and decide
         // in its stead.
         faults.insert(faults.begin() + static_cast<long>(below(faults.size() + 1)), r);
      }
      if (!faults.empty() || chance(20)) h["faults"] = faults;
      return h;
   }

   // A host text that breaks one rule on purpose.
   std::string brokenHost() {
      json h = host();
      switch (below(9)) {
      // The cut leaves between one character and all but the last, so the outer object is never
      // closed and the text can't parse.
      case 0: return h.dump().substr(0, 1 + below(h.dump().size() - 1)); // cut short
      case 1: h["extra"] = 1; break;
      case 2: h["families"]["urvo"] = {{"devices", {{{"handle", 0}}}}}; break;
      // Two devices with the same handle, once as a number and once as a hex string: duplicates
      // are judged by value, not by spelling.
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
      // Two of twelve draws are very long or wide numbers, one is the name of a device, and the
      // rest come from the pool, which holds limits of 32-bit numbers, placeholders, near-numbers
      // and words that look like options.
      switch (below(12)) {
      case 0: return std::string(100 + below(5000), "9af"[below(3)]);
      case 1: return "0x" + std::string(1 + below(40), 'f');
      case 2: {
         std::vector<std::string> known;
         // The host is an empty object when the case will run on broken host text; the fallback
         // below is then used.
         if (host.contains("families"))
         for (auto &[f, fj] : host["families"].items())
            for (const json &d : fj.value("devices", json::array())) known.push_back(d.value("vmnic", ""));
         return known.empty() ? "vmnic0" : pick(known);
      }
      default: return pick(pool);
      }
   }

   // Weighted towards names that can match. Without that, far more runs would end at the
   // unknown-port message and not reach the commands' own requests.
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

   Case command(const json &host) {
      Case c;
      c.host = host;
      // checkCase passes argv1 on but takes no account of it in its expectations, so even a text
      // that looks like an option or a command must not change the outcome.
      if (chance(8)) c.argv1 = pick(std::vector<std::string>{"", "-n", "--", "tarvex.register.read", "-x"});
      if (chance(3)) return c; // no command name at all
      static const std::vector<std::string> nearMisses = {
         "tarvex.register.readx", "tarvex.register.rea", "Tarvex.register.read", "tarvex.register.read ",
         "tarvex.register", "tarvex.sriovnic.vf", "tarvex.eeprom.dumps", "tarvex.register.peek", "",
         "tarvex.sriovnic.vf.get.all.the.vfs.of.the.port", "-n"};
      // The options come from this row even when a near-miss name is sent, so such a command line
      // looks plausible apart from its name.
      const CommandRow &row = COMMANDS[below(7)];
      c.args.push_back(chance(88) ? row.name : pick(nearMisses));
      const std::string letters = row.options;
      const uint64_t count = below(9);
      bool gaveName = false;
      // The last round adds -n if it is still missing, so a line without a name comes mainly from
      // count 0, which gets one more round 80 times in 100, or from the early break below. An -n
      // that follows "--" is present but not parsed.
      for (uint64_t i = 0; i < count || (!gaveName && chance(80)); i++) {
         const uint64_t kind = below(20);
         if (kind < 5 || (!gaveName && i + 1 >= count)) {
            gaveName = true;
            std::string n = nic();
            if (chance(15)) c.args.push_back("-n" + n);
            else c.args.insert(c.args.end(), {"-n", n});
         } else if (kind < 13) {
            // A known letter of this command, or of another one.
            const char opt = chance(75) && letters.size() > 2 ? letters[2 * below(letters.size() / 2)]
                                                               : "avlotscx"[below(8)];
            c.args.insert(c.args.end(), {std::string("-") + opt, text(host)});
         } else if (kind < 15) {
            c.args.push_back(std::string("-") + "qZ?:1-W"[below(7)]);
         } else if (kind < 17) {
            c.args.push_back(text(host)); // no option: ignored
         } else if (kind < 18) {
            // Ends option parsing, so what follows is ignored, a later -n included.
            c.args.push_back("--");
         } else {
            // If more words follow, the next one is swallowed as the argument, even when it looks
            // like an option. Stopping half the time leaves the letter at the end, where the
            // argument is really missing.
            c.args.push_back(std::string("-") + letters[2 * below(letters.size() / 2)]); // may lack its argument
            if (chance(50)) break;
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
      // A length of 16 on urvo makes a full register dump exactly 16 requests.
      return json{{"urvo", {{"regdumpLen", 16}, {"devices", list}}}};
   };
   auto with = [](json families, const char *faults) {
      return json{{"families", families}, {"faults", json::parse(faults)}};
   };
   // vmnic1 exists in both families, as handle 0x101 on urvo and 0x300 on zormi. The zormi names
   // of 10 and 9 characters lie on either side of the table's limit.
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
   // The rules name devices by handle: 256 is urvo's vmnic0 and 257, or "0x101", its vmnic1. With
   // rc 4 on 257, the urvo vmnic1 stays unnamed and the same name falls to zormi's 0x300, so the
   // VF get finds a port that supports it.
   const std::vector<Row> rows = {
      {"eleventh device is left out", with(urvo(11), "[]"), {"tarvex.register.read", "-n", "vmnic10", "-a", "0"}, false},
      {"tenth device is in", with(urvo(11), "[]"), {"tarvex.register.write", "-n", "vmnic9", "-a", "4", "-v", "1"}, true},
      {"255 devices", with(urvo(255), "[]"), {"tarvex.register.dump", "-n", "vmnic3"}, true},
      {"name of 10 characters", with(twoFamilies, "[]"), {"tarvex.register.read", "-n", "vmnic12345", "-a", "0"}, false},
      {"name of 9 characters", with(twoFamilies, "[]"), {"tarvex.register.dump", "-n", "vmnic1234"}, true},
      {"second enumeration shorter", with(urvo(3), R"([{"callback": 18, "nth": 2, "answer": {"devCount": 1}}])"),
       {"tarvex.register.write", "-n", "vmnic1", "-a", "0", "-v", "5"}, false},
      {"second enumeration longer", with(urvo(2), R"([{"callback": 18, "nth": 2, "answer": {"devCount": 9}}])"),
       {"tarvex.eeprom.read", "-n", "vmnic1", "-l", "16", "-o", "0"}, true},
      {"second enumeration fails", with(urvo(3), R"([{"callback": 18, "nth": 2, "rc": 1}])"),
       {"tarvex.eeprom.dump", "-n", "vmnic2"}, true},
      {"failed driver information leaves a duplicate name to the later port",
       with(twoFamilies, R"([{"callback": 17, "handle": 257, "rc": 4}])"),
       {"tarvex.sriovnic.vf.get", "-n", "vmnic1"}, true},
      {"refused driver information", with(urvo(3), R"([{"callback": 17, "handle": "0x101", "status": 1}])"),
       {"tarvex.register.read", "-n", "vmnic1", "-a", "0"}, false},
      {"same name in two families: the 1G port wins", with(twoFamilies, "[]"),
       {"tarvex.sriovnic.vf.set", "-n", "vmnic1", "-v", "0", "-t", "true", "-s", "false"}, true},
      {"answered device with handle 0 and an answered name",
       with(urvo(1), R"([{"callback": 18, "nth": 1, "answer": {"devices": [{"handle": 0}]}},
                        {"callback": 17, "handle": 0, "nth": 1, "answer": {"vmnic": "zero"}}])"),
       {"tarvex.register.write", "-n", "zero", "-a", "0", "-v", "1"}, true},
      {"answered name too long", with(urvo(2), R"([{"callback": 17, "handle": 256, "answer": {"vmnic": "vmnic0000000"}}])"),
       {"tarvex.register.read", "-n", "vmnic0000000", "-a", "0"}, false},
      {"empty -n", with(urvo(2), R"([{"callback": 17, "handle": 256, "answer": {"vmnic": ""}}])"),
       {"tarvex.register.write", "-n", "", "-a", "0", "-v", "1"}, false},
      {"huge count", with(urvo(1), "[]"), {"tarvex.register.read", "-n", "vmnic0", "-a", "0", "-c", "99999999999999999999"}, true},
      {"huge negative count", with(urvo(1), "[]"), {"tarvex.register.read", "-n", "vmnic0", "-a", "4", "-c", "-99999999999999999999"}, true},
      {"huge length", with(urvo(1), "[]"), {"tarvex.eeprom.read", "-n", "vmnic0", "-l", "4294967297", "-o", "0"}, true},
      {"huge VF number", with(twoFamilies, "[]"), {"tarvex.sriovnic.vf.get", "-n", "vmnic1", "-v", "4294967296"}, true},
      {"1G family closed", with(closed1g, "[]"), {"tarvex.sriovnic.vf.get", "-n", "vmnic1"}, true},
      {"EEPROM dump of a urvo port sets the exit status",
       with(urvo(2), R"([{"callback": 17, "handle": "0x101", "nth": 2, "rc": 7}])"), {"tarvex.eeprom.dump", "-n", "vmnic1"}, true},
      {"failed length query", with(twoFamilies, R"([{"family": "zormi", "callback": 17, "handle": 0, "rc": -2}])"),
       {"tarvex.register.dump", "-n", "vmnic1234"}, true},
      {"options without argument and unknown letters", with(urvo(2), "[]"),
       {"tarvex.register.read", "-q", "-n", "vmnic0", "-x", "--", "-a"}, true},
      {"attached arguments and a lone dash", with(urvo(2), "[]"),
       {"tarvex.register.read", "-nvmnic1", "-", "-a0x4", "-c", "2", "-n"}, true},
      {"near-miss name", with(urvo(2), "[]"), {"tarvex.register.readx", "-n", "vmnic0", "-a", "0"}, false},
   };
   for (const Row &row : rows) {
      SCOPED_TRACE(row.what);
      Case c;
      c.host = row.host;
      c.args = row.args;
      checkCase(c);
      // Guards the table itself: checkCase alone would pass if a row took another path than its
      // text says, since it predicts that path as well.
      EXPECT_EQ(lastMatched, row.port) << "the case does not reach the path it is for";
   }
   Case builtIn;
   builtIn.args = {"tarvex.sriovnic.vf.set", "-n", "vmnic4", "-v", "1", "-t", "true", "-s", "false"};
   checkCase(builtIn);
   Case broken;
   broken.hostText = R"({"families": {"urvo": {"devices": [{"handle": 0}]}}})";
   broken.args = {"tarvex.register.read", "-n", "vmnic0", "-a", "0"};
   checkCase(broken);
}

// Base 0 accepts decimal, 0x and octal spellings. Unset and empty both give the fallback, but a
// text that is not a number gives 0, which for the run count means that nothing runs.
uint64_t envNumber(const char *name, uint64_t fallback) {
   const char *v = getenv(name);
   return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

TEST(Robustness, RandomCommandLinesOnRandomHosts) {
   const uint64_t seed = envNumber("TARVEX_FUZZ_SEED", 20250601);
   const uint64_t runs = envNumber("TARVEX_FUZZ_RUNS", 600);
   // With this variable set, getopt stops at the first word that is not an option. parseOptions
   // runs getopt in this process, so its predictions depend on the variable being absent.
   unsetenv("POSIXLY_CORRECT");
   // Drops the counts from earlier tests in this process, so that the printed figures describe the
   // random runs alone.
   stats = Stats{};
   for (uint64_t i = 0; i < runs; i++) {
      // A fresh generator per run makes run i depend on seed + i alone; a failing run can then be
      // repeated without the ones before it.
      Gen gen(seed + i);
      Case c;
      if (gen.chance(5)) {
         // The command is drawn before the broken host, so no device names are known yet. That
         // does no harm, as no family opens on such a host.
         c = gen.command(json::object());
         c.host = nullptr;
         c.hostText = gen.brokenHost();
      } else if (gen.chance(5)) {
         // The default host is passed for its device names alone; host is then set back to null so
         // that the program uses its built-in one, which checkCase models with defaultHost().
         c = gen.command(defaultHost());
         c.host = nullptr;
      } else {
         c = gen.command(gen.host());
      }
      SCOPED_TRACE("reproduce: TARVEX_FUZZ_SEED=" + std::to_string(seed + i) + " TARVEX_FUZZ_RUNS=1");
      checkCase(c);
      // Also notices failures from assertions that merely returned from checkCase. Stopping here
      // keeps one fault from filling the log, and the statistics below are still printed.
      if (::testing::Test::HasFailure()) {
         ADD_FAILURE() << "stopped at the first failing run; seed " << seed + i;
         break;
      }
   }
   stats.print();
}

} // namespace
