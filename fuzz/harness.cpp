// One run of the program in process, and the checks of every run.
#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef TARVEX_FUZZ_XML
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

// The commands, their options and the program's texts, as the tests know them.
#include "vocabulary.h"

#include "answers.h"

// The program's main, renamed where it is compiled for a fuzz target.
int tarvex_cli_main(int argc, char **argv);

// The sanitizers' runtime, where one is linked.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace tarvex_fuzz {

namespace {

namespace vocab = tarvex_test;
using vocab::Command;

// ---------------------------------------------------------------- texts

// A command name that no row has: its run is start-up alone.
const char START_UP_ONLY[] = "fuzz.start-up-only";
// The support report's first line.
const std::string REPORT_START = std::string("tarvex_cli ") + TARVEX_PACKAGE_VERSION + " support report\n";
// Larger outputs are not parsed: a dump's text is checked for its envelope only.
const size_t MAX_XML_CHECK = 64 * 1024;

// The starts of the program's refusals, each the first text of a line of
// the output (inside the string block).
const std::vector<std::string> &refusals() {
   static const std::vector<std::string> starts = vocab::refusalStarts();
   return starts;
}

// The row of the command `words` name; null for none.
const Command *commandOf(const std::vector<std::string> &words) {
   return words.empty() ? nullptr : vocab::commandNamed(words[0]);
}

bool is(const Command *c, const std::string &name) { return c && c->name == name; }

// The vocabulary's row of a family of the simulated library (initialize
// checks that each has one).
static_assert(size_t(vmksim::FAMILY_COUNT) == vocab::FAMILY_COUNT, "one row per family");
const vocab::Family &rowOf(vmksim::Family f) { return *vocab::familyNamed(vmksim::familyNames[f]); }

// substr cuts the count down to what is there, so an s shorter than the prefix compares unequal
// instead of reading past its end.
bool startsWith(std::string_view s, std::string_view prefix) {
   return s.substr(0, prefix.size()) == prefix;
}

// The size test has to come first: the subtraction is unsigned, and for a shorter s it would wrap
// to a huge position at which substr throws.
bool endsWith(std::string_view s, std::string_view suffix) {
   return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// ---------------------------------------------------------------- capture

int reportFd = STDERR_FILENO;
// Both stay -1 until initialize opens the memory files. They are then reused by all runs of the
// process, and runProgram empties them before it starts the program.
int outFd = -1, errFd = -1;

// write may take part of the text, so the loop drops what was written and goes on with the rest.
// An error or a zero result ends it silently, because this is the reporting path and has nowhere
// else to report to.
void writeAll(int fd, std::string_view text) {
   while (!text.empty()) {
      const ssize_t n = write(fd, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
   }
}

int memoryFile(const char *name) {
   const int fd = memfd_create(name, MFD_CLOEXEC);
   if (fd < 0) {
      writeAll(reportFd, "tarvex_fuzz: memfd_create failed\n");
      abort();
   }
   return fd;
}

// Truncating is not enough. The program's writes through the duplicated descriptor move the file
// offset that outFd or errFd shares, and without the seek the next run's text would begin after a
// hole of zero bytes.
void empty(int fd) {
   if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) abort();
}

// Reads with pread at explicit positions, so the shared file offset stays where the program left
// it. The size is taken once, and a read that ends before it aborts rather than returning a text
// padded with NUL bytes.
std::string contents(int fd) {
   struct stat st;
   if (fstat(fd, &st) != 0) abort();
   std::string text(static_cast<size_t>(st.st_size), '\0');
   size_t got = 0;
   while (got < text.size()) {
      const ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
      if (n <= 0) abort();
      got += static_cast<size_t>(n);
   }
   return text;
}

// ---------------------------------------------------------------- observer

void opened(void *context, vmksim::Family family, int rc) {
   Run &run = *static_cast<Run *>(context);
   run.opens++;
   run.opened += rc == 0;
   run.familyOpened[family] = rc == 0;
}

bool allZero(const void *bytes, size_t size) {
   const auto *b = static_cast<const uint8_t *>(bytes);
   return std::all_of(b, b + size, [](uint8_t x) { return x == 0; });
}

// What went out of a request that a script answers: its status word and
// whether its answer's fields were preset.
void sending(void *context, const vmksim::Request &req) {
   Request &r = static_cast<Run *>(context)->sending;
   r = Request{};
   r.seen = true;
   const auto *envelope = static_cast<const uint8_t *>(req.envelope);
   memcpy(&r.statusSent, envelope + vmksim::envelopeSize(req) - sizeof r.statusSent, sizeof r.statusSent);
   if (req.callback == TVDRV_CB_ACCESS_500B) {
      r.recordZeroSent = allZero(&static_cast<const tvdrv_Data500Bytes *>(req.envelope)->cmdReq.drvInfo,
                                 sizeof(tvdrv_DrvInfo));
   } else if (req.callback == TVDRV_CB_ACCESS_3KB) {
      r.recordZeroSent = allZero(&static_cast<const tvdrv_Data3Kbytes *>(req.envelope)->cmdReq.drvDevices,
                                 sizeof(tvdrv_DrvDevices));
   } else if (req.callback == TVDRV_CB_ACCESS_5KB && req.cmd == TVDRV_CMD_ESXCLI_GET_EEPROM) {
      const uint8_t *data = static_cast<const tvdrv_Data5Kbytes *>(req.envelope)->cmdReq.drvNvm.data;
      while (r.dataZeroSent < TVDRV_NVM_DATA_LEN && data[r.dataZeroSent] == 0) r.dataZeroSent++;
   }
}

void refused(void *context, uint64_t) { static_cast<Run *>(context)->refusedCalls++; }

void answered(void *context, const vmksim::Request &req, const vmksim::Sent &sent, int rc) {
   Run &run = *static_cast<Run *>(context);
   Request r = run.sending;
   run.sending = Request{};
   r.family = req.family;
   r.callback = req.callback;
   r.handle = req.handle;
   r.cmd = req.cmd;
   r.sent = sent;
   r.rc = rc;
   const auto *envelope = static_cast<const uint8_t *>(req.envelope);
   memcpy(&r.status, envelope + vmksim::envelopeSize(req) - sizeof r.status, sizeof r.status);
   if (req.callback == TVDRV_CB_ACCESS_100B) {
      r.value = static_cast<const tvdrv_Data100Bytes *>(req.envelope)->cmdReq.regAccess.value;
   } else if (req.callback == TVDRV_CB_ACCESS_500B) {
      const tvdrv_DrvInfo &info = static_cast<const tvdrv_Data500Bytes *>(req.envelope)->cmdReq.drvInfo;
      r.numVfs = info.numVfs;
      r.regdumpLen = info.regdumpLen;
      r.eepromLen = info.eepromLen;
      r.answer = static_cast<int>(run.infos.size());
      run.infos.push_back(info);
   } else if (req.callback == TVDRV_CB_ACCESS_3KB) {
      const tvdrv_DrvDevices &list =
         static_cast<const tvdrv_Data3Kbytes *>(req.envelope)->cmdReq.drvDevices;
      for (unsigned i = 0; i < list.devCount; i++) r.handles.push_back(uint64_t(list.devList[i].handle));
   } else if (req.callback == TVDRV_CB_ACCESS_5KB) {
      const auto *big = static_cast<const tvdrv_Data5Kbytes *>(req.envelope);
      if (req.cmd == TVDRV_CMD_ESXCLI_GET_EEPROM) {
         r.offset = big->cmdReq.drvNvm.offset;
         r.answer = static_cast<int>(run.eeproms.size());
         run.eeproms.emplace_back();
         memcpy(run.eeproms.back().data(), big->cmdReq.drvNvm.data, TVDRV_NVM_DATA_LEN);
      } else {
         r.trusted = big->cmdReq.vfPriv.trusted;
         r.spoof = big->cmdReq.vfPriv.spoofStatus;
      }
   }
   run.requests.push_back(std::move(r));
}

} // namespace

// ---------------------------------------------------------------- failing

namespace {
std::string shown(std::string_view text, size_t limit) {
   std::string s;
   for (size_t i = 0; i < text.size() && i < limit; i++) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\n' || (c >= 0x20 && c < 0x7f)) {
         s += static_cast<char>(c);
      } else {
         static const char hex[] = "0123456789abcdef";
         s += "\\x";
         s += hex[c >> 4];
         s += hex[c & 15];
      }
   }
   if (text.size() > limit) s += "\n... (" + std::to_string(text.size() - limit) + " bytes more)";
   return s;
}
} // namespace

