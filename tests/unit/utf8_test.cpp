// The library's own UTF-8: each byte sequence read, or refused, as Windows'
// MultiByteToWideChar with MB_ERR_INVALID_CHARS reads it, and UTF-16 written
// back as its WideCharToMultiByte writes it, an unpaired surrogate as U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace {

namespace utf8 = quendle::utf8;

// Two tables drive two parameterized tests of the conversions. Each accepted row is converted
// twice: first with a null buffer to learn the size, then into a buffer of exactly that size. The
// reading test also converts its result back and expects the original bytes, while the writing
// test runs from UTF-16 only, since a replaced surrogate cannot be recovered.
struct Reading {
    const char* name;
    std::string bytes;
    std::u16string wide;  // empty with `refused`
    bool refused;
};

// Many rows sit on either side of a limit: E0 A0 80 is U+0800, the smallest value that needs three
// bytes, while E0 80 AF would give 0x2F, which fits in one byte, so it is refused.
const Reading kReadings[] = {
    {"Ascii", "sc start", u"sc start", false},
    {"Empty", "", u"", false},
    {"TwoBytes", "\xD0\x96\xC3\xA9", u"\u0416\u00E9", false},
    {"SmallestTwoBytes", "\xC2\x80", u"\u0080", false},
    {"ThreeBytes", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C", false},
    {"SmallestThreeBytes", "\xE0\xA0\x80", u"\u0800", false},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", u"\uD7FF", false},
    {"FirstAfterSurrogates", "\xEE\x80\x80", u"\uE000", false},
    {"LargestThreeBytes", "\xEF\xBF\xBF", u"\uFFFF", false},
    {"FourBytesAsAPair", "\xF0\x9F\x98\x80", u"\U0001F600", false},
    {"LargestValue", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", false},
    {"EmbeddedNulsOfAList", std::string("a\0b\0\0", 5), std::u16string(u"a\0b\0\0", 5), false},
    {"EncodedHighSurrogate", "\xED\xA0\x80", u"", true},
    {"EncodedLowSurrogate", "\xED\xBF\xBF", u"", true},
    {"EncodedPair", "\xED\xA0\xBD\xED\xB8\x80", u"", true},
    {"OverlongSlash", "\xC0\xAF", u"", true},
    {"OverlongNulInTwo", "\xC1\x80", u"", true},
    {"OverlongInThree", "\xE0\x80\xAF", u"", true},
    {"OverlongInFour", "\xF0\x8F\xBF\xBF", u"", true},
    {"PastUnicode", "\xF4\x90\x80\x80", u"", true},
    {"LeadPastUnicode", "\xF5\x80\x80\x80", u"", true},
    {"ByteFF", "a\xFF", u"", true},
    {"StrayContinuation", "a\x80z", u"", true},
    {"TruncatedTwo", "\xD0", u"", true},
    {"TruncatedThree", "ab\xE6\x97", u"", true},
    {"TruncatedFour", "\xF0\x9F\x98", u"", true},
    {"CutByAnAsciiByte", "\xE6\x97z", u"", true},
    {"Latin1Byte", "caf\xE9", u"", true},
};

class Utf8Reading : public ::testing::TestWithParam<Reading> {};

TEST_P(Utf8Reading, TakesWhatWindowsTakesAndRefusesTheRest) {
    const Reading& row = GetParam();
    const SIZE_T units = utf8::toUtf16(row.bytes.data(), row.bytes.size(), nullptr);
    // One bad sequence refuses the whole input, even after good bytes as in "ab\xE6\x97". The
    // return keeps the error value from being used as a length below.
    if (row.refused) {
        EXPECT_EQ(units, utf8::kNotUtf8);
        return;
    }
    // The count is in UTF-16 units, so F0 9F 98 80 gives 2. A mismatch ends the test here because
    // the count sizes the next buffer.
    ASSERT_EQ(units, row.wide.size());
    std::u16string wide(units, u'?');
    EXPECT_EQ(utf8::toUtf16(row.bytes.data(), row.bytes.size(), wide.data()), units);
    EXPECT_EQ(wide, row.wide);
    // And back to the same bytes.
    const SIZE_T size = utf8::fromUtf16(wide.data(), wide.size(), nullptr);
    std::string bytes(size, '?');
    EXPECT_EQ(utf8::fromUtf16(wide.data(), wide.size(), bytes.data()), size);
    EXPECT_EQ(bytes, row.bytes);
}

// Row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Reading, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

struct Writing {
    const char* name;
    std::u16string wide;
    std::string bytes;
};

// The literals around "b" are split because b is a hex digit and would join the escape before it.
// In the last row the first D83D becomes three bytes and the second pairs with DE00 into four.
const Writing kWritings[] = {
    {"LoneHigh",
     u"a\xD83D"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"LoneHighAtTheEnd", u"a\xD83D", "a\xEF\xBF\xBD"},
    {"LoneLow", u"\xDE00z", "\xEF\xBF\xBDz"},
    {"LowBeforeHigh", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"HighBeforeAPrivateUse", u"\xD83D\xE000", "\xEF\xBF\xBD\xEE\x80\x80"},
    {"PairAfterALoneHigh", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

class Utf16Writing : public ::testing::TestWithParam<Writing> {};

TEST_P(Utf16Writing, WritesAnUnpairedSurrogateAsTheReplacementCharacter) {
    const Writing& row = GetParam();
    const SIZE_T size = utf8::fromUtf16(row.wide.data(), row.wide.size(), nullptr);
    std::string bytes(size, '?');
    // The filler shows up in the comparison if fewer bytes are written than were counted.
    utf8::fromUtf16(row.wide.data(), row.wide.size(), bytes.data());
    EXPECT_EQ(bytes, row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Surrogates, Utf16Writing, ::testing::ValuesIn(kWritings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
