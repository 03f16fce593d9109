// What the drivers answered, as the program must show it. A command's
// requests are walked in the order the program sends them, and each
// answer decides what follows: the next request, the value printed for
// it, a "--" or an error line where it failed or was refused, and the exit
// status. Every value printed is the one in its own request's answer: what
// the driver wrote there, else the zero the program sent in its place
// (checkPresets holds it to sending zero).
#include "answers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvex_fuzz {

namespace {

namespace vocab = tarvex_test;

const vocab::Family &rowOf(vmksim::Family f) { return *vocab::familyNamed(vmksim::familyNames[f]); }

// ---------------------------------------------------------------- texts

const std::string REPORT_FIRST_LINE =
   std::string("tarvex_cli ") + TARVEX_PACKAGE_VERSION + " support report\n";
const std::string NAME_NOT_VALID = ": name not valid\n";
const std::string NAME_NOT_AVAILABLE = ": name not available\n";
const std::string NO_DRIVER_INFO = ": driver information not available\n";

std::string hex(uint64_t value, int digits = 1) {
   char text[24];
   snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
   return text;
}

// A driver's text up to its first NUL or the field's end.
std::string field(const uint8_t *text, size_t size) {
   return std::string(reinterpret_cast<const char *>(text), strnlen(reinterpret_cast<const char *>(text), size));
}

// A driver's text in esxcli's XML: printable ASCII with the five special
// characters as entities, '?' for every other byte.
std::string xmlText(const std::string &text) {
   std::string s;
   for (const unsigned char c : text) {
      switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      default: s += c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '?';
      }
   }
   return s;
}

// A driver's text for people: printable ASCII, '?' for every other byte.
std::string printable(const std::string &text) {
   std::string s;
   for (const unsigned char c : text) s += c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '?';
   return s;
}

// The command's string block around `text`.
std::string block(const vocab::Command &command, const std::string &text) {
   return std::string(STRING_OPEN) + (command.lineEnd ? "\n" : "") + text + std::string(STRING_CLOSE);
}

std::string enveloped(const std::string &body) {
   return std::string(HEADER) + body + std::string(TRAILER);
}

// The name of a port in a line on standard error: its own, or its family's
// and its place in the family's device list.
std::string portInLine(const Port &p) {
   if (p.name == Port::GIVEN) return p.vmnic;
   return std::string(vmksim::familyNames[p.family]) + " device " + std::to_string(p.device);
}

std::string nameMissing(const Port &p) {
   return p.name == Port::NOT_VALID ? NAME_NOT_VALID : NAME_NOT_AVAILABLE;
}

// ---------------------------------------------------------------- the walk

// A command's requests in the order the program sends them. A request
// other than the one the answers before it call for breaks the walk
// (`broken` says where), which fails the run unless another reading of
// the words fits; a check of what went out fails it at once.
struct Walk {
   const Run &run;
   const std::vector<Request> &c;
   size_t at = 0;
   std::string broken;
   unsigned failedRequests = 0; // as the support report counts them

   Walk(const Run &r, const std::vector<Request> &requests) : run(r), c(requests) {}

   bool ok() const { return broken.empty(); }
   bool done() const { return at == c.size(); }
   const Request *peek() const { return ok() && at < c.size() ? &c[at] : nullptr; }

   void breaks(const std::string &why) {
      if (ok()) broken = why;
   }

   // The next request, when it is `what`: of family `f`, callback and
   // command `callback`/`cmd`, naming device `handle`.
   const Request *take(vmksim::Family f, uint32_t callback, uint32_t cmd, uint64_t handle,
                       const std::string &what) {
      if (!ok()) return nullptr;
      if (at == c.size()) {
         breaks("no request where the answers call for " + what);
         return nullptr;
      }
      const Request &r = c[at];
      if (r.family != f || r.callback != callback || r.cmd != cmd || r.handle != handle) {
         breaks("not " + what + " (family " + std::to_string(f) + " handle " + std::to_string(handle) +
                "): " + describe(r));
         return nullptr;
      }
      at++;
      failedRequests += !r.succeeded();
      return &r;
   }

   // The walk ends here: no request more.
   void ends(const std::string &what) {
      if (ok() && !done()) breaks("a request after " + what + ": " + describe(c[at]));
   }
};

const tvdrv_DrvInfo &infoOf(const Run &run, const Request &r) { return run.infos.at(size_t(r.answer)); }

const Request *takeInfo(Walk &w, vmksim::Family f, uint64_t handle, const std::string &what) {
   return w.take(f, TVDRV_CB_ACCESS_500B, TVDRV_CMD_GET_DRV_INFO, handle, what);
}

const Request *takeRegisterRead(Walk &w, vmksim::Family f, uint64_t handle, uint64_t address) {
   const std::string what = "the register read of 0x" + hex(address);
   const Request *r = w.take(f, TVDRV_CB_ACCESS_100B, TVDRV_CMD_RW_REG, handle, what);
   if (r && (r->sent.regCmd != TVDRV_REG_READ || r->sent.address != address)) {
      w.breaks("not " + what + ": " + describe(*r));
      return nullptr;
   }
   return r;
}

