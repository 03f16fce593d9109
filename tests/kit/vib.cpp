// The VIB of the kit build against the stand-in kit: its ar members, its
// descriptor, its payload against what `cmake --install --strip` lays out,
// the program in it and the unstripped one beside it, and a second build at
// another path giving the same bytes.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "files.h"
#include "fixture.h"
#include "helpers.h"
#include "paths.h"
#include "runner.h"

using namespace tarvex_test;
namespace fs = std::filesystem;

namespace {

const std::string VIB_FIRST = KIT_BUILD_FIRST + "/" + TARVEX_VIB_NAME;
const std::string VIB_SECOND = KIT_BUILD_SECOND + "/" + TARVEX_VIB_NAME;
const std::string UNSTRIPPED = KIT_BUILD_FIRST + "/" + TARVEX_VIB_UNSTRIPPED_NAME;
const std::string PROGRAM_PATH = "opt/tarvex/bin/tarvex_cli";
const std::string PLUGIN_PATH = "usr/lib/vmware/esxcli/ext/tarvex.xml";
const std::string MANIFEST_PATH = "etc/vmware/vm-support/tarvex.mfx";

struct TarEntry {
   std::string mode, owner, path;
   std::string time; // UTC, as tar --full-time --utc prints it
};

// Splits each listing line at white space, so the fields must come in the order mode, owner, size,
// date, clock, path. The size is read only to step over it, and a path with a space would be cut
// at the space.
std::vector<TarEntry> listTar(const fs::path &tar) {
   std::vector<TarEntry> entries;
   std::istringstream in(shell("tar --numeric-owner --full-time --utc -tvf '" + tar.string() + "'"));
   for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      TarEntry e;
      std::string size, date, clock;
      words >> e.mode >> e.owner >> size >> date >> clock >> e.path;
      // The fixed offset is true because tar was asked for UTC. It gives the time the same form as
      // the descriptor's release date, so the two can be compared as text.
      e.time = date + "T" + clock + "+00:00";
      entries.push_back(e);
   }
   return entries;
}

// Every entry below `root` as path -> "mode" (octal, with d for directories),
// and for files the content.
std::map<std::string, std::string> describeTree(const fs::path &root) {
   // A directory of mode 0755 becomes "d0755", a file of mode 0444 becomes "-0444 " and its bytes.
   // Owners and times are left out, so a tree unpacked from the tar can equal one that was just
   // installed.
   std::map<std::string, std::string> tree;
   for (const auto &entry : fs::recursive_directory_iterator(root)) {
      struct stat st;
      EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
      char mode[16];
      // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits as well as the nine
      // permission bits, so a difference in them shows too.
      snprintf(mode, sizeof mode, "%c%04o", S_ISDIR(st.st_mode) ? 'd' : '-', st.st_mode & 07777);
      std::string what = mode;
      if (entry.is_regular_file()) what.append(" ").append(readFile(entry.path()));
      // Keys are relative to the root, so that trees in two different temporary directories can
      // compare equal.
      tree[fs::relative(entry.path(), root).string()] = what;
   }
   return tree;
}

// The first build's VIB, unpacked once for all tests.
class Vib : public ::testing::Test {
protected:
   // Static because the set-up runs once for the suite while each test gets a fixture object of
   // its own. A pointer lets the tear-down end the directory's life at a known point.
   static inline TempDir *dir = nullptr;
   static inline std::vector<ArMember> members;
   static inline fs::path payload, tar, root;

   static void SetUpTestSuite() {
      dir = new TempDir("tarvex-vib");
      members = readAr(readFile(VIB_FIRST));
      // Member names carry a closing slash, which is cut off for the file name: "sig.pkcs7/" is
      // written as "sig.pkcs7". The paths set below rely on this step having written "tarvex".
      for (const ArMember &m : members) writeFile(dir->path / m.name.substr(0, m.name.size() - 1), m.data);
      payload = dir->path / "tarvex";
      tar = dir->path / "payload.tar";
      root = dir->path / "root";
      fs::create_directory(root);
      // The decompressed tar is kept as a file because tests list it and take digests of it,
      // besides extracting it.
      shell("gzip -dc '" + payload.string() + "' > '" + tar.string() + "'");
      // With -p the files get the modes recorded in the archive, not ones reduced by the umask of
      // whoever runs the tests; the tree comparison depends on that.
      shell("tar -xpf '" + tar.string() + "' -C '" + root.string() + "'");
   }
   static void TearDownTestSuite() {
      delete dir;
      dir = nullptr;
   }
   std::string descriptorText() const { return readFile(dir->path / "descriptor.xml"); }
};

