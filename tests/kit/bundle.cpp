// The component offline bundle of the kit build against the stand-in kit,
// read by a zip reader of the test's own and libxml2: the members of both
// zips in their order and how they are stored, every XML file's elements in
// their order and its values against the VIB, the VIB inside equal to the
// VIB, and a second build (another path, time zone and umask) giving the
// same bytes.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "helpers.h"
#include "paths.h"

using namespace tarvex_test;

namespace {

// The version comes from a build macro, and the expected bundle name, VIB ID, VIB path and
// bulletin ID below are put together from it. A new version therefore needs no edit here, but a
// change to how a name is formed does.
const std::string VERSION = TARVEX_VIB_VERSION;
const std::string BUNDLE_NAME = "tarvex-" + VERSION + "-offline-bundle.zip";
const std::string BUNDLE_FIRST = KIT_BUILD_FIRST + "/" + BUNDLE_NAME;
const std::string BUNDLE_SECOND = KIT_BUILD_SECOND + "/" + BUNDLE_NAME;
const std::string VIB_FILE = KIT_BUILD_FIRST + "/" + TARVEX_VIB_NAME;
const std::string VIB_ID = "tarvex_bootbank_tarvex_" + VERSION;
// The VIB's place inside the outer zip. With a version of "1.2" it is
// "vib20/tarvex/tarvex_bootbank_tarvex_1.2.vib". The XML files must give the same string as the
// relative path.
const std::string VIB_PATH = "vib20/tarvex/" + VIB_ID + ".vib";
const std::string BULLETIN_ID = "tarvex_" + VERSION;
// The order counts: the vendor index is compared with this list entry by entry, and the platform
// lists must follow the same sequence.
const std::vector<std::string> RELEASE_LINES = {"7.0.0", "8.0.0"};

// ---------------------------------------------------------------------------
// Zip, read by hand: the test must not rely on the tool that wrote it. The
// bundle stores its members, so no member needs inflating.

uint32_t crc32(const std::string &data) {
   // The CRC-32 that zip stores: reflected polynomial, register started at all ones and
   // complemented at the end, so empty data gives 0.
   uint32_t crc = 0xffffffff;
   for (unsigned char c : data) {
      crc ^= c;
      // The subtraction turns the low bit into a mask: 1 becomes 0xffffffff and lets the
      // polynomial through, 0 stays 0 and leaves a plain shift.
      for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
   }
   return ~crc;
}

// Reads a little-endian number by going from its last byte to its first, so the bytes 50 4b 05 06
// give 0x06054b50. The result holds at most four bytes. Because of at(), an offset past the end
// throws instead of reading foreign memory, and the unsigned cast keeps bytes above 0x7f from
// being sign-extended.
uint32_t le(const std::string &b, size_t at, int bytes) {
   uint32_t v = 0;
   for (int i = bytes - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
   return v;
}

// One member as readZip found it. The name, times, mode and maker come from the central directory,
// the data from behind the local header.
struct ZipMember {
   std::string name, data;
   uint32_t dosTime = 0, dosDate = 0;
   uint32_t mode = 0;   // Unix mode from the external attributes
   uint32_t madeBy = 0; // "version made by": high byte 3 is Unix
};

// Reads every member through the central directory and checks each local
// header against it: stored, no flags, no extra fields or comments, sizes
// and CRC right, members back to back from the start, then the directory.
// What is wrong goes to `faults` (the fixture reads the zips before any
// test, where a failed check would only skip the tests).
struct Zip {
   // In the order of the central directory. It stays empty when the end record is not found, and
   // then faults says so.
   std::vector<ZipMember> members;
   std::vector<std::string> faults;
};

Zip readZip(const std::string &zip, const std::string &what) {
   Zip z;
   const auto check = [&](bool ok, const std::string &fault) {
      if (!ok) z.faults.push_back(what + ": " + fault);
   };
   // The end record is 22 bytes long when it carries no comment, so it must start exactly there.
   // The size is tested first because the unsigned subtraction would wrap on a shorter string.
   // Without this record no other offset is known, hence the early return.
   if (zip.size() < 22 || le(zip, zip.size() - 22, 4) != 0x06054b50) {
      check(false, "no end of central directory (or a zip comment)");
      return z;
   }
   const size_t eocd = zip.size() - 22;
   const uint32_t count = le(zip, eocd + 10, 2), dirSize = le(zip, eocd + 12, 4),
                  dirAt = le(zip, eocd + 16, 4);
   check(le(zip, eocd + 8, 2) == count, "entry counts differ");
   check(dirAt + dirSize == eocd, "the central directory does not end the zip");
   // Two cursors run side by side: at walks the directory entries, local holds where the next
   // member's local header has to start. A first member with a 9-character name and 100 bytes of
   // data moves local from 0 to 30 + 9 + 100 = 139.
   size_t at = dirAt, local = 0;
   // An entry has 46 fixed bytes before its name. If the stored count is too high, the loop stops
   // at the end record and the count check after it reports the difference.
   for (uint32_t i = 0; i < count && at + 46 <= eocd; i++) {
      const size_t entry = at;
      check(le(zip, entry, 4) == 0x02014b50u, "central entry " + std::to_string(i));
      ZipMember m;
      m.madeBy = le(zip, entry + 4, 2);
      m.dosTime = le(zip, entry + 12, 2);
      m.dosDate = le(zip, entry + 14, 2);
      const uint32_t crc = le(zip, entry + 16, 4), csize = le(zip, entry + 20, 4),
                     usize = le(zip, entry + 24, 4), nameLen = le(zip, entry + 28, 2),
                     extraLen = le(zip, entry + 30, 2), commentLen = le(zip, entry + 32, 2),
                     offset = le(zip, entry + 42, 4);
      // Unix tools keep the file mode in the upper 16 bits of the external attributes: 0x81a40000
      // shifted down is 0x81a4, octal 0100644.
      m.mode = le(zip, entry + 38, 4) >> 16;
      m.name = zip.substr(entry + 46, nameLen);
      check(le(zip, entry + 8, 2) == 0, m.name + ": flags set");
      check(le(zip, entry + 10, 2) == 0, m.name + ": not stored");
      check(extraLen == 0, m.name + ": extra field in the central directory");
      check(commentLen == 0, m.name + ": comment");
      check(csize == usize, m.name + ": sizes differ");
      check(offset == local, m.name + ": members not back to back");
      at = entry + 46 + nameLen + extraLen + commentLen;

      check(le(zip, offset, 4) == 0x04034b50u, m.name + ": no local header");
      const uint32_t localNameLen = le(zip, offset + 26, 2), localExtra = le(zip, offset + 28, 2);
      // Both headers hold these fields in the same sequence, the central one two bytes later
      // because it starts with an additional version field. One comparison of 20 bytes thus covers
      // them all.
      check(zip.compare(offset + 6, 20, zip, entry + 8, 20) == 0,
            m.name + ": local flags, method, time, CRC or sizes differ");
      check(zip.substr(offset + 30, localNameLen) == m.name, m.name + ": local name differs");
      check(localExtra == 0, m.name + ": extra field in the local header");
      // The start is worked out from the local header's own lengths, the size from the directory.
      // substr cuts off at the end of the zip, so a truncated member comes out short and shows as
      // a CRC fault.
      m.data = zip.substr(offset + 30 + localNameLen + localExtra, usize);
      check(crc32(m.data) == crc, m.name + ": CRC");
      local = offset + 30 + localNameLen + localExtra + usize;
      z.members.push_back(m);
   }
   // Together the last three checks leave no unexplained bytes: the members must reach up to the
   // directory and the directory up to the end record.
   check(z.members.size() == count, "entries past the directory");
   check(local == dirAt, "bytes between the last member and the directory");
   check(at == eocd, "bytes after the directory");
   return z;
}

std::vector<std::string> memberNames(const std::vector<ZipMember> &members) {
   std::vector<std::string> out;
   for (const ZipMember &m : members) out.push_back(m.name);
   return out;
}

// ---------------------------------------------------------------------------
// XML

struct Xml {
   // Owns the parsed document and frees it, which is why copying is deleted. Nodes taken from
   // root() belong to the document, so the Xml object must outlive them. A parse error is recorded
   // as a failure and leaves root() null; callers check for that before they go on.
   xmlDocPtr doc = nullptr;
   explicit Xml(const std::string &text, const std::string &name) {
      doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), name.c_str(), nullptr,
                          XML_PARSE_NONET);
      EXPECT_NE(doc, nullptr) << name << " is not well-formed:\n" << text;
   }
   ~Xml() { xmlFreeDoc(doc); }
   Xml(const Xml &) = delete;
   Xml &operator=(const Xml &) = delete;
   xmlNodePtr root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

// The children of `parent`, which must be exactly `order`, by name.
std::map<std::string, xmlNodePtr> childrenInOrder(xmlNodePtr parent,
                                                  const std::vector<std::string> &order) {
   // A wrong order is a failure but does not stop the caller, who gets a map of what is there. A
   // repeated name keeps only its last node, though the comparison has then already failed.
   // Callers look nodes up with at(), so a missing element throws and ends that test.
   std::map<std::string, xmlNodePtr> by;
   if (!parent) {
      ADD_FAILURE() << "no element";
      return by;
   }
   const std::vector<xmlNodePtr> children = elements(parent);
   EXPECT_EQ(names(children), order) << "children of " << nameOf(parent);
   for (xmlNodePtr n : children) by[nameOf(n)] = n;
   return by;
}

// An element as one string: name, attributes, then text or children.
std::string describe(xmlNodePtr n) {
   // Appended piece by piece: GCC 12 at -O3 warns falsely on "<" + string.
   std::string s = "<";
   s.append(nameOf(n));
   for (xmlAttrPtr a = n->properties; a; a = a->next) {
      const char *name = reinterpret_cast<const char *>(a->name);
      s.append(" ").append(name).append("=").append(attr(n, name));
   }
   s += ">";
   const std::vector<xmlNodePtr> children = elements(n);
   // Text is taken only from an element without child elements, so indentation between children
   // does not count. Attribute values are written without quotes, in document order, as in
   // "<checksum checksum-type=sha-256>"; expected strings have to be written the same way.
   if (children.empty()) s += text(n);
   for (xmlNodePtr c : children) s += describe(c);
   return s + "</" + nameOf(n) + ">";
}

// Checks only the elements listed in values; the map may hold more. Each one listed must be a leaf
// with exactly that text. A missing element leaves this function at once, but the calling test
// carries on.
void expectValues(const std::map<std::string, xmlNodePtr> &by,
                  const std::map<std::string, std::string> &values, const std::string &where) {
   for (const auto &[element, value] : values) {
      const auto it = by.find(element);
      ASSERT_NE(it, by.end()) << where << ": no " << element;
      EXPECT_TRUE(elements(it->second).empty()) << where << ": " << element;
      EXPECT_EQ(text(it->second), value) << where << ": " << element;
   }
}

// Elements with another name are skipped, because systemReqs also holds maintenanceMode. Each
// platform becomes one string, such as "|7.0.0|embeddedEsx" with an empty locale, so a mismatch
// prints readably.
void expectPlatforms(xmlNodePtr parent, const std::string &element, const std::string &where) {
   std::vector<std::string> got, expected;
   for (xmlNodePtr p : elements(parent)) {
      if (nameOf(p) != element) continue;
      got.push_back(attr(p, "locale") + "|" + attr(p, "version") + "|" + attr(p, "productLineID"));
      // Stricter than having no child elements: even white space between the tags would fail.
      EXPECT_EQ(p->children, nullptr) << where;
   }
   for (const std::string &line : RELEASE_LINES) expected.push_back("|" + line + "|embeddedEsx");
   EXPECT_EQ(got, expected) << where;
}

// Shared by the bulletin file and the bulletin inside vmware.xml, which must have the same
// children in the same sequence.
const std::vector<std::string> BULLETIN_ORDER = {
    "id", "vendor", "summary", "severity", "category", "urgency", "releaseType", "description",
    "kbUrl", "contact", "componentNameSpec", "componentVersionSpec", "releaseDate", "platforms",
    "vibList"};

// ---------------------------------------------------------------------------

class Bundle : public ::testing::Test {
protected:
   // Filled once by SetUpTestSuite and only read by the tests, so the archives are not parsed
   // again for each test.
   static inline Zip outerZip, metadataZip;
   static inline std::vector<ZipMember> outer, metadata;
   static inline std::string vib, descriptor, sha256;
   static inline std::map<std::string, std::string> vibValues; // its descriptor's elements, two levels