std::string describe(const Request &r) {
   std::string s = "family " + std::to_string(r.family) + " callback " + std::to_string(r.callback) +
                   " handle " + std::to_string(r.handle) + " cmd " + std::to_string(r.cmd);
   if (r.callback == TVDRV_CB_ACCESS_100B)
      s += " regCmd " + std::to_string(r.sent.regCmd) + " address " + std::to_string(r.sent.address);
   if (r.callback == TVDRV_CB_ACCESS_5KB)
      s += " offset " + std::to_string(r.sent.offset) + " len " + std::to_string(r.sent.len) +
           " vf " + std::to_string(r.sent.vf);
   return s + " rc " + std::to_string(r.rc) + " status " + std::to_string(r.status);
}

void fail(const Run &run, const std::string &what) {
   std::string text = "tarvex_fuzz: check failed: " + what + "\n  words:";
   for (const std::string &w : run.words) text += " '" + shown(w, 200) + "'";
   text += "\n  exit status " + std::to_string(run.status) + ", " +
           std::to_string(run.requests.size()) + " requests\n  standard output:\n" +
           shown(run.out, 3000) + "\n  standard error:\n" + shown(run.err, 1000) + "\n";
   writeAll(reportFd, text);
   abort();
}

// Whether a line of the output starts with one of the program's refusals.
bool hasRefusal(std::string_view out) {
   while (!out.empty()) {
      const size_t end = out.find('\n');
      std::string_view line = out.substr(0, end);
      if (startsWith(line, STRING_OPEN)) line.remove_prefix(STRING_OPEN.size());
      for (const std::string &r : refusals())
         if (startsWith(line, r)) return true;
      if (end == std::string_view::npos) break;
      out.remove_prefix(end + 1);
   }
   return false;
}