TEST_F(Vib, ThreeMembersInOrderWrittenDeterministically) {
   // Read again here: a failed check while the fixture reads it would only
   // skip the tests.
   members = readAr(readFile(VIB_FIRST));
   // Fatal on a mismatch, because the lines below index the three members.
   ASSERT_EQ(members.size(), 3u);
   EXPECT_EQ(members[0].name, "descriptor.xml/");
   EXPECT_EQ(members[1].name, "sig.pkcs7/");
   EXPECT_EQ(members[2].name, "tarvex/");
   EXPECT_EQ(members[1].data, "") << "an unsigned package has an empty signature";
   for (const ArMember &m : members) {
      EXPECT_EQ(m.mtime, "0") << m.name;
      EXPECT_EQ(m.uid, "0") << m.name;
      EXPECT_EQ(m.gid, "0") << m.name;
   }
   // gzip -n: no file name (flag bit 3) and no time in the header.
   const std::string &gz = members[2].data;
   // A gzip header is at least 10 bytes long, so the flag byte at 3 and the time at 4 to 7 can be
   // read after this.
   ASSERT_GE(gz.size(), 10u);
   EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
   EXPECT_EQ(gz[3] & 0x08, 0) << "payload carries a file name";
   // Built from a count, since a literal of NUL characters would convert to an empty string.
   EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "payload carries a time";
   // GNU tar's own header magic, not POSIX ustar.
   EXPECT_EQ(readFile(tar).substr(257, 8), std::string("ustar  \0", 8));
}

