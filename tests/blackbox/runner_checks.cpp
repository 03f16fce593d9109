// The runner itself, on a program that is not tarvex_cli: a run whose
// standard output is a pipe read as a pager ends and says how, even when
// the program ended without writing a byte (as one that the sanitizers
// stop at its first request does).
#include <gtest/gtest.h>

#include "runner.h"

using namespace tarvex_test;

namespace {

TEST(Runner, PagerPipeOfAProgramThatWritesNothing) {
   for (const Stdout to : {Stdout::PipeStoppedWhileBlocked, Stdout::NonBlockingPipeFills}) {
      SCOPED_TRACE(to == Stdout::PipeStoppedWhileBlocked ? "stopped while blocked"
                                                         : "not blocking");
      Invocation inv;
      inv.stdoutTo = to;
      inv.timeoutSeconds = 10;
      const Result r = runBinary("/bin/false", inv, false);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
   }
}

} // namespace