   static void SetUpTestSuite() {
      vib = readFile(VIB_FILE);
      sha256 = digest("sha256sum", VIB_FILE);
      // Without a descriptor member the string stays empty, parsing it fails, and vibValues stays
      // empty; the tests that need the values assert on that first.
      for (const ArMember &m : readAr(vib))
         if (m.name == "descriptor.xml/") descriptor = m.data;
      Xml d(descriptor, "descriptor.xml");
      if (d.root())
         for (xmlNodePtr n : elements(d.root())) {
            vibValues[nameOf(n)] = text(n);
            // Children are filed under their bare names next to their parents, so a test can look
            // up a value without knowing its level. Where a name occurs twice, the later one wins.
            for (xmlNodePtr c : elements(n)) vibValues[nameOf(c)] = text(c);
         }
      outerZip = readZip(readFile(BUNDLE_FIRST), BUNDLE_FIRST);
      outer = outerZip.members;
      // The inner zip is read from the outer member's bytes, not from disk. If it is absent,
      // metadataZip has no faults either; the comparison of member names is what reveals it.
      for (const ZipMember &m : outer)
         if (m.name == "metadata.zip") metadataZip = readZip(m.data, "metadata.zip");
      metadata = metadataZip.members;
   }

   static const std::string &member(const std::vector<ZipMember> &zip, const std::string &name) {
      // Static, so that the reference returned for a missing member stays valid. The caller then
      // works on an empty string, which as XML yields a null root.
      static const std::string none;
      for (const ZipMember &m : zip)
         if (m.name == name) return m.data;
      ADD_FAILURE() << "no member " << name;
      return none;
   }
};

TEST_F(Bundle, MembersInOrderStoredWithModeAndThePackageTime) {
   // Compared with an empty list rather than tested for emptiness, so that a failure prints the
   // faults themselves.
   EXPECT_EQ(outerZip.faults, std::vector<std::string>{});
   EXPECT_EQ(metadataZip.faults, std::vector<std::string>{});
   EXPECT_EQ(memberNames(outer), (std::vector<std::string>{"index.xml", "vendor-index.xml",
                                                           "metadata.zip", VIB_PATH}));
   EXPECT_EQ(memberNames(metadata),
             (std::vector<std::string>{"vendor-index.xml", "vmware.xml", "vibs/" + VIB_ID + ".xml",
                                       "bulletins/" + BULLETIN_ID + ".xml"}));
   // The package's time is the last commit's, in UTC, to the two seconds a
   // zip time holds.
   const time_t commit = std::stol(readFile(std::string(TARVEX_KIT_BUILDS) + "/commit-time"));
   // Integer division rounds an odd second down, 7 to 6, since the format counts in steps of two.
   // gmtime keeps the result independent of the time zone the test runs in.
   const time_t even = commit / 2 * 2;
   const struct tm *t = gmtime(&even);
   // The year is counted from 1980 while tm_year starts at 1900, and months start at 1 instead of
   // 0. For tm_year 100, tm_mon 0 and day 1 this gives 20 << 9 | 1 << 5 | 1 = 0x2821.
   const uint32_t date = static_cast<uint32_t>((t->tm_year - 80) << 9 | (t->tm_mon + 1) << 5 | t->tm_mday);
   // The seconds are halved to fit five bits: 10:20:30 gives 10 << 11 | 20 << 5 | 15 = 0x528f.
   const uint32_t clock = static_cast<uint32_t>(t->tm_hour << 11 | t->tm_min << 5 | t->tm_sec / 2);
   for (const std::vector<ZipMember> *zip : {&outer, &metadata}) {
      for (const ZipMember &m : *zip) {
         EXPECT_EQ(m.mode, 0100644u) << m.name;
         EXPECT_EQ(m.madeBy >> 8, 3u) << m.name << ": not made on Unix";
         EXPECT_EQ(m.dosDate, date) << m.name;
         EXPECT_EQ(m.dosTime, clock) << m.name;
      }
   }
}

TEST_F(Bundle, HoldsTheVibByteForByte) {
   ASSERT_FALSE(vib.empty());
   // A plain truth check, because EXPECT_EQ would print both binaries on a mismatch.
   EXPECT_TRUE(member(outer, VIB_PATH) == vib);
   // The test of the vendor index reads only the outer copy; this equality extends its result to
   // the inner one.
   EXPECT_EQ(member(outer, "vendor-index.xml"), member(metadata, "vendor-index.xml"));
}

TEST_F(Bundle, IndexNamesTheVendor) {
   Xml x(member(outer, "index.xml"), "index.xml");
   ASSERT_NE(x.root(), nullptr);
   EXPECT_EQ(nameOf(x.root()), "vendorList");
   const auto top = childrenInOrder(x.root(), {"vendor"});
   const auto vendor = childrenInOrder(top.at("vendor"), {"name", "code", "indexfile", "patchUrl",
                                                          "relativePath", "content"});
   expectValues(vendor, {{"name", "tarvex"}, {"code", "TVX"}, {"indexfile", "vendor-index.xml"},
                         {"patchUrl", ""}, {"relativePath", ""}}, "index.xml");
   expectValues(childrenInOrder(vendor.at("content"), {"name", "type"}),
                {{"name", "VMware ESX"}, {"type", "http://www.vmware.com/depotmanagement/esx"}},
                "index.xml content");
}

TEST_F(Bundle, VendorIndexServesEachReleaseLine) {
   Xml x(member(outer, "vendor-index.xml"), "vendor-index.xml");
   ASSERT_NE(x.root(), nullptr);
   EXPECT_EQ(nameOf(x.root()), "metaList");
   const std::vector<xmlNodePtr> entries = elements(x.root());
   // Has to be fatal: the loop uses the same index for both lists.
   ASSERT_EQ(entries.size(), RELEASE_LINES.size());
   for (size_t i = 0; i < entries.size(); i++) {
      EXPECT_EQ(nameOf(entries[i]), "metadata");
      expectValues(childrenInOrder(entries[i], {"productId", "version", "locale", "url", "channelName"}),
                   {{"productId", "embeddedEsx"}, {"version", RELEASE_LINES[i]}, {"locale", ""},
                    {"url", "metadata.zip"}, {"channelName", "default"}},
                   "vendor-index.xml metadata " + std::to_string(i));
   }
}

// The bulletin's values up to vibList, as in the bulletin file and in
// vmware.xml.
void expectBulletinHead(const std::map<std::string, xmlNodePtr> &b,
                        const std::map<std::string, std::string> &vibValues, const std::string &where) {
   expectValues(b, {{"id", BULLETIN_ID}, {"vendor", "tarvex"}, {"summary", vibValues.at("summary")},
                    {"severity", "general"}, {"category", "enhancement"}, {"urgency", "important"},
                    {"releaseType", "extension"}, {"description", vibValues.at("description")},
                    {"kbUrl", ""}, {"contact", ""}, {"releaseDate", vibValues.at("release-date")}},
                where);
   // These two elements carry their values in attributes, which expectValues does not look at.
   EXPECT_EQ(attr(b.at("componentNameSpec"), "name"), "tarvex") << where;
   EXPECT_EQ(attr(b.at("componentNameSpec"), "uiString"), "tarvex") << where;
   EXPECT_EQ(attr(b.at("componentVersionSpec"), "version"), VERSION) << where;
   EXPECT_EQ(attr(b.at("componentVersionSpec"), "uiString"), VERSION) << where;
   expectPlatforms(b.at("platforms"), "softwarePlatform", where + " platforms");
   // expectPlatforms ignores elements of other names, so the count is needed to rule them out.
   EXPECT_EQ(elements(b.at("platforms")).size(), RELEASE_LINES.size()) << where;
}

TEST_F(Bundle, BulletinMakesTheVibAComponent) {
   // The lookups with at() below would otherwise end in a bare exception that does not point to
   // the descriptor.
   ASSERT_FALSE(vibValues.empty());
   Xml x(member(metadata, "bulletins/" + BULLETIN_ID + ".xml"), "bulletin");
   ASSERT_NE(x.root(), nullptr);
   EXPECT_EQ(nameOf(x.root()), "bulletin");
   const auto b = childrenInOrder(x.root(), BULLETIN_ORDER);
   expectBulletinHead(b, vibValues, "bulletin");
   // The bulletin file refers to the VIB by ID alone, whereas vmware.xml describes it in full at
   // the same place.
   expectValues(childrenInOrder(b.at("vibList"), {"vibID"}), {{"vibID", VIB_ID}}, "bulletin vibList");
}

TEST_F(Bundle, VmwareXmlDescribesTheVibFile) {
   ASSERT_FALSE(vibValues.empty());
   Xml x(member(metadata, "vmware.xml"), "vmware.xml");
   ASSERT_NE(x.root(), nullptr);
   EXPECT_EQ(nameOf(x.root()), "metadataResponse");
   const auto top = childrenInOrder(x.root(), {"version", "timestamp", "bulletin"});
   expectValues(top, {{"version", "3.0"}, {"timestamp", vibValues.at("release-date")}}, "vmware.xml");
   const auto b = childrenInOrder(top.at("bulletin"), BULLETIN_ORDER);
   expectBulletinHead(b, vibValues, "vmware.xml bulletin");

   const auto list = childrenInOrder(b.at("vibList"), {"vib"});
   const auto v = childrenInOrder(list.at("vib"), {"vibVersion", "vibID", "name", "version", "vendor",
                                                   "vibType", "summary", "systemReqs", "relationships",
                                                   "postInstall", "softwareTags", "vibFile"});
   expectValues(v, {{"vibVersion", "1.4.5"}, {"vibID", VIB_ID}, {"name", "tarvex"}, {"version", VERSION},
                    {"vendor", vibValues.at("vendor")}, {"vibType", vibValues.at("type")},
                    {"summary", vibValues.at("summary")}, {"softwareTags", ""}},
                "vmware.xml vib");
   // childrenInOrder does not fit here, as swPlatform repeats and its map would keep one of them.
   // Instead the first child, the total (1 + 2 = 3) and the platforms are checked separately.
   const std::vector<xmlNodePtr> reqs = elements(v.at("systemReqs"));
   ASSERT_FALSE(reqs.empty());
   EXPECT_EQ(describe(reqs[0]), "<maintenanceMode>" + vibValues.at("maintenance-mode") + "</maintenanceMode>");
   EXPECT_EQ(reqs.size(), 1 + RELEASE_LINES.size());
   expectPlatforms(v.at("systemReqs"), "swPlatform", "vmware.xml systemReqs");
   const auto relations = childrenInOrder(v.at("relationships"),
                                          {"depends", "conflicts", "replaces", "provides", "compatibleWith"});
   for (const auto &[name, node] : relations) EXPECT_EQ(node->children, nullptr) << name;
   expectValues(childrenInOrder(v.at("postInstall"), {"rebootRequired", "hostdRestart"}),
                {{"rebootRequired", "false"}, {"hostdRestart", "true"}}, "vmware.xml postInstall");
   const auto file = childrenInOrder(v.at("vibFile"), {"sourceUrl", "relativePath", "packedSize", "checksum"});
   // Size and checksum are taken from the VIB file in the build directory, not from the bundle's
   // copy; HoldsTheVibByteForByte ties the two together.
   expectValues(file, {{"sourceUrl", ""}, {"relativePath", VIB_PATH}, {"packedSize", std::to_string(vib.size())}},
                "vmware.xml vibFile");
   expectValues(childrenInOrder(file.at("checksum"), {"checksumType", "checksum"}),
                {{"checksumType", "sha-256"}, {"checksum", sha256}}, "vmware.xml checksum");
}

TEST_F(Bundle, VibXmlIsTheDescriptorWithItsPlaceSizeAndChecksum) {
   Xml d(descriptor, "descriptor.xml");
   Xml x(member(metadata, "vibs/" + VIB_ID + ".xml"), "vibs/" + VIB_ID + ".xml");
   ASSERT_NE(d.root(), nullptr);
   ASSERT_NE(x.root(), nullptr);
   EXPECT_EQ(nameOf(x.root()), "vib");
   EXPECT_EQ(attr(x.root(), "version"), attr(d.root(), "version"));
   std::vector<std::string> expected;
   for (xmlNodePtr n : elements(d.root())) {
      expected.push_back(describe(n));
      if (nameOf(n) == "software-tags") {
         expected.push_back("<relative-path>" + VIB_PATH + "</relative-path>");
         expected.push_back("<packed-size>" + std::to_string(vib.size()) + "</packed-size>");
         expected.push_back("<checksum checksum-type=sha-256>" + sha256 + "</checksum>");
      }
   }
   std::vector<std::string> got;
   for (xmlNodePtr n : elements(x.root())) got.push_back(describe(n));
   EXPECT_EQ(got, expected);
   // What the depot learns the component installs.
   std::vector<std::string> files;
   for (xmlNodePtr n : elements(x.root()))
      if (nameOf(n) == "file-list")
         for (xmlNodePtr f : elements(n)) files.push_back(text(f));
   EXPECT_EQ(files, (std::vector<std::string>{"etc/vmware/vm-support/tarvex.mfx",
                                              "opt/tarvex/bin/tarvex_cli",
                                              "usr/lib/vmware/esxcli/ext/tarvex.xml"}));
}

TEST(BundleBuilds, SecondBuildInAnotherTimeZoneAndUmaskGivesTheSameBytes) {
   // Needs none of the parsed state, hence no fixture. The helper also insists on two different
   // paths and a first file that is not empty, so the comparison cannot pass on nothing.
   expectSameBytes(BUNDLE_FIRST, BUNDLE_SECOND);
}

} // namespace
