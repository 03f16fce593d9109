// What the program shows of a command line it refuses: the words as typed,
// made XML text, since esxcli reads the block as XML. Run on both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "xml.h"

using namespace tarvex_test;

namespace {

// A register read on vmnic0 refused with `line`: nothing is sent.
Case refusedRead(const std::string &name, const std::vector<std::string> &words,
                 const std::string &line) {
   std::vector<std::string> args = {REGISTER_READ, "-n", "vmnic0", "-a", "0"};
   args.insert(args.end(), words.begin(), words.end());
   return {name, testHost(), args, envelope(block(line)), {}, "", EXIT_REFUSED};
}

TEST(TypedWords, AreShownAsXmlText) {
   const std::string longWord(20000, 'w'); // more than the output buffer holds
   runCases({
       refusedRead("MarkupCharacters", {"<a&b>"}, unexpected("&lt;a&amp;b&gt;")),
       // Quotes are character data as they are: only "&", "<" and ">" become
       // entities. The refusals that can echo a quote: an unknown option's
       // name (up to any "=", or its one letter) and a stray word.
       refusedRead("QuotesInAnUnknownName", {"--x'\"y"}, unknownOption("--x'\"y")),
       refusedRead("QuotesInANameUpToTheEqualsSign", {"--a'b=c\"d"}, unknownOption("--a'b")),
       refusedRead("ApostropheAsALetter", {"-'"}, unknownOption("-'")),
       refusedRead("QuoteAsALetter", {"-\""}, unknownOption("-\"")),
       refusedRead("QuotesInAStrayWord", {"it's \"x\""}, unexpected("it's \"x\"")),
       refusedRead("QuotesBesideMarkup", {"'<&>\""}, unexpected("'&lt;&amp;&gt;\"")),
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

// The text of the output's string block as an XML reader gets it.
std::string blockText(const std::string &out) {
   xmlDoc *doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), nullptr, nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
   if (!doc) return "<not XML>";
   const std::vector<xmlNodePtr> blocks = elements(xmlDocGetRootElement(doc));
   const std::string s =
       blocks.size() == 1 && nameOf(blocks[0]) == "string" ? text(blocks[0]) : "<no one block>";
   xmlFreeDoc(doc);
   return s;
}

// Bytes typed and what the block shows of them: each character XML can
// carry as it is, "?" for each byte of anything else.
struct Typed {
   std::string name, bytes, shown;
};

// On both sides of each line between what XML carries and what it does not.
const std::vector<Typed> BOUNDARIES = {
    {"Blank", "vmnic 1", "vmnic 1"},
    {"LastControlCharacter", "\x1f", "?"},
    {"Tab", "\t", "\t"},
    {"Delete", "\x7f", "\x7f"},
    // The smallest code point of each length, and the same number in one
    // byte fewer: below the length's range, as an overlong encoding.
    {"U0080", "\xc2\x80", "\xc2\x80"},
    {"OverlongU007F", "\xc1\xbf", "??"},
    {"U0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"OverlongU07FF", "\xe0\x9f\xbf", "???"},
    {"U10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    {"OverlongUFFFF", "\xf0\x8f\xbf\xbf", "????"},
    // The largest of each length.
    {"U07FF", "\xdf\xbf", "\xdf\xbf"},
    {"UFFFD", "\xef\xbf\xbd", "\xef\xbf\xbd"},
    {"UFFFE", "\xef\xbf\xbe", "???"},
    {"UFFFF", "\xef\xbf\xbf", "???"},
    {"U10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"U110000", "\xf4\x90\x80\x80", "????"},
    {"U1FFFFF", "\xf7\xbf\xbf\xbf", "????"},
    // The surrogates.
    {"UD7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"UD800", "\xed\xa0\x80", "???"},
    {"UDFFF", "\xed\xbf\xbf", "???"},
    {"UE000", "\xee\x80\x80", "\xee\x80\x80"},
    // Lead bytes of five and six bytes, and bytes that lead nothing, each
    // before three continuation bytes that a four-byte lead would make a
    // code point XML carries.
    {"LeadF8", "\xf8\x90\x80\x80", "????"},
    {"LeadF9", "\xf9\x80\x80\x80", "????"},
    {"LeadFA", "\xfa\x80\x80\x80", "????"},
    {"LeadFB", "\xfb\x80\x80\x80", "????"},
    {"LeadFC", "\xfc\x80\x80\x80", "????"},
    {"LeadFD", "\xfd\x80\x80\x80", "????"},
    {"LeadFE", "\xfe\x80\x80\x80", "????"},
    {"LeadFF", "\xff\x80\x80\x80", "????"},
    // A sequence cut by the word's end.
    {"CutAtTheEnd", "a\xf0\x90\x80", "a???"},
};

// Each row exactly, as printed and as an XML reader gets it.
TEST(TypedWords, BoundariesOfWhatXmlCarries) {
   for (const Typed &t : BOUNDARIES) {
      SCOPED_TRACE(t.name);
      const Result r = runCase(refusedRead(t.name, {t.bytes}, unexpected(t.shown)));
      EXPECT_EQ(blockText(r.out), unexpected(t.shown));
   }
}

} // namespace