// An EEPROM read of `len` bytes at `offset`; `withLength`: it sets its
// commands and length too (else only its offset, and the rest goes out as
// the last answer left it). The bytes asked for go out zero.
const Request *takeEepromRead(Walk &w, vmksim::Family f, uint64_t handle, uint32_t offset,
                              uint32_t len, bool withLength) {
   const std::string what = "the EEPROM read of " + std::to_string(len) + " bytes at 0x" + hex(offset);
   const Request *r =
      w.take(f, TVDRV_CB_ACCESS_5KB, TVDRV_CMD_ESXCLI_GET_EEPROM, handle, what);
   if (r && (r->sent.offset != offset ||
             (withLength && (r->sent.nvmCmd != TVDRV_NVM_READ_EEPROM || r->sent.len != len)))) {
      w.breaks("not " + what + ": " + describe(*r));
      return nullptr;
   }
   if (r && r->seen && r->dataZeroSent < std::min<uint32_t>(len, TVDRV_NVM_DATA_LEN))
      fail(w.run, "an EEPROM read went out with data byte " + std::to_string(r->dataZeroSent) +
                     " of the " + std::to_string(len) + " asked for not zero: " + describe(*r));
   return r;
}

// One VF's privileges: two gets, 0 and then 1 sent in both answer bytes,
// that count when their answers agree; disagreeing, both once more, and
// then the read failed. A get that failed or was refused ends it, failed.
struct VfRead {
   bool answered = false;
   bool trusted = false, spoof = false;
};

const Request *takeVfGet(Walk &w, vmksim::Family f, uint64_t handle, uint32_t vf, uint8_t preset) {
   const std::string what = "a get of VF " + std::to_string(vf) + " sent as " + std::to_string(preset);
   const Request *r = w.take(f, TVDRV_CB_ACCESS_5KB, TVDRV_CMD_GET_VF_PRIVILEGE, handle, what);
   if (r && r->sent.vf != vf) {
      w.breaks("not " + what + ": " + describe(*r));
      return nullptr;
   }
   if (r && (r->sent.trusted != preset || r->sent.spoofStatus != preset))
      fail(w.run, "a VF get went out with its answer bytes " + std::to_string(r->sent.trusted) + "/" +
                     std::to_string(r->sent.spoofStatus) + ", not both " + std::to_string(preset) +
                     ": " + describe(*r));
   return r;
}

VfRead takeVfRead(Walk &w, vmksim::Family f, uint64_t handle, uint32_t vf) {
   for (int tries = 0; tries < 2; tries++) {
      const Request *asZero = takeVfGet(w, f, handle, vf, 0);
      if (!asZero || !asZero->succeeded()) return {};
      const Request *asOne = takeVfGet(w, f, handle, vf, 1);
      if (!asOne || !asOne->succeeded()) return {};
      if ((asZero->trusted != 0) == (asOne->trusted != 0) && (asZero->spoof != 0) == (asOne->spoof != 0))
         return {true, asZero->trusted != 0, asZero->spoof != 0};
   }
   w.failedRequests++; // the read, disagreeing twice, is one failed request
   return {};
}

// ---------------------------------------------------------------- texts of one port

// What a command prints for one port (the text of its block, or of its
// part of the support report) and whether the command failed.
struct Shown {
   std::string text;
   bool failed = false;
};

// The register dump: one read per byte of the window, after the
// preliminary read of a family that takes one (its answer unused, its
// failure counting for nothing), each byte as it arrived or "--".
Shown registerDumpText(Walk &w, vmksim::Family f, uint64_t handle, uint32_t regLen) {
   Shown s;
   if (regLen == 0) return {vocab::NO_REGISTER_LENGTH, true};
   if (rowOf(f).dumpPreliminaryRead) {
      const Request *r = takeRegisterRead(w, f, handle, 0);
      if (r && !r->succeeded()) w.failedRequests--;
   }
   s.text.reserve(size_t(regLen) * 5 + 64);
   bool failed = false;
   for (uint32_t i = 0; i < regLen; i++) {
      const Request *r = takeRegisterRead(w, f, handle, i);
      if (!r) return s;
      s.text += i % 16 == 0 ? "\n" + hex(i) + ":\t" : "   ";
      if (r->succeeded()) {
         s.text += hex(r->value & 0xff, 2);
      } else {
         s.text += "--";
         failed = true;
      }
   }
   if (failed) s.text += "\n" + vocab::GET_FAILED;
   s.failed = failed;
   return s;
}

// `n` bytes of an EEPROM read's answer from `from` on, "--" each without
// one, the first after no gap and each further one after `gap` blanks.
std::string eepromBytes(const Run &run, const Request &r, uint32_t from, uint32_t n, size_t gap) {
   std::string s;
   for (uint32_t b = 0; b < n; b++) {
      if (b > 0) s += std::string(gap, ' ');
      s += r.succeeded() ? hex(run.eeproms.at(size_t(r.answer))[from + b], 2) : "--";
   }
   return s;
}

