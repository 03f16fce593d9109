// The kit build against the stand-in kit: both kit programs, run with the
// stand-in libvmkmgmt on their library path (traced and untraced, with
// runBoth's checks), must print, exit and send byte for byte what the
// simulated build's programs do for the same command line on the same host. A kit program that fails to load, was built against the
// wrong header or links the wrong library shows here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "paths.h"
#include "runner.h"

using namespace tarvex_test;

namespace {

struct KitCase {
   const char *name;
   json host; // null: the built-in default host
   std::vector<std::string> args;
};

json closedFamily(const std::string &family) {
   return hostWith([&](json &h) { h["families"][family] = {{"open", false}}; });
}

const std::vector<KitCase> &kitCases() {
   static const std::vector<KitCase> cases = {
       {"read_default_host", nullptr, {REGISTER_READ, "-n", "vmnic2", "-a", "100", "-c", "2"}},
       {"read_past_end", testHost(), {REGISTER_READ, "-n", "vmnic0", "-a", "3c", "-c", "4"}},
       {"read_unknown_vmnic", testHost(), {REGISTER_READ, "-n", "vmnic9", "-a", "0"}},
       {"write", testHost(), {REGISTER_WRITE, "-n", "vmnic2", "-a", "10", "-v", "1f"}},
       {"write_fault", hostWithFaults({{{"callback", 16}, {"rc", 1}}}),
        {REGISTER_WRITE, "-n", "vmnic4", "-a", "8", "-v", "ffffffff"}},
       {"dump_1g", testHost(), {REGISTER_DUMP, "-n", "vmnic0"}},
       {"dump_closed_10g", closedFamily("pemrax"), {REGISTER_DUMP, "-n", "vmnic2"}},
       {"eeprom_read", testHost(), {EEPROM_READ, "-n", "vmnic0", "-o", "5", "-l", "20"}},
       {"eeprom_read_past_end", testHost(), {EEPROM_READ, "-n", "vmnic2", "-o", "1ff0", "-l", "64"}},
       {"eeprom_dump", testHost(), {EEPROM_DUMP, "-n", "vmnic1"}},
       {"eeprom_dump_fault", hostWithFaults({{{"callback", 19}, {"rc", 2}}}),
        {EEPROM_DUMP, "-n", "vmnic0"}},
       {"vf_set", testHost(), {SRIOV_VF_SET, "-n", "vmnic4", "-v", "3", "-t", "true", "-s", "false"}},
       {"vf_set_on_1g", testHost(), {SRIOV_VF_SET, "-n", "vmnic0", "-v", "1", "-t", "true"}},
       {"vf_get_all", nullptr, {SRIOV_VF_GET, "-n", "vmnic4"}},
       {"vf_get_closed_40g", closedFamily("zormi"), {SRIOV_VF_GET, "-n", "vmnic4", "-v", "1"}},
       {"no_family_opens",
        noFamilyOpens(),
        {REGISTER_READ, "-n", "vmnic0", "-a", "0"}},
       {"unknown_command", testHost(), {"tarvex.nothing"}},
   };
   return cases;
}

void PrintTo(const KitCase &c, std::ostream *os) { *os << c.name; }

class KitProgram : public ::testing::TestWithParam<KitCase> {};

TEST_P(KitProgram, SameAsSimulatedBuild) {
   const KitCase &c = GetParam();
   Invocation inv;
   inv.host = c.host;
   inv.args = c.args;
   const Result expected = runBoth(inv);
   ASSERT_NE(expected.out.find("<output"), std::string::npos) << expected.out;

   inv.env = {standinLibraryPath()};
   const Builds kit = {KIT_BUILD_FIRST + "/bin64/tarvex_cli", KIT_BUILD_FIRST + "/bin32/tarvex_cli"};
   const Result got = runBoth(inv, kit);
   EXPECT_EQ(got.out, expected.out);
   EXPECT_EQ(got.err, expected.err);
   EXPECT_EQ(got.status, expected.status);
   EXPECT_EQ(got.trace, expected.trace);
}

std::string caseName(const ::testing::TestParamInfo<KitCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, KitProgram, ::testing::ValuesIn(kitCases()), caseName);

// The stand-in header declares nothing unless all three devkit macros are
// defined; that the kit build compiles at all shows that it defines them.
TEST(StandinKit, HeaderNeedsAllThreeDevkitMacros) {
   const std::vector<std::string> macros = {"VMK_DEVKIT_HAS_API_VMKAPI_BASE",
                                            "VMK_DEVKIT_USES_PUBLIC_APIS",
                                            "VMK_DEVKIT_USES_BINARY_COMPATIBLE_APIS"};
   const std::string probe = "printf '#include <vmkapi.h>\\nvmk_MgmtUserHandle h;\\n' | cc -fsyntax-only -x c -I" +
                             STANDIN_KIT + "/include";
   for (size_t left_out = 0; left_out <= macros.size(); left_out++) {
      std::string command = probe;
      for (size_t i = 0; i < macros.size(); i++)
         if (i != left_out) command += " -D" + macros[i];
      command += " - 2>/dev/null";
      const bool compiles = std::system(command.c_str()) == 0;
      EXPECT_EQ(compiles, left_out == macros.size()) << command;
   }
}

} // namespace
