// Start-up, discovery, dispatch and shutdown.
#include <gtest/gtest.h>

#include "runner.h"

using namespace tarvex_test;

TEST(Core, UnknownCommandGivesTheEnvelopeAlone) {
   Result r = runBoth(testHost(), {"tarvex.register.peek", "-n", "vmnic0"});
   EXPECT_EQ(r.out, envelope(""));
   EXPECT_EQ(r.err, "");
   EXPECT_EQ(r.status, 0);
   // The output checks above would still pass if a request went out before the name proved
   // unknown.
   EXPECT_TRUE(commandRequests(r).empty());
}