// The EEPROM dump: the length query, the read at offset 0 the drivers
// expect (its failure counting for nothing), then the chunks of 4096
// bytes, and the rest, rows labelled by their own offsets.
Shown eepromDumpText(Walk &w, vmksim::Family f, uint64_t handle) {
   Shown s;
   const Request *query = takeInfo(w, f, handle, "the EEPROM dump's length query");
   if (!query) return s;
   uint32_t len = 0;
   if (query->succeeded()) {
      len = infoOf(w.run, *query).eepromLen;
   } else {
      s.text += vocab::GET_FAILED;
      s.failed = true;
   }
   const Request *first = takeEepromRead(w, f, handle, 0, TVDRV_NVM_DATA_LEN, true);
   if (first && !first->succeeded()) w.failedRequests--;
   bool failed = false;
   for (uint64_t at = 0; at < len && w.ok(); at += TVDRV_NVM_DATA_LEN) {
      const bool whole = at + TVDRV_NVM_DATA_LEN <= len;
      const uint32_t n = whole ? TVDRV_NVM_DATA_LEN : uint32_t(len - at);
      const Request *r = takeEepromRead(w, f, handle, uint32_t(at), n, !whole);
      if (!r) return s;
      failed = failed || !r->succeeded();
      for (uint32_t row = 0; row < n; row += 16)
         s.text += "\n0x" + hex(at + row) + ":\t" + eepromBytes(w.run, *r, row, std::min(16u, n - row), 3);
   }
   if (failed) {
      s.text += "\n" + vocab::GET_FAILED;
      s.failed = true;
   }
   return s;
}

std::string vfRow(uint32_t vf, const VfRead &read) {
   const auto flag = [](bool on) { return on ? "true" : "false"; };
   return std::to_string(vf) + "\t\t" + (read.answered ? flag(read.trusted) : "--") + "\t\t" +
          (read.answered ? flag(read.spoof) : "--") + "\n";
}

// The VF get of every VF: the count query, then each VF's read in turn,
// a row each, "--" for a read that failed, and after them one error line.
// A failed count leaves the table without rows.
Shown vfTableText(Walk &w, vmksim::Family f, uint64_t handle) {
   Shown s;
   const Request *count = takeInfo(w, f, handle, "the VF count query");
   if (!count) return s;
   if (!count->succeeded()) return {vocab::GET_FAILED + vocab::VF_HEADER, true};
   s.text = vocab::VF_HEADER;
   const unsigned numVfs = infoOf(w.run, *count).numVfs;
   for (unsigned vf = 0; vf < numVfs; vf++) {
      const VfRead read = takeVfRead(w, f, handle, vf);
      s.failed = s.failed || !read.answered;
      s.text += vfRow(vf, read);
   }
   if (s.failed) s.text += vocab::GET_FAILED;
   return s;
}

// ---------------------------------------------------------------- what a run must show

// A run's output, the command's own lines on standard error (after
// start-up's), and its exit status.
struct Shows {
   std::string out, err;
   int status = 0;
};

Shows shows(const std::string &out, bool failed, const std::string &err = "") {
   return {out, err, failed ? vocab::EXIT_FAILED : vocab::EXIT_DONE};
}

// The port of the command's requests: every named port with their
// device handle (several where the driver listed one handle more than
// once), of a family that takes `vfOnly` commands if asked.
std::vector<const Port *> portsOf(const StartUp &s, const Request &r, bool vfOnly = false) {
   std::vector<const Port *> ports;
   for (const Port &p : s.ports)
      if (p.family == r.family && p.handle == r.handle && p.name == Port::GIVEN &&
          (!vfOnly || rowOf(p.family).vfPrivileges))
         ports.push_back(&p);
   return ports;
}

// A VF number outside the port's VFs after a count of `numVfs`: the range
// message, or on a port without VFs the port's name in it, and status 2.
bool vfIdRefused(const std::string &text, unsigned numVfs, const std::vector<const Port *> &ports) {
   const std::string start = vocab::INVALID_VF_ID + " ";
   if (text.compare(0, start.size(), start) != 0) return false;
   const char *number = text.c_str() + start.size();
   char *end = nullptr;
   const long long vf = strtoll(number, &end, 10);
   if (end == number || strncmp(end, ". ", 2) != 0 || (vf >= 0 && vf < numVfs)) return false;
   const std::string rest = end + 2;
   if (numVfs > 0) return text == vocab::invalidVf(vf, int(numVfs) - 1);
   for (const Port *p : ports)
      if (rest == xmlText(p->vmnic) + " has no VFs") return true;
   return false;
}