// ---------------------------------------------------------------- checks

namespace {

bool sameRequest(const Request &a, const Request &b) {
   return a.family == b.family && a.callback == b.callback && a.handle == b.handle &&
          a.cmd == b.cmd && a.sent.regCmd == b.sent.regCmd && a.sent.address == b.sent.address &&
          a.sent.value == b.sent.value && a.sent.nvmCmd == b.sent.nvmCmd &&
          a.sent.offset == b.sent.offset && a.sent.len == b.sent.len && a.sent.vf == b.sent.vf &&
          a.sent.trusted == b.sent.trusted && a.sent.spoofStatus == b.sent.spoofStatus &&
          a.rc == b.rc && a.status == b.status;
}

#ifdef TARVEX_FUZZ_XML
void noXmlErrors(void *, const char *, ...) {}

// The output parses as XML: <output> around one <string> block or, from a
// typed command that ran, one <list> of records of `record`.
void checkXml(const Run &run, bool typedList, const char *record) {
   xmlDocPtr doc = xmlReadMemory(run.out.data(), static_cast<int>(run.out.size()), "output.xml",
                                 nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
   if (!doc) fail(run, "standard output is not well-formed XML");
   std::string problem;
   const xmlNode *root = xmlDocGetRootElement(doc);
   const xmlNode *only = nullptr;
   unsigned children = 0;
   // Line breaks between elements are text nodes in the tree, so element nodes alone are counted.
   // With exactly one child element, only points to it; with none it stays null.
   for (const xmlNode *n = root ? root->children : nullptr; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE) {
         only = n;
         children++;
      }
   const auto named = [](const xmlNode *n, const char *name) {
      return n && strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
   };
   // The order of the tests matters. The last branch follows only->children without a null test,
   // because a typed list with no element, or with one of another name, has already been caught by
   // the third branch.
   if (!named(root, "output")) problem = "the root element is not <output>";
   else if (children > 1) problem = "<output> holds more than one element";
   else if (typedList && !named(only, "list")) problem = "a typed command's output has no <list>";
   else if (!typedList && children == 1 && !named(only, "string"))
      problem = "the output's element is not <string>";
   else if (typedList)
      for (const xmlNode *n = only->children; n && problem.empty(); n = n->next) {
         if (n->type != XML_ELEMENT_NODE) continue;
         // Returns a copy that belongs to the caller, or null when the attribute is absent. The
         // message is built before the copy is freed, and the loop ends at the first wrong entry.
         xmlChar *type = xmlGetProp(n, reinterpret_cast<const xmlChar *>("typeName"));
         if (!named(n, "structure") || !type ||
             strcmp(reinterpret_cast<const char *>(type), record) != 0)
            problem = std::string("a list entry is not a <structure typeName=\"") + record + "\">";
         xmlFree(type);
      }
   xmlFreeDoc(doc);
   if (!problem.empty()) fail(run, problem);
}
#else
// Without libxml2 (the 32-bit build) the output's XML is not read.
void checkXml(const Run &, bool, const char *) {}
#endif

// The help, the vocabulary's to the byte: no envelope, no library call.
void checkHelp(const Run &run, const Command *command) {
   if (vocab::asksForAllHelp(run.words[0])) {
      if (run.out != vocab::fullHelp()) fail(run, "the help is not the help of every command");
   } else {
      bool asked = false;
      for (const std::string &w : run.words) asked = asked || w == vocab::HELP_OPTION || w == "-h";
      if (!asked) fail(run, "output without the header line, and neither --help nor -h among the words");
      if (run.out != vocab::commandHelp(*command)) fail(run, "a command's help is not its part of the help");
   }
   if (run.opens != 0 || !run.requests.empty()) fail(run, "the help called the library");
   if (run.status != 0) fail(run, "the help did not exit with 0");
}

// Command numbers start again at 0 in each envelope, so cmd has a meaning only together with the
// callback.
bool isEepromRead(const Request &r) {
   return r.callback == TVDRV_CB_ACCESS_5KB && r.cmd == TVDRV_CMD_ESXCLI_GET_EEPROM;
}

bool isVfRequest(const Request &r) {
   return r.callback == TVDRV_CB_ACCESS_5KB &&
          (r.cmd == TVDRV_CMD_SET_VF_PRIVILEGE || r.cmd == TVDRV_CMD_GET_VF_PRIVILEGE);
}

size_t countOf(const std::vector<Request> &c, uint32_t callback) {
   size_t n = 0;
   for (const Request &r : c) n += r.callback == callback;
   return n;
}

// A VF read is two gets, or four when the first two disagree.
const uint64_t GETS_PER_VF = 4;

// The requests after start-up (`c`) against what the command asked for and
// what the program was told: the rules that hold whatever the answers.
void checkCommandRequests(const Run &run, const Command *command, const StartUp &s,
                          const std::vector<Request> &c) {
   const auto failAt = [&run](const Request &r, const std::string &what) {
      fail(run, what + ": " + describe(r));
   };
   // Every request names one of its family's ports.
   for (const Request &r : c) {
      bool known = false;
      for (const Port &p : s.ports) known = known || (p.family == r.family && p.handle == r.handle);
      if (!known) failAt(r, "a request names no port of its family");
   }

   // A refused run sends nothing after the refusal: at most the VF count
   // query that a VF number is checked against.
   const bool refusal = hasRefusal(run.out);
   if (refusal || run.status == 2) {
      if (c.size() > 1 || (c.size() == 1 && c[0].callback != TVDRV_CB_ACCESS_500B))
         fail(run, "a refused command sent requests: " + std::to_string(c.size()) +
                      ", the last " + describe(c.back()));
   }
   if (refusal && run.status == 0) fail(run, "a refusal exited with 0");

   // Register requests only inside the family's window: reads and writes of
   // whole registers, a dump's reads byte by byte.
   const uint64_t width = is(command, vocab::REGISTER_DUMP) ? 1 : 4;
   uint64_t registerRequests = 0;
   for (const Request &r : c) {
      if (r.callback != TVDRV_CB_ACCESS_100B) continue;
      registerRequests++;
      if (uint64_t(r.sent.address) + width > s.regLen[r.family])
         failAt(r, "a register request outside the window of " +
                      std::to_string(s.regLen[r.family]) + " bytes");
   }

   // VF requests only on a family whose ports take them, below the VF count
   // the last query on that port told; after each query no more of them
   // than that count allows.
   uint64_t vfCount = 0, vfRequests = 0;
   const Request *query = nullptr;
   for (const Request &r : c) {
      if (r.callback == TVDRV_CB_ACCESS_500B) {
         query = &r;
         vfCount = r.succeeded() ? r.numVfs : 0;
         vfRequests = 0;
      }
      if (!isVfRequest(r)) continue;
      if (!rowOf(r.family).vfPrivileges) failAt(r, "a VF request to a family without VF privileges");
      if (!query || query->handle != r.handle) failAt(r, "a VF request without a VF count query");
      if (r.sent.vf >= vfCount)
         failAt(r, "a VF request at or past the VF count " + std::to_string(vfCount));
      const uint64_t allowed = is(command, vocab::SRIOV_VF_SET) ? GETS_PER_VF + 1 : GETS_PER_VF * vfCount;
      if (++vfRequests > allowed) failAt(r, "more VF requests than the VF count allows");
   }

   // What each command may send at all, and how many.
   const size_t n = c.size();
   const size_t info = countOf(c, TVDRV_CB_ACCESS_500B);
   const auto atMost = [&run, n](size_t limit) {
      if (n > limit)
         fail(run, std::to_string(n) + " requests after start-up, more than " +
                      std::to_string(limit));
   };
   if (!command) {
      atMost(0);
   } else if (is(command, vocab::REGISTER_WRITE)) {
      atMost(registerRequests);
      atMost(1);
   } else if (is(command, vocab::REGISTER_READ)) {
      atMost(registerRequests);
      for (size_t i = 1; i < n; i++)
         if (c[i].sent.address != c[i - 1].sent.address + 4)
            failAt(c[i], "a register read that does not follow the one before");
   } else if (is(command, vocab::REGISTER_DUMP)) {
      // One read per byte of the window, after the preliminary read of a
      // family that takes one.
      atMost(registerRequests);
      if (n > 0) atMost(s.regLen[c[0].family] + (rowOf(c[0].family).dumpPreliminaryRead ? 1 : 0));
   } else if (is(command, vocab::EEPROM_READ)) {
      atMost(1);
      if (n == 1 && (!isEepromRead(c[0]) || c[0].sent.len > TVDRV_NVM_DATA_LEN))
         failAt(c[0], "an EEPROM read of more than one answer's data");
   } else if (is(command, vocab::EEPROM_DUMP) && n > 0) {
      // The length query, the read at offset 0 the drivers expect, then
      // the chunks: whole ones of 4096 bytes and a last one of the rest,
      // none past the length the query told.
      if (c[0].callback != TVDRV_CB_ACCESS_500B) failAt(c[0], "an EEPROM dump without its length");
      const uint64_t len = c[0].succeeded() ? c[0].eepromLen : 0;
      atMost(2 + (len + TVDRV_NVM_DATA_LEN - 1) / TVDRV_NVM_DATA_LEN);
      for (size_t i = 1; i < n; i++) {
         if (!isEepromRead(c[i])) failAt(c[i], "an EEPROM dump sent another request");
         if (i == 1) continue;
         const uint64_t offset = c[i].sent.offset;
         const bool whole = offset + TVDRV_NVM_DATA_LEN <= len;
         if (offset != (i - 2) * TVDRV_NVM_DATA_LEN || offset >= len ||
             (!whole && offset + c[i].sent.len != len))
            failAt(c[i], "an EEPROM chunk past the length of " + std::to_string(len));
      }
   } else if (is(command, vocab::SRIOV_VF_SET)) {
      atMost(1 + GETS_PER_VF + 1);
      if (info > 1) fail(run, "a VF set asked for the VF count twice");
   } else if (is(command, vocab::SRIOV_VF_GET)) {
      if (info > 1) fail(run, "a VF get asked for the VF count twice");
   } else if (is(command, vocab::SRIOV_VF_LIST)) {
      if (info > s.ports.size()) fail(run, "a VF list asked for more VF counts than ports");
   } else if (is(command, vocab::NIC_LIST)) {
      if (info != n || info > s.ports.size())
         fail(run, "the port list sent more than one driver-information request per port");
   }
}

} // namespace

void initialize() {
   reportFd = dup(STDERR_FILENO);
   if (reportFd < 0) reportFd = STDERR_FILENO;
   if (__sanitizer_set_report_fd)
      __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(reportFd)));
   for (const char *name : vmksim::familyNames)
      if (!vocab::familyNamed(name)) {
         writeAll(reportFd, std::string("tarvex_fuzz: no row of the family ") + name + "\n");
         abort();
      }
   outFd = memoryFile("tarvex-stdout");
   errFd = memoryFile("tarvex-stderr");
   // The host is the built-in one and nothing is stored; VMKSIM_TRACE, when
   // set, traces every run (to reproduce one).
   unsetenv("VMKSIM_HOST");
   unsetenv("VMKSIM_STATE");