TEST_F(Vib, DescriptorHasExactlyItsElementsInOrder) {
   const std::string xml = descriptorText();
   xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "descriptor.xml",
                                 nullptr, XML_PARSE_NONET);
   ASSERT_NE(doc, nullptr) << "descriptor.xml is not well-formed:\n" << xml;
   xmlNodePtr vib = xmlDocGetRootElement(doc);
   EXPECT_STREQ(reinterpret_cast<const char *>(vib->name), "vib");
   EXPECT_EQ(attr(vib, "version"), "5.0");

   const std::vector<xmlNodePtr> children = elements(vib);
   const std::vector<std::string> order = {
       "type", "name", "version", "vendor", "summary", "description", "release-date", "urls",
       "relationships", "software-tags", "system-requires", "file-list", "acceptance-level",
       "live-install-allowed", "live-remove-allowed", "cimom-restart", "stateless-ready",
       "overlay", "payloads"};
   ASSERT_EQ(names(children), order);
   std::map<std::string, xmlNodePtr> by;
   for (xmlNodePtr n : children) by[reinterpret_cast<const char *>(n->name)] = n;

   const std::map<std::string, std::string> values = {
       {"type", "bootbank"}, {"name", "tarvex"}, {"version", TARVEX_VIB_VERSION},
       {"acceptance-level", "community"}, {"live-install-allowed", "true"},
       {"live-remove-allowed", "true"}, {"cimom-restart", "false"},
       {"stateless-ready", "true"}, {"overlay", "false"}};
   for (const auto &[element, value] : values) EXPECT_EQ(text(by[element]), value) << element;
   EXPECT_TRUE(std::regex_match(text(by["vendor"]), std::regex("[a-z]+")));
   const std::string summary = text(by["summary"]);
   EXPECT_NE(summary.find("TEST BUILD"), std::string::npos) << summary;
   EXPECT_NE(summary.find("never install"), std::string::npos) << summary;
   EXPECT_FALSE(text(by["description"]).empty());

   // The release date is the time of the last commit, as the kit build saw it.
   const time_t commit = std::stol(readFile(std::string(TARVEX_KIT_BUILDS) + "/commit-time"));
   char date[40];
   strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S+00:00", gmtime(&commit));
   EXPECT_EQ(text(by["release-date"]), date);

   for (const char *empty : {"urls", "software-tags"}) EXPECT_TRUE(elements(by[empty]).empty()) << empty;
   const std::vector<xmlNodePtr> relations = elements(by["relationships"]);
   EXPECT_EQ(names(relations), (std::vector<std::string>{"depends", "conflicts", "replaces",
                                                         "provides", "compatibleWith"}));
   for (xmlNodePtr r : relations) EXPECT_EQ(r->children, nullptr) << r->name;
   const std::vector<xmlNodePtr> requires_ = elements(by["system-requires"]);
   ASSERT_EQ(names(requires_), std::vector<std::string>{"maintenance-mode"});
   EXPECT_EQ(text(requires_[0]), "false");

   std::vector<std::string> listed;
   for (xmlNodePtr f : elements(by["file-list"])) {
      EXPECT_STREQ(reinterpret_cast<const char *>(f->name), "file");
      listed.push_back(text(f));
   }
   std::vector<std::string> inPayload;
   for (const TarEntry &e : listTar(tar))
      if (e.mode[0] == '-') inPayload.push_back(e.path);
   EXPECT_EQ(listed, inPayload);
   EXPECT_EQ(listed, (std::vector<std::string>{MANIFEST_PATH, PROGRAM_PATH, PLUGIN_PATH}));

   const std::vector<xmlNodePtr> payloads = elements(by["payloads"]);
   ASSERT_EQ(names(payloads), std::vector<std::string>{"payload"});
   xmlNodePtr p = payloads[0];
   EXPECT_EQ(attr(p, "name"), "tarvex");
   EXPECT_EQ(attr(p, "type"), "tgz");
   EXPECT_EQ(attr(p, "size"), std::to_string(fs::file_size(payload)));
   const std::vector<xmlNodePtr> sums = elements(p);
   ASSERT_EQ(names(sums), std::vector<std::string>(3, "checksum"));
   const std::vector<std::vector<std::string>> expected = {
       {"sha-256", "gunzip", digest("sha256sum", tar)},
       {"sha-256", "<none>", digest("sha256sum", payload)},
       {"sha-1", "gunzip", digest("sha1sum", tar)}};
   for (size_t i = 0; i < sums.size(); i++)
      EXPECT_EQ((std::vector<std::string>{attr(sums[i], "checksum-type"),
                                           attr(sums[i], "verify-process"), text(sums[i])}),
                expected[i]) << "checksum " << i;
   xmlFreeDoc(doc);
}

TEST_F(Vib, PayloadEntriesModesOwnersAndTime) {
   const std::string date = shell("sed -n 's:.*<release-date>\\(.*\\)</release-date>.*:\\1:p' '" +
                                  (dir->path / "descriptor.xml").string() + "'");
   std::vector<std::string> listing;
   for (const TarEntry &e : listTar(tar)) {
      listing.push_back(e.mode + " " + e.owner + " " + e.path);
      EXPECT_EQ(e.time + "\n", date) << e.path;
   }
   EXPECT_EQ(listing, (std::vector<std::string>{
                          "drwxr-xr-x 0/0 etc/",
                          "drwxr-xr-x 0/0 etc/vmware/",
                          "drwxr-xr-x 0/0 etc/vmware/vm-support/",
                          "-r--r--r-- 0/0 etc/vmware/vm-support/tarvex.mfx",
                          "drwxr-xr-x 0/0 opt/",
                          "drwxr-xr-x 0/0 opt/tarvex/",
                          "drwxr-xr-x 0/0 opt/tarvex/bin/",
                          "-r-xr-xr-x 0/0 opt/tarvex/bin/tarvex_cli",
                          "drwxr-xr-x 0/0 usr/",
                          "drwxr-xr-x 0/0 usr/lib/",
                          "drwxr-xr-x 0/0 usr/lib/vmware/",
                          "drwxr-xr-x 0/0 usr/lib/vmware/esxcli/",
                          "drwxr-xr-x 0/0 usr/lib/vmware/esxcli/ext/",
                          "-r--r--r-- 0/0 usr/lib/vmware/esxcli/ext/tarvex.xml",
                      }));
   EXPECT_EQ(readFile(root / PLUGIN_PATH), readFile(TARVEX_SOURCE_DIR "/esxcli/tarvex.xml"));
   // The manifest is its source with the time limit the build computed.
   std::string manifest = readFile(TARVEX_SOURCE_DIR "/support/tarvex.mfx.in");
   const std::string placeholder = "@TARVEX_SUPPORT_TIMEOUT@";
   const size_t at = manifest.find(placeholder);
   ASSERT_NE(at, std::string::npos);
   manifest.replace(at, placeholder.size(), std::to_string(TARVEX_SUPPORT_TIMEOUT));
   EXPECT_EQ(readFile(root / MANIFEST_PATH), manifest);
}