// The text of the run's string block, when the output is one.
bool blockText(const Run &run, const vocab::Command &command, std::string *text) {
   const std::string open = std::string(HEADER) + std::string(STRING_OPEN) + (command.lineEnd ? "\n" : "");
   const std::string close = std::string(STRING_CLOSE) + std::string(TRAILER);
   if (run.out.size() < open.size() + close.size() || run.out.compare(0, open.size(), open) != 0 ||
       run.out.compare(run.out.size() - close.size(), close.size(), close) != 0)
      return false;
   *text = run.out.substr(open.size(), run.out.size() - open.size() - close.size());
   return true;
}

void expect(const Run &run, const StartUp &s, const Shows &want, const std::string &what) {
   if (run.out != want.out)
      fail(run, what + ": standard output is not what the answers call for; it should be\n" + want.out);
   if (run.err != s.initLines + s.otherLines + want.err)
      fail(run, what + ": standard error is not what the answers call for; it should be\n" +
                   s.initLines + s.otherLines + want.err);
   if (run.status != want.status)
      fail(run, what + ": exit status " + std::to_string(run.status) + ", the answers call for " +
                   std::to_string(want.status));
}

// The first of `candidates` (each a reading of the words the requests
// fit, with the walk that read them) that the run shows; fails the run
// when it shows none.
struct Candidate {
   Walk walk;
   Shows want;
};

void expectOneOf(const Run &run, const StartUp &s, const std::vector<Candidate> &candidates,
                 const std::string &what) {
   const Candidate *fitting = nullptr;
   for (const Candidate &k : candidates) {
      if (!k.walk.ok() || !k.walk.done()) continue;
      if (run.out == k.want.out && run.status == k.want.status &&
          run.err == s.initLines + s.otherLines + k.want.err)
         return;
      if (!fitting) fitting = &k;
   }
   if (fitting) expect(run, s, fitting->want, what);
   std::string why;
   for (const Candidate &k : candidates)
      why += "\n  " + (k.walk.ok() ? "a request after the last one the answers call for: " +
                                        describe(k.walk.c[k.walk.at])
                                   : k.walk.broken);
   fail(run, what + ": the requests are not what the answers call for:" + why);
}

void expectWalked(const Run &run, const StartUp &s, Walk &w, const Shows &want, const std::string &what) {
   w.ends(what);
   expectOneOf(run, s, {{w, want}}, what);
}

// ---------------------------------------------------------------- commands

void registerWrite(const Run &run, const vocab::Command &command, const StartUp &s,
                   const std::vector<Request> &c) {
   Walk w{run, c};
   const Request *r = w.take(c[0].family, TVDRV_CB_ACCESS_100B, TVDRV_CMD_RW_REG, c[0].handle,
                             "the register write");
   if (r && r->sent.regCmd != TVDRV_REG_WRITE) w.breaks("not a register write: " + describe(*r));
   const bool done = r && r->succeeded();
   const std::string text = done ? vocab::WRITTEN.substr(1) : vocab::SET_FAILED;
   expectWalked(run, s, w, shows(enveloped(block(command, text)), !done), "the register write");
}

void registerRead(const Run &run, const vocab::Command &command, const StartUp &s,
                  const std::vector<Request> &c) {
   Walk w{run, c};
   const vmksim::Family f = c[0].family;
   std::string text = vocab::REGISTER_HEADER;
   bool failed = false;
   for (size_t i = 0; i < c.size(); i++) {
      const uint32_t address = uint32_t(c[0].sent.address + 4 * i);
      const Request *r = takeRegisterRead(w, f, c[0].handle, address);
      if (!r) break;
      failed = failed || !r->succeeded();
      text += vocab::registerReadLine(rowOf(f), i, address, r->value, r->succeeded());
   }
   if (failed) text += "\n" + vocab::GET_FAILED;
   expectWalked(run, s, w, shows(enveloped(block(command, text)), failed), "the register read");
}

// One read, inside the EEPROM where start-up learned its length; its rows
// labelled from the offset the driver left (the one asked, without an
// answer).
void eepromRead(const Run &run, const vocab::Command &command, const StartUp &s,
                const std::vector<Request> &c) {
   const Request &sent = c[0];
   bool inside = false;
   for (const Port *p : portsOf(s, sent)) {
      const uint64_t end = uint64_t(sent.sent.offset) + sent.sent.len;
      inside = inside || sent.sent.len == 0 || p->eepromLen == 0 ||
               (sent.sent.offset < p->eepromLen && end <= p->eepromLen);
   }
   if (!inside) fail(run, "an EEPROM read outside the port's EEPROM: " + describe(sent));
   Walk w{run, c};
   const uint32_t len = std::min<uint32_t>(sent.sent.len, TVDRV_NVM_DATA_LEN);
   const Request *r = takeEepromRead(w, sent.family, sent.handle, sent.sent.offset, len, true);
   std::string text = vocab::EEPROM_HEADER;
   const bool failed = !r || !r->succeeded();
   const uint32_t label = r && r->succeeded() ? r->offset : sent.sent.offset;
   for (uint32_t l = 0; r && l < len; l += 16)
      text += "\n0x" + hex(uint32_t(label + l)) + "\t" + eepromBytes(run, *r, l, std::min(16u, len - l), 2);
   if (failed) text += "\n" + vocab::GET_FAILED;
   expectWalked(run, s, w, shows(enveloped(block(command, text)), failed), "the EEPROM read");
}

