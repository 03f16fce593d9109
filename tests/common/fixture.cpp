#include "fixture.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "files.h"

namespace tarvex_test {

json defaultHost() { return json::parse(readFile(TARVEX_DEFAULT_HOST_JSON)); }

json testHost() {
   return json::parse(R"({
     "families": {
       "urvo":   {"regdumpLen": 64, "devices": [
                   {"handle": "0x1000", "vmnic": "vmnic0", "eepromLen": 4096},
                   {"handle": "0x1001", "vmnic": "vmnic1", "eepromLen": 4096}]},
       "pemrax": {"regdumpLen": 128, "devices": [
                   {"handle": "0x2000", "vmnic": "vmnic2", "eepromLen": 8192},
                   {"handle": "0x2001", "vmnic": "vmnic3", "eepromLen": 8192}]},
       "zormi":  {"regdumpLen": 256, "devices": [
                   {"handle": "0x3000", "vmnic": "vmnic4", "numVfs": 4, "eepromLen": 8192},
                   {"handle": "0x3001", "vmnic": "vmnic5", "numVfs": 4, "eepromLen": 8192}]}
     }
   })");
}

json noFamilyOpens() {
   json h = {{"families", json::object()}};
   for (const Family &f : FAMILIES) h["families"][f.name] = {{"open", false}};
   return h;
}

json hostWith(const std::function<void(json &)> &edit) {
   json h = testHost();
   edit(h);
   return h;
}

// The reference points into `host`, so writing through it edits that document. For a missing
// family or index the non-const operator[] adds null entries instead of failing.
json &device(json &host, const std::string &family, size_t index) {
   return host["families"][family]["devices"][index];
}

void addFault(json &host, const json &rule) {
   if (!host.contains("faults")) host["faults"] = json::array();
   host["faults"].push_back(rule);
}

json hostWithFaults(const json &rules, json host) {
   EXPECT_TRUE(rules.is_array()) << "fault rules: " << rules;
   for (const json &rule : rules) addFault(host, rule);
   return host;
}

const Family &familyOf(const Device &d) {
   if (const Family *f = familyNamed(d.family)) return *f;
   ADD_FAILURE() << "no family " << d.family;
   return FAMILIES[0];
}

std::string block(const std::string &body) { return "<string>" + body + "</string>\n"; }

std::string blockOf(const std::string &command, const std::string &body) {
   return envelope(block((lineEndAfterOpening(command) ? "\n" : "") + body));
}

std::string blockText(const std::string &out) {
   const size_t open = out.find("<string>"), close = out.rfind("</string>");
   EXPECT_TRUE(open != std::string::npos && close != std::string::npos && open < close) << out;
   if (open == std::string::npos || close == std::string::npos || close < open) return "";
   return out.substr(open + 8, close - open - 8);
}

std::string formatted(const char *fmt, ...) {
   va_list ap;
   va_start(ap, fmt);
   // The first pass only measures: "%02x" with 5 gives n = 2. It uses up `ap`, hence the second
   // va_start; the second pass puts its terminating null on the string's own.
   const int n = vsnprintf(nullptr, 0, fmt, ap);
   va_end(ap);
   std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
   va_start(ap, fmt);
   vsnprintf(s.data(), s.size() + 1, fmt, ap);
   va_end(ap);
   return s;
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

Invocation invocationOf(const Case &c) {
   Invocation inv;
   inv.host = c.host;
   inv.args = c.args;
   inv.argv1 = c.argv1;
   inv.stdoutTo = c.stdoutTo;
   inv.statePath = c.statePath;
   inv.plainText = c.plainText;
   return inv;
}

Case refusedRow(const std::string &name, const std::vector<std::string> &args,
                const std::string &line, const json &host, const std::string &err) {
   return {name, host, args, blockOf(args[0], line), {}, err, EXIT_REFUSED};
}

Result runCase(const Case &c, const Builds &builds) {
   const Invocation inv = invocationOf(c);
   // Start-up is learnt from the state the case starts from.
   startupRequests(inv, builds);
   const Result r = runBoth(inv, builds);
   EXPECT_EQ(r.out, c.out) << c.name << ": standard output";
   EXPECT_EQ(r.err, c.err) << c.name << ": standard error";
   EXPECT_EQ(r.status, c.status) << c.name << ": exit status";
   if (c.callsLibrary) {
      EXPECT_EQ(commandRequests(inv, r, builds), c.requests) << c.name << ": requests";
   } else {
      EXPECT_EQ(r.trace, std::vector<json>{}) << c.name << ": a library call was made";
      // Requests listed in such a row would otherwise go unchecked.
      EXPECT_TRUE(c.requests.empty()) << c.name << ": requests of a run without library calls";
   }
   return r;
}

void runCases(const std::vector<Case> &cases, const Builds &builds) {
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      runCase(c, builds);
   }
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
   std::string name = info.param.name;
   // gtest takes only letters, digits and '_' here. "a-b" and "a.b" both become "a_b", so names
   // must differ in more than punctuation.
   for (char &ch : name)
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
   return name;
}

} // namespace tarvex_test
