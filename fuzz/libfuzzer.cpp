// libFuzzer's start of both targets. Standard error is the program's in each
// run, so libFuzzer is given -close_fd_mask=2 unless the command line sets
// the mask: it then keeps its own copy of standard error for its messages
// and the sanitizers' reports, also those of a run that crashes.
#include <cstring>
#include <vector>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
   tarvex_fuzz::initialize();
   bool maskGiven = false;
   for (int i = 1; i < *argc; i++)
      maskGiven = maskGiven || strncmp((*argv)[i], "-close_fd_mask=", 15) == 0;
   if (!maskGiven) {
      static std::vector<char *> args;
      static char mask[] = "-close_fd_mask=2";
      args.assign(*argv, *argv + *argc);
      args.insert(args.begin() + 1, mask);
      args.push_back(nullptr);
      *argc += 1;
      *argv = args.data();
   }
   return 0;
}