void registerDump(const Run &run, const vocab::Command &command, const StartUp &s,
                  const std::vector<Request> &c) {
   Walk w{run, c};
   const Shown dump = registerDumpText(w, c[0].family, c[0].handle, s.regLen[c[0].family]);
   expectWalked(run, s, w, shows(enveloped(block(command, dump.text)), dump.failed), "the register dump");
}

void eepromDump(const Run &run, const vocab::Command &command, const StartUp &s,
                const std::vector<Request> &c) {
   Walk w{run, c};
   const Shown dump = eepromDumpText(w, c[0].family, c[0].handle);
   expectWalked(run, s, w, shows(enveloped(block(command, dump.text)), dump.failed), "the EEPROM dump");
}

// The count; a VF number outside it refused; the privilege not given read
// as the VF has it now; then the set, sent with what was given and what
// was read.
void vfSet(const Run &run, const vocab::Command &command, const StartUp &s, const std::vector<Request> &c) {
   Walk w{run, c};
   const vmksim::Family f = c[0].family;
   const uint64_t h = c[0].handle;
   const Request *count = takeInfo(w, f, h, "the VF set's count query");
   if (!count) return expectWalked(run, s, w, {}, "the VF set");
   const auto showing = [&](const std::string &text, bool failed) {
      return shows(enveloped(block(command, text)), failed);
   };
   if (!count->succeeded())
      return expectWalked(run, s, w, showing(vocab::GET_FAILED, true), "the VF set after a failed count");
   const unsigned numVfs = infoOf(run, *count).numVfs;
   if (w.done()) {
      std::string text;
      if (!blockText(run, command, &text) || !vfIdRefused(text, numVfs, portsOf(s, c[0], true)) ||
          run.status != vocab::EXIT_REFUSED)
         fail(run, "a VF set sent nothing after its count of " + std::to_string(numVfs) +
                      " VFs, without refusing its VF number");
      return;
   }
   VfRead read;
   const bool reads = w.peek()->cmd == TVDRV_CMD_GET_VF_PRIVILEGE;
   if (reads) {
      read = takeVfRead(w, f, h, w.peek()->sent.vf);
      if (!read.answered && w.ok())
         return expectWalked(run, s, w, showing(vocab::GET_FAILED, true), "the VF set after a failed read");
   }
   const uint32_t vf = reads ? c[1].sent.vf : w.peek() ? w.peek()->sent.vf : 0;
   const Request *set = w.take(f, TVDRV_CB_ACCESS_5KB, TVDRV_CMD_SET_VF_PRIVILEGE, h, "the VF set");
   if (set && (set->sent.vf != vf || vf >= numVfs || set->sent.trusted > 1 || set->sent.spoofStatus > 1))
      w.breaks("a VF set of VF " + std::to_string(set->sent.vf) + " after " + std::to_string(numVfs) +
               " VFs counted" + (reads ? " and a read of VF " + std::to_string(vf) : "") + ": " +
               describe(*set));
   if (set && reads && set->sent.trusted != read.trusted && set->sent.spoofStatus != read.spoof)
      fail(run, "a VF set after a read sends neither privilege as read: " + describe(*set));
   const bool done = set && set->succeeded();
   const std::string text = done ? vocab::vfConfirmation(set->sent.trusted, set->sent.spoofStatus)
                                 : vocab::SET_FAILED;
   expectWalked(run, s, w, showing(text, !done), "the VF set");
}

// The count, then the table of every VF, or with -v the one VF's row (its
// error line in its place), or with -v a VF number outside the count
// refused: the requests tell which.
void vfGet(const Run &run, const vocab::Command &command, const StartUp &s, const std::vector<Request> &c) {
   const vmksim::Family f = c[0].family;
   const uint64_t h = c[0].handle;
   const auto showing = [&](const std::string &text, bool failed) {
      return shows(enveloped(block(command, text)), failed);
   };
   std::vector<Candidate> candidates;

   Walk all{run, c};
   const Shown table = vfTableText(all, f, h);
   all.ends("the table of every VF");
   candidates.push_back({all, showing(table.text, table.failed)});

   Walk one{run, c};
   const Request *count = takeInfo(one, f, h, "the VF get's count query");
   if (count && !count->succeeded()) {
      one.ends("a failed count");
      candidates.push_back({one, showing(vocab::GET_FAILED, true)});
   } else if (count && one.done()) {
      std::string text;
      if (blockText(run, command, &text) && run.status == vocab::EXIT_REFUSED &&
          vfIdRefused(text, infoOf(run, *count).numVfs, portsOf(s, c[0], true)))
         return;
   } else if (count && one.peek()->sent.vf < infoOf(run, *count).numVfs) {
      const uint32_t vf = one.peek()->sent.vf;
      const VfRead read = takeVfRead(one, f, h, vf);
      one.ends("the read of one VF");
      candidates.push_back({one, showing(vocab::VF_HEADER + (read.answered ? vfRow(vf, read) : vocab::GET_FAILED),
                                         !read.answered)});
   }
   expectOneOf(run, s, candidates, "the VF get");
}