#ifdef TARVEX_FUZZ_XML
   xmlInitParser();
   xmlSetGenericErrorFunc(nullptr, noXmlErrors);
#endif
}

// NUL separates words here rather than ending them, so a closing NUL adds an empty word: the bytes
// of "a", NUL, "b", NUL give "a", "b" and "". Empty input gives no words, and whatever follows the
// first MAX_WORDS words is dropped.
std::vector<std::string> splitWords(const uint8_t *data, size_t size) {
   std::vector<std::string> words;
   if (size == 0) return words;
   std::string_view rest(reinterpret_cast<const char *>(data), size);
   while (words.size() < MAX_WORDS) {
      const size_t end = rest.find('\0');
      words.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
   }
   return words;
}

Run runProgram(const std::vector<std::string> &words, const uint8_t *script, size_t size) {
   Run run;
   run.words = words;
   std::vector<std::string> args = {"tarvex_cli", "tarvex"};
   args.insert(args.end(), words.begin(), words.end());
   std::vector<char *> argv;
   for (std::string &a : args) argv.push_back(a.data());
   argv.push_back(nullptr);

   empty(outFd);
   empty(errFd);
   const vmksim::Observer observer{opened, answered, refused, &run, sending};
   vmksim::beginInProcessRun(script, size, &observer);
   const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
   dup2(outFd, STDOUT_FILENO);
   dup2(errFd, STDERR_FILENO);
   run.status = tarvex_cli_main(static_cast<int>(args.size()), argv.data());
   dup2(savedOut, STDOUT_FILENO);
   dup2(savedErr, STDERR_FILENO);
   close(savedOut);
   close(savedErr);
   vmksim::endInProcessRun();
   run.out = contents(outFd);
   run.err = contents(errFd);
   return run;
}