TEST_F(Vib, PayloadIsWhatInstallLaysOut) {
   TempDir install("tarvex-install");
   // DESTDIR is put before the prefix /, so a file meant for /opt/tarvex lands in opt/tarvex below
   // the temporary directory.
   shell("DESTDIR='" + install.path.string() + "' cmake --install '" + KIT_BUILD_FIRST +
         "' --prefix / --strip >/dev/null");
   EXPECT_EQ(describeTree(root), describeTree(install.path));
}

TEST_F(Vib, ProgramCarriesNoPathOfTheBuildMachine) {
   const std::string program = (root / PROGRAM_PATH).string();
   const std::string dynamic = shell("readelf -d '" + program + "'");
   EXPECT_NE(dynamic.find("Shared library: [libvmkmgmt.so]"), std::string::npos) << dynamic;
   EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << dynamic;
   // Needs its own check: the text "RUNPATH" does not contain "RPATH".
   EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
   // Searching the raw bytes also finds paths outside the dynamic section, such as those in string
   // constants.
   const std::string bytes = readFile(program);
   for (const std::string &path : {std::string(TARVEX_SOURCE_DIR), std::string(TARVEX_KIT_BUILDS),
                                   STANDIN_KIT})
      EXPECT_EQ(bytes.find(path), std::string::npos) << "the program names " << path;
}

// The program in the VIB carries no symbol table; the one beside the VIB
// does, and stripped it is the VIB's program byte for byte.
TEST_F(Vib, ProgramIsStrippedAndTheCopyBesideTheVibIsNot) {
   const std::string program = (root / PROGRAM_PATH).string();
   // -W keeps each section on one line, and the spaces in the searched text make it match the
   // whole section name.
   const auto sections = [](const std::string &file) { return shell("readelf -SW '" + file + "'"); };
   EXPECT_EQ(sections(program).find(" .symtab "), std::string::npos) << program;
   EXPECT_NE(sections(UNSTRIPPED).find(" .symtab "), std::string::npos) << UNSTRIPPED;
   TempDir scratch("tarvex-strip");
   const std::string stripped = (scratch.path / "tarvex_cli").string();
   // -o writes the stripped program to a new file and leaves the build's unstripped copy as it
   // was.
   shell(std::string(TARVEX_STRIP) + " -o '" + stripped + "' '" + UNSTRIPPED + "'");
   // A plain comparison inside EXPECT_TRUE keeps a failure from printing two whole binaries.
   EXPECT_TRUE(readFile(stripped) == readFile(program))
       << UNSTRIPPED << ", stripped, is not the VIB's program";
}

TEST_F(Vib, ProgramRunsARegisterRead) {
   Invocation inv;
   inv.args = {REGISTER_READ, "-n", "vmnic2", "-a", "100", "-c", "2"};
   const Result expected = runBoth(inv);
   inv.env = {standinLibraryPath()};
   const Result run = runBinary((root / PROGRAM_PATH).string(), inv);
   EXPECT_EQ(run.status, expected.status);
   EXPECT_EQ(run.err, expected.err);
   EXPECT_EQ(run.out, expected.out);
   // Equal results could also be two equal failures, so a printed register row is required: the
   // address 100 is read as hexadecimal and shown as 0x100.
   EXPECT_NE(run.out.find("0x100\t"), std::string::npos) << run.out;
}

// Not a fixture test, since the packages are compared whole and nothing has to be unpacked.
TEST(VibBuilds, SecondBuildInAnotherTimeZoneAndUmaskGivesTheSameBytes) {
   expectSameBytes(VIB_FIRST, VIB_SECOND);
}

} // namespace