// One port's VF records, each VF's read in turn; what fails gets no
// record and a line on standard error.
void vfListPort(Walk &w, const Port &p, Shows &want) {
   const Request *count = takeInfo(w, p.family, p.handle, "the VF list's count query of " + p.vmnic);
   if (!count) return;
   if (!count->succeeded()) {
      want.err += vocab::vfCountNotAvailable(p.vmnic);
      want.status = vocab::EXIT_FAILED;
      return;
   }
   const unsigned numVfs = w.run.infos.at(size_t(count->answer)).numVfs;
   for (unsigned vf = 0; vf < numVfs; vf++) {
      const VfRead read = takeVfRead(w, p.family, p.handle, vf);
      if (read.answered) {
         want.out += vocab::vfRecord(xmlText(p.vmnic), int(vf), read.trusted, read.spoof) + "\n";
      } else {
         want.err += vocab::vfNotAvailable(p.vmnic, int(vf));
         want.status = vocab::EXIT_FAILED;
      }
   }
}

// Every port of a family with VF privileges, or the one port -n names.
void vfList(const Run &run, const StartUp &s, const std::vector<Request> &c) {
   std::vector<Candidate> candidates;
   const auto listed = [](Shows want) {
      want.out = enveloped(vocab::NIC_LIST_OPEN + want.out + vocab::NIC_LIST_CLOSE);
      return want;
   };
   Walk all{run, c};
   Shows every;
   for (const Port &p : s.ports) {
      if (!rowOf(p.family).vfPrivileges) continue;
      if (p.name == Port::GIVEN) {
         vfListPort(all, p, every);
      } else {
         every.err += "tarvex_cli: " + portInLine(p) + nameMissing(p);
         every.status = vocab::EXIT_FAILED;
      }
   }
   for (int f = 0; f < vmksim::FAMILY_COUNT; f++)
      if (rowOf(vmksim::Family(f)).vfPrivileges && s.listFailed[f]) every.status = vocab::EXIT_FAILED;
   all.ends("the VF list of every port");
   candidates.push_back({all, listed(every)});
   if (!c.empty())
      for (const Port *p : portsOf(s, c[0], true)) {
         Walk one{run, c};
         Shows named;
         vfListPort(one, *p, named);
         one.ends("the VF list of " + p->vmnic);
         candidates.push_back({one, listed(named)});
      }
   if (c.empty() && hasRefusal(run.out)) return;
   expectOneOf(run, s, candidates, "the VF list");
}

// One port's record from a driver-information request on it: the answer's
// fields (empty and zero without one), and on standard error what is
// missing; the support report has those lines as they are, a port's name
// in them byte for byte.
struct Record {
   std::vector<std::string> values; // in the order of the port list's fields, as the program has them
   std::string lines;               // its lines on standard error
   bool failed = false;
};

Record portRecord(Walk &w, const StartUp &s, const Port &p) {
   Record rec;
   const Request *r = takeInfo(w, p.family, p.handle, "the port list's request of " + portInLine(p));
   tvdrv_DrvInfo info{};
   if (r && r->succeeded()) info = infoOf(w.run, *r);
   const vocab::Family &family = rowOf(p.family);
   rec.values = {p.name == Port::GIVEN ? p.vmnic : "",
                 family.name,
                 field(info.driver, sizeof info.driver),
                 field(info.version, sizeof info.version),
                 field(info.fwVersion, sizeof info.fwVersion),
                 field(info.busInfo, sizeof info.busInfo),
                 std::to_string(info.numVfs),
                 family.vfPrivileges ? "true" : "false",
                 std::to_string(s.regLen[p.family]),
                 std::to_string(uint32_t(info.eepromLen))};
   rec.failed = !r || !r->succeeded() || p.name != Port::GIVEN;
   if (r && !r->succeeded()) rec.lines = "tarvex_cli: " + portInLine(p) + NO_DRIVER_INFO;
   else if (p.name != Port::GIVEN) rec.lines = "tarvex_cli: " + portInLine(p) + nameMissing(p);
   return rec;
}

