// The help: "--help", "-h" or "help" in place of the command prints every
// command's part after the usage; "COMMAND --help", or "--help" or "-h"
// anywhere among a command's options, prints that command's part alone. Either is
// plain text on standard output, without the XML envelope, and the run
// makes no library call at all: no driver is opened.
#include <gtest/gtest.h>

#include "outcomes.h"

using namespace tarvex_test;
using namespace tarvex_test::outcomes;

namespace {

Case help(const std::string &name, const std::vector<std::string> &args, const std::string &text,
          const json &host = testHost()) {
   Case c{name, host, args, text, {}, "", EXIT_DONE};
   c.callsLibrary = false;
   c.plainText = true;
   return c;
}

const json NO_FAMILY = noFamilyOpens();

class Help : public testing::TestWithParam<Case> {};
TEST_P(Help, ComesFromTheCommandTable) { runCase(GetParam()); }

std::vector<Case> wholeHelpRows() {
   return {
       help("HelpOption", {"--help"}, fullHelp()),
       help("LetterH", {"-h"}, fullHelp()),
       help("HelpWord", {"help"}, fullHelp()),
       // No driver is asked: a host whose families cannot open changes nothing.
       help("NoFamilyCouldOpen", {"--help"}, fullHelp(), NO_FAMILY),
       help("EmptyHost", {"help"}, fullHelp(), json{{"families", json::object()}}),
   };
}

std::vector<Case> commandHelpRows() {
   std::vector<Case> rows;
   for (const Command &c : COMMANDS) {
      rows.push_back(help(c.name, {c.name, "--help"}, commandHelp(c)));
   }
   const Command &read = *commandNamed(REGISTER_READ);
   const Command &write = *commandNamed(REGISTER_WRITE);
   rows.push_back(help("AmongTheOptions", {REGISTER_READ, "-n", "vmnic2", "--help", "-a", "0"},
                       commandHelp(read)));
   rows.push_back(help("LastWord", {REGISTER_READ, "-n", "vmnic2", "-a", "0", "--help"},
                       commandHelp(read)));
   rows.push_back(help("LetterHAmongTheOptions", {REGISTER_READ, "-n", "vmnic2", "-h"},
                       commandHelp(read)));
   // Whatever else the words hold.
   rows.push_back(help("AfterAnUnknownOption", {REGISTER_READ, "-x", "--help"}, commandHelp(read)));
   rows.push_back(help("AfterAnAmbiguousName", {REGISTER_WRITE, "--v", "1", "--help"},
                       commandHelp(write)));
   rows.push_back(help("BeforeAStrayWord", {REGISTER_WRITE, "--help", "stray"}, commandHelp(write)));
   rows.push_back(help("NoFamilyCouldOpen", {SRIOV_VF_SET, "--help"},
                       commandHelp(*commandNamed(SRIOV_VF_SET)), NO_FAMILY));
   return rows;
}

// Where "--help" and "-h" are no option, or "help" is not in place of the
// command, the command runs as ever.
std::vector<Case> notHelpRows() {
   return {
       {"ValueOfAnOption", testHost(), {REGISTER_READ, "-n", "--help", "-a", "0"},
        blockOf(REGISTER_READ, NO_PORT), {}, "", EXIT_REFUSED},
       {"AfterTheEndOfOptions", testHost(), {REGISTER_READ, "-n", "vmnic2", "-a", "0", "--", "--help"},
        blockOf(REGISTER_READ, unexpected("--help")), {}, "", EXIT_REFUSED},
       {"HelpWordAmongTheOptions", testHost(), {NIC_LIST, "help"},
        envelope(block(unexpected("help"))), {}, "", EXIT_REFUSED},
       {"HelpWithAValue", testHost(), {REGISTER_DUMP, "-n", "vmnic0", "--help=all"},
        blockOf(REGISTER_DUMP, unknownOption("--help")), {}, "", EXIT_REFUSED},
       {"AfterAnUnknownCommand", testHost(), {"tarvex.register.peek", "--help"}, envelope(""), {},
        usageAfter(unknownCommand("tarvex.register.peek")), EXIT_REFUSED},
       {"HelpAsTheIgnoredFirstArgument", testHost(), {}, envelope(""), {}, usageAfter(NO_COMMAND_GIVEN),
        EXIT_REFUSED, Stdout::File, "--help"},
   };
}

// The help that cannot be written: 1, and still no library call.
std::vector<Case> unwrittenRows() {
   Case c = help("DiskFull", {"--help"}, "");
   c.err = CANNOT_WRITE + "No space left on device\n";
   c.status = EXIT_FAILED;
   c.stdoutTo = Stdout::DevFull;
   Case one = help("DiskFullForOneCommand", {NIC_LIST, "--help"}, "");
   one.err = c.err;
   one.status = EXIT_FAILED;
   one.stdoutTo = Stdout::DevFull;
   return {c, one};
}

INSTANTIATE_TEST_SUITE_P(Whole, Help, testing::ValuesIn(wholeHelpRows()), caseName);
INSTANTIATE_TEST_SUITE_P(Command, Help, testing::ValuesIn(commandHelpRows()), caseName);
INSTANTIATE_TEST_SUITE_P(NotHelp, Help, testing::ValuesIn(notHelpRows()), caseName);
INSTANTIATE_TEST_SUITE_P(Unwritten, Help, testing::ValuesIn(unwrittenRows()), caseName);

} // namespace
