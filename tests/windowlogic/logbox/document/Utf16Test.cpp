// The document's text between UTF-8 and UTF-16: what the run writes, as
// decoded for the shells, stray bytes marked as Qt's decoder marks them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utf16.h"

namespace {

// Checks the conversions between UTF-8 and UTF-16 against literal strings. One test decodes a
// table of well-formed and broken input, expecting a U+FFFD for every stray byte rather than one
// for a whole broken sequence; the other encodes back and probes offsets around surrogate pairs.
TEST(Utf16, DecodesUtf8AndMarksEachStrayByte)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // A letter that cuts a sequence short survives: \xf0\x9f\x98x gives three marks, then x.
    const std::vector<Case> cases = {
        {"ASCII", "No item with appid 10", u"No item with appid 10"},
        {"two, three and four bytes", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80", u"\u00fc \u20ac \U0001F600"},
        {"a sequence cut at the end", "a\xe2\x82", u"a\ufffd\ufffd"},
        {"a sequence cut before a letter", "\xf0\x9f\x98x", u"\ufffd\ufffd\ufffdx"},
        {"bytes that start nothing", "\xff\xfe\x80", u"\ufffd\ufffd\ufffd"},
        {"an overlong form", "\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},
        {"a surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"a lead byte before a letter", "\xc3(", u"\ufffd("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16Of(c.utf8), c.utf16);
    }
}

TEST(Utf16, EncodesBackWhatItDecodedAndMarksALoneSurrogate)
{
    // Split because the hex escape would otherwise take the e as another digit.
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e \xe2\x82\xac \xf0\x9f\x98\x80";
    EXPECT_EQ(Utf8Of(Utf16Of(text)), text);
    EXPECT_EQ(Utf8Of(u"a\xd800"
                     u"b\xdc00"),
              "a?b?");
    // The units are x, high half, low half, so offset 2 falls between the halves and offset 1
    // before them.
    EXPECT_TRUE(IsInsideSurrogatePair(u"x\U0001F600", 2));
    EXPECT_FALSE(IsInsideSurrogatePair(u"x\U0001F600", 1));
    EXPECT_FALSE(IsInsideSurrogatePair(u"x\xdc00", 1));
}

}  // namespace