// Every port whose name start-up asked for, in the port table's order.
void nicList(const Run &run, const StartUp &s, const std::vector<Request> &c) {
   if (c.empty() && hasRefusal(run.out)) return;
   Walk w{run, c};
   Shows want;
   for (const Port &p : s.ports) {
      Record rec = portRecord(w, s, p);
      for (size_t i = 0; i < rec.values.size(); i++)
         if (vocab::NIC_FIELDS[i].second == "string") rec.values[i] = xmlText(rec.values[i]);
      want.out += vocab::nicRecord(rec.values) + "\n";
      want.err += rec.lines;
      if (rec.failed) want.status = vocab::EXIT_FAILED;
   }
   for (int f = 0; f < vmksim::FAMILY_COUNT; f++)
      if (s.listFailed[f] || s.lengthFailed[f]) want.status = vocab::EXIT_FAILED;
   want.out = enveloped(vocab::NIC_LIST_OPEN + want.out + vocab::NIC_LIST_CLOSE);
   expectWalked(run, s, w, want, "the port list");
}

// A command's text in the support report: under a line naming it, on
// lines of its own.
std::string section(const std::string &command, const std::string &text) {
   return "--- " + command + (text.empty() || text[0] != '\n' ? "\n" : "") + text +
          (!text.empty() && text.back() != '\n' ? "\n" : "");
}

} // namespace

StartUp readStartUp(const Run &run, const std::vector<Request> &startUp) {
   StartUp s;
   Walk w{run, startUp};
   const auto families = [&s](auto each) {
      for (int f = 0; f < vmksim::FAMILY_COUNT; f++)
         if (s.open[f]) each(vmksim::Family(f));
   };
   for (int f = 0; f < vmksim::FAMILY_COUNT; f++) {
      s.open[f] = run.familyOpened[f];
      s.anyOpen = s.anyOpen || s.open[f];
      if (!s.open[f]) s.initLines += rowOf(vmksim::Family(f)).initFailed;
   }
   const auto listOf = [&w](vmksim::Family f, const char *pass) {
      return w.take(f, TVDRV_CB_ACCESS_3KB, TVDRV_CMD_GET_DEVICE_INFO, 0,
                    std::string("start-up's ") + pass + " device list");
   };
   const Request *first[vmksim::FAMILY_COUNT] = {};
   families([&](vmksim::Family f) {
      first[f] = listOf(f, "first");
      if (first[f] && !first[f]->succeeded()) {
         s.listFailed[f] = true;
         s.otherLines += vocab::deviceListNotAvailable(vmksim::familyNames[f]);
      }
   });
   families([&](vmksim::Family f) {
      const Request *second = listOf(f, "second");
      if (second && !second->succeeded()) {
         if (!s.listFailed[f]) s.otherLines += vocab::deviceListNotAvailable(vmksim::familyNames[f]);
         s.listFailed[f] = true;
      }
      if (!second || !first[f] || s.listFailed[f]) {
         s.portsLost = true;
         return;
      }
      for (size_t i = 0; i < first[f]->handles.size(); i++) {
         if (i >= second->handles.size()) {
            s.portsLost = true;
            continue;
         }
         Port p;
         p.family = f;
         p.handle = first[f]->handles[i];
         p.device = int(i);
         const Request *r = takeInfo(w, f, p.handle, "the name request of device " + std::to_string(i));
         if (!r) return;
         if (r->succeeded()) {
            const tvdrv_DrvInfo &info = infoOf(run, *r);
            p.eepromLen = info.eepromLen;
            const size_t len = strnlen(reinterpret_cast<const char *>(info.vmnicName), sizeof info.vmnicName);
            p.name = len == 0 || len == sizeof info.vmnicName ? Port::NOT_VALID : Port::GIVEN;
            if (p.name == Port::GIVEN) p.vmnic = field(info.vmnicName, len);
         }
         s.portsLost = s.portsLost || p.name != Port::GIVEN;
         s.ports.push_back(p);
      }
   });
   families([&](vmksim::Family f) {
      const Request *r = takeInfo(w, f, 0, "the family's register-dump length");
      if (r && r->succeeded()) {
         s.regLen[f] = infoOf(run, *r).regdumpLen;
      } else if (r) {
         s.lengthFailed[f] = true;
         s.otherLines += vocab::lengthNotAvailable(vmksim::familyNames[f]);
      }
   });
   w.ends("start-up");
   if (!w.ok()) fail(run, "start-up's requests are not those its answers call for: " + w.broken);
   s.failedRequests = w.failedRequests;
   return s;
}

void checkPresets(const Run &run) {
   for (const Request &r : run.requests) {
      if (r.callback == TVDRV_CB_ACCESS_100B && r.sent.regCmd == TVDRV_REG_READ && r.sent.value != 0)
         fail(run, "a register read went out with its value field " + std::to_string(r.sent.value) +
                      ", not 0: " + describe(r));
      if (!r.seen) continue;
      if (r.statusSent != 0)
         fail(run, "a request went out with its status word " + std::to_string(r.statusSent) +
                      ", not 0: " + describe(r));
      if ((r.callback == TVDRV_CB_ACCESS_500B || r.callback == TVDRV_CB_ACCESS_3KB) && !r.recordZeroSent)
         fail(run, std::string(r.callback == TVDRV_CB_ACCESS_500B ? "a driver-information request"
                                                                   : "a device list") +
                      " went out with its answer's record not zero: " + describe(r));
   }
}