void runAndCheck(const std::vector<std::string> &words, const uint8_t *script, size_t size) {
   const Run run = runProgram(words, script, size);
   if (run.status < 0 || run.status > 2) fail(run, "exit status outside 0, 1 and 2");
   if (run.refusedCalls != 0) fail(run, "an invoke that the library could not read as a request");
   if (!run.err.empty() && !endsWith(run.err, "\n"))
      fail(run, "standard error does not end with a line end");
   const Command *command = commandOf(words);
   // The support report is plain text with a first line of its own.
   const bool plain = command && command->plainText;
   if (!words.empty() &&
       (vocab::asksForAllHelp(words[0]) || (command && !startsWith(run.out, plain ? REPORT_START : HEADER)))) {
      checkHelp(run, command);
      return;
   }

   // Start-up alone on the same answers: its requests are the run's first.
   const Run startUp = runProgram({START_UP_ONLY}, script, size);
   if (startUp.requests.size() > run.requests.size())
      fail(run, "fewer requests than start-up alone sends");
   for (size_t i = 0; i < startUp.requests.size(); i++)
      if (!sameRequest(startUp.requests[i], run.requests[i]))
         fail(run, "start-up request " + std::to_string(i) + " differs from start-up alone's: " +
                      describe(run.requests[i]));
   const std::vector<Request> commandRequests(run.requests.begin() +
                                                 static_cast<long>(startUp.requests.size()),
                                              run.requests.end());
   const StartUp s = readStartUp(run, startUp.requests);
   // An unknown command is refused with the usage after start-up's lines,
   // unless no family opened.
   const std::string usage =
      vocab::usageAfter(words.empty() ? vocab::NO_COMMAND_GIVEN : vocab::unknownCommand(words[0]));
   if (startUp.err != s.initLines + s.otherLines + (s.anyOpen ? vocab::usageAfter(vocab::unknownCommand(START_UP_ONLY)) : ""))
      fail(startUp, "start-up's lines on standard error are not those its answers call for:\n" +
                       s.initLines + s.otherLines);
   checkPresets(run);
   if (plain) {
      checkAnswers(run, command, s, commandRequests);
      return;
   }

   if (!startsWith(run.out, HEADER)) fail(run, "standard output does not start with the header");
   if (!endsWith(run.out, TRAILER)) fail(run, "standard output does not end with the trailer");
   // Without a family there is no command: the envelope alone, and status 1.
   if (run.opened == 0) {
      if (run.out.size() != HEADER.size() + TRAILER.size() || run.status != 1 ||
          !run.requests.empty() || run.err != s.initLines)
         fail(run, "no family opened, yet more than the envelope and the families' lines, "
                   "another status or a request");
      return;
   }
   const bool typed = command && !command->record.empty();
   if (run.out.size() <= MAX_XML_CHECK)
      checkXml(run, typed && !hasRefusal(run.out), typed ? command->record.c_str() : "");
   if (!command && (run.status != 2 || run.err != s.initLines + s.otherLines + usage))
      fail(run, "an unknown command without start-up's lines and the usage on standard error, or "
                "another status than 2");
   if (run.status == 2 && command && !hasRefusal(run.out))
      fail(run, "exit status 2 without a refusal");

   checkCommandRequests(run, command, s, commandRequests);
   checkAnswers(run, command, s, commandRequests);
}

} // namespace tarvex_fuzz
