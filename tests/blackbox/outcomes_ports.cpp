// Every port the drivers report is reachable: up to 255 per family, of all
// three families, under a vmnic name of up to 31 characters. A name that
// fills its 32-byte field without a NUL leaves its port unnamed. Whether a
// name reaches a port shows in a read of register 0 through it, whose one
// request names the port's family and device handle. (That every port of
// 255 per family is in the table with its own name and handle shows in the
// port list too, see blackbox_list.cpp.)
#include <gtest/gtest.h>

#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

// Names of generated hosts: family f's device i is vmnic<300 * f + i>.
const size_t STRIDE = 300;

json hostOfSizes(const std::vector<size_t> &counts) { return outcomes::hostOfSizes(counts, STRIDE); }

// A port of a generated host and its name.
struct Named {
   std::string vmnic;
   Device port;
};

Named portOf(size_t family, size_t index) {
   return {"vmnic" + std::to_string(STRIDE * family + index),
           {FAMILIES[family].name, 0x1000 * (family + 1) + index}};
}

// A read of register 0 through `vmnic` that reaches `p`.
Case reaches(const json &host, const std::string &vmnic, const Device &p) {
   return {vmnic, host, {REGISTER_READ, "-n", vmnic, "-a", "0"},
           blockOf(REGISTER_READ, readBody(p, {0})), readRequests(p, {0})};
}
// The same read, which reaches no port: refused, or where start-up left a
// port unnamed (`status` EXIT_FAILED) a failure, since the name may be
// that port's.
Case reachesNone(const json &host, const std::string &vmnic, int status = EXIT_REFUSED) {
   return {"none: " + vmnic, host, {REGISTER_READ, "-n", vmnic, "-a", "0"},
           blockOf(REGISTER_READ, NO_PORT), {}, "", status};
}

// Every port of the families of `counts`, in port-table order.
std::vector<Named> portsOf(const std::vector<size_t> &counts) {
   std::vector<Named> ports;
   for (size_t f = 0; f < FAMILY_COUNT; f++)
      for (size_t i = 0; i < counts[f]; i++) ports.push_back(portOf(f, i));
   return ports;
}

// Every port of the families of `counts`, each reached by its name.
std::vector<Case> everyPort(const std::vector<size_t> &counts) {
   const json host = hostOfSizes(counts);
   std::vector<Case> cases;
   for (const Named &n : portsOf(counts)) cases.push_back(reaches(host, n.vmnic, n.port));
   return cases;
}

// Three quad-port adapters of one family, two ports of each other.
TEST(EveryPort, TwelveOfOneFamily) {
   runCases(everyPort({12, 2, 2}));
   runCases({reachesNone(hostOfSizes({12, 2, 2}), "vmnic12")});
}

// A case run once, on the traced x86-64 build, with runCase's checks of
// that run: a port among many read alike, whose read on the other builds
// and untraced the edge ports show.
void runTracedOnce(const Case &c) {
   SCOPED_TRACE(c.name);
   const Invocation inv = invocationOf(c);
   const Result r = runBinary(binary64(), inv);
   EXPECT_EQ(r.out, c.out) << "standard output";
   EXPECT_EQ(r.err, c.err) << "standard error";
   EXPECT_EQ(r.status, c.status) << "exit status";
   EXPECT_EQ(commandRequests(inv, r), c.requests) << "requests";
}

// The most a device list holds, in a family of its own and after the
// ports of the other families.
const std::vector<size_t> MOST_OF_ONE = {2, 2, 255};

// Each port once, on one build.
class MostPortsOfAFamily : public testing::TestWithParam<size_t> {};

TEST_P(MostPortsOfAFamily, EachIsReached) {
   // A slice of the 259 ports per instance, so that they run side by side.
   const json host = hostOfSizes(MOST_OF_ONE);
   const std::vector<Named> all = portsOf(MOST_OF_ONE);
   for (size_t k = GetParam(); k < all.size(); k += 8)
      runTracedOnce(reaches(host, all[k].vmnic, all[k].port));
}

INSTANTIATE_TEST_SUITE_P(Slices, MostPortsOfAFamily, testing::Range<size_t>(0, 8));

// The ports of the small families, and the zormi ports at the ends of the
// list and on both sides of 128, on both builds, traced and untraced.
TEST(EveryPort, EdgesOfTheMostPortsOfAFamilyOnEveryBuild) {
   const json host = hostOfSizes(MOST_OF_ONE);
   std::vector<Case> cases;
   for (size_t f = 0; f < ZORMI; f++)
      for (size_t i : {size_t{0}, size_t{1}}) {
         const Named n = portOf(f, i);
         cases.push_back(reaches(host, n.vmnic, n.port));
      }
   for (size_t i : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{253}, size_t{254}}) {
      const Named n = portOf(ZORMI, i);
      cases.push_back(reaches(host, n.vmnic, n.port));
   }
   cases.push_back(reachesNone(host, portOf(ZORMI, 255).vmnic));
   runCases(cases);
}

// 255 ports in each of the three families: 765 in the port table, the
// first and the last of each family reached.
TEST(EveryPort, MostPortsOfEveryFamily) {
   const json host = hostOfSizes(std::vector<size_t>(FAMILY_COUNT, 255));
   std::vector<Case> cases;
   for (size_t f = 0; f < FAMILY_COUNT; f++)
      for (size_t i : {size_t{0}, size_t{1}, size_t{254}}) {
         const Named n = portOf(f, i);
         cases.push_back(reaches(host, n.vmnic, n.port));
      }
   cases.push_back(reachesNone(host, "vmnic255"));
   runCases(cases);
}

// ---------------------------------------------------------------------------
// Name lengths: up to 31 characters and a NUL fit the 32-byte field.

TEST(VmnicNames, UpToThirtyOneCharactersReachTheirPort) {
   const std::string n31 = "vmnic" + std::string(26, 'a');       // 31 characters
   const std::string n32 = "vmnic" + std::string(27, 'b');       // 32: no room for the NUL
   const json host = hostWith([&](json &h) {
      device(h, "urvo", 0)["vmnic"] = "vmnic1234567";  // 12 characters
      device(h, "urvo", 1)["vmnic"] = n32;
      device(h, "pemrax", 0)["vmnic"] = "vmnic12345";   // 10
      device(h, "zormi", 0)["vmnic"] = n31;
   });
   runCases({
       reaches(host, "vmnic1234567", VMNIC0),
       reaches(host, "vmnic12345", VMNIC2),
       reaches(host, n31, VMNIC4),
       // A whole name, not its start. The port whose name fills the field
       // stays unnamed, so a name that finds no port fails.
       reachesNone(host, "vmnic1234", EXIT_FAILED),
       reachesNone(host, n31.substr(0, 30), EXIT_FAILED),
       reachesNone(host, n32, EXIT_FAILED),
       reachesNone(host, n32.substr(0, 31), EXIT_FAILED),
       reachesNone(host, "", EXIT_FAILED),
       // The ports after it keep their names.
       reaches(host, "vmnic3", VMNIC3),
       reaches(host, "vmnic5", VMNIC5),
   });
}

} // namespace