void checkAnswers(const Run &run, const vocab::Command *command, const StartUp &s,
                  const std::vector<Request> &c) {
   if (!command) return;
   const std::string &name = command->name;
   if (command->plainText) {
      // The support report: start-up's lines in it, every port's section,
      // then the count of ports and of failed requests.
      std::string start = REPORT_FIRST_LINE + s.initLines + "Families open:";
      for (int f = 0; f < vmksim::FAMILY_COUNT; f++)
         if (s.open[f]) start += std::string(" ") + vmksim::familyNames[f];
      start += std::string(s.anyOpen ? "" : " none") + "\n" + s.otherLines;
      const int refusedStatus = s.anyOpen ? vocab::EXIT_REFUSED : vocab::EXIT_FAILED;
      if (c.empty() && run.out.compare(0, start.size(), start) == 0 && run.status == refusedStatus &&
          run.err.empty()) {
         const std::string rest = run.out.substr(start.size());
         if (rest.find('\n') == rest.size() - 1 && hasRefusal(rest)) return;
      }
      Walk w{run, c};
      std::string out = start;
      bool failed = !s.anyOpen;
      for (const Port &p : s.ports) {
         out += "\n=== " + printable(portInLine(p)) + "\n";
         const Record rec = portRecord(w, s, p);
         for (size_t i = 0; i < rec.values.size(); i++)
            out += vocab::NIC_FIELDS[i].first + ": " + printable(rec.values[i]) + "\n";
         // The port list's line of the port (one at most): its name is
         // printable there too.
         if (!rec.lines.empty()) out += printable(rec.lines.substr(0, rec.lines.size() - 1)) + "\n";
         failed = failed || rec.failed;
         if (p.name != Port::GIVEN) continue;
         const Shown dump = registerDumpText(w, p.family, p.handle, s.regLen[p.family]);
         const Shown eeprom = eepromDumpText(w, p.family, p.handle);
         out += section(vocab::REGISTER_DUMP, dump.text) + section(vocab::EEPROM_DUMP, eeprom.text);
         failed = failed || dump.failed || eeprom.failed;
         if (rowOf(p.family).vfPrivileges) {
            const Shown vfs = vfTableText(w, p.family, p.handle);
            out += section(vocab::SRIOV_VF_GET, vfs.text);
            failed = failed || vfs.failed;
         }
      }
      const unsigned failedRequests = s.failedRequests + w.failedRequests;
      out += "\n" + std::to_string(s.ports.size()) + (s.ports.size() == 1 ? " port, " : " ports, ") +
             std::to_string(failedRequests) + (failedRequests == 1 ? " failed request\n" : " failed requests\n");
      Shows want = shows(out, failed || failedRequests > 0);
      // Everything in the report, standard error left empty.
      w.ends("the support report");
      if (!w.ok()) fail(run, "the support report: the requests are not what the answers call for: " + w.broken);
      if (run.out != want.out)
         fail(run, "the support report is not what the answers call for; it should be\n" + want.out);
      if (!run.err.empty()) fail(run, "the support report wrote on standard error");
      if (run.status != want.status)
         fail(run, "the support report: exit status " + std::to_string(run.status) +
                      ", the answers call for " + std::to_string(want.status));
      return;
   }
   if (!s.anyOpen) return;
   // A port that no name finds: a failure where start-up lost ports.
   if (run.out == enveloped(block(*command, vocab::NO_PORT)) &&
       run.status != (s.portsLost ? vocab::EXIT_FAILED : vocab::EXIT_REFUSED))
      fail(run, std::string("no port by that name, and start-up ") + (s.portsLost ? "lost" : "lost no") +
                   " ports: exit status " + std::to_string(run.status));
   if (name == vocab::SRIOV_VF_LIST) return vfList(run, s, c);
   if (name == vocab::NIC_LIST) return nicList(run, s, c);
   // The other commands print their string block, and nothing on standard
   // error but start-up's lines; without a request they were refused or
   // found nothing to ask.
   if (run.err != s.initLines + s.otherLines)
      fail(run, "standard error is not start-up's lines; they are\n" + s.initLines + s.otherLines);
   if (c.empty()) return;
   if (name == vocab::REGISTER_WRITE) registerWrite(run, *command, s, c);
   else if (name == vocab::REGISTER_READ) registerRead(run, *command, s, c);
   else if (name == vocab::EEPROM_READ) eepromRead(run, *command, s, c);
   else if (name == vocab::REGISTER_DUMP) registerDump(run, *command, s, c);
   else if (name == vocab::EEPROM_DUMP) eepromDump(run, *command, s, c);
   else if (name == vocab::SRIOV_VF_SET) vfSet(run, *command, s, c);
   else if (name == vocab::SRIOV_VF_GET) vfGet(run, *command, s, c);
}

} // namespace tarvex_fuzz
