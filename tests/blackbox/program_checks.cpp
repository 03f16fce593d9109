// What the program shows of a command line it refuses: the words as typed,
// made XML text, since esxcli reads the block as XML. Run on both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

using namespace tarvex_test;

namespace {

// A register read on vmnic0 refused with `line`: nothing is sent.
Case refusedRead(const std::string &name, const std::vector<std::string> &words,
                 const std::string &line) {
   std::vector<std::string> args = {REGISTER_READ, "-n", "vmnic0", "-a", "0"};
   args.insert(args.end(), words.begin(), words.end());
   return {name, testHost(), args, envelope(block(line)), {}, "", 1};
}

TEST(TypedWords, AreShownAsXmlText) {
   const std::string longWord(20000, 'w'); // more than the output buffer holds
   runCases({
       refusedRead("MarkupCharacters", {"<a&b>"}, unexpected("&lt;a&amp;b&gt;")),
       refusedRead("Utf8Kept", {"caf\xc3\xa9"}, unexpected("caf\xc3\xa9")),
       // A lone continuation byte, a cut sequence, an overlong "/", a
       // surrogate and U+FFFE: none is a character XML can carry.
       refusedRead("InvalidUtf8", {"\x80" "a\xc3" "b\xc0\xaf" "c\xed\xa0\x80" "d\xef\xbf\xbe"},
                   unexpected("?a?b??c???d???")),
       // Control characters, a line end among them: the line stays one line.
       refusedRead("ControlCharacters", {"--x\x01y\nz\tw=1"}, unknownOption("--x?y?z\tw")),
       refusedRead("LongerThanTheBuffer", {longWord}, unexpected(longWord)),
   });
}

} // namespace
