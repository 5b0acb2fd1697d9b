/*
 * Runs strings through StringEncodingInspector::inspect and compares the counts, encodings and
 * scalar list it returns with literal expected values. A table covers valid text, field by field.
 * Malformed bytes get a test of their own, where the whole inspection must equal that of the same
 * text written with U+FFFD.
 */
#include "Tools/StringEncoding.h"

#include <gtest/gtest.h>

using namespace tamrel;

TEST(StringInspection, CountsAndEncodings) {
    struct Case {
        const char* name;
        std::string text;
        // Filled by position: characters, scalars, UTF-8 bytes, UTF-16 units, then the three
        // texts. The ZWJ sequence is one character of 5 scalars: three emoji of four bytes and two
        // joiners of three make 18 bytes, and 3 * 2 + 2 = 8 UTF-16 units.
        StringInspection expected;
    } cases[] = {
        {"ASCII", "abc", {3, 3, 3, 3, "YWJj", "abc", "U+0061 U+0062 U+0063"}},
        {"combining mark", "e\u0301", {1, 2, 3, 2, "ZcyB", "e%CC%81", "U+0065 U+0301"}},
        {"outside the BMP", "\U0001F600", {1, 1, 4, 2, "8J+YgA==", "%F0%9F%98%80", "U+1F600"}},
        {"ZWJ sequence",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         {1, 5, 18, 8, "8J+RqOKAjfCfkanigI3wn5Gn", "%F0%9F%91%A8%E2%80%8D%F0%9F%91%A9%E2%80%8D%F0%9F%91%A7",
          "U+1F468 U+200D U+1F469 U+200D U+1F467"}},
        {"flag and skin tone",
         "\U0001F1EF\U0001F1F5\U0001F44D\U0001F3FD",
         {2, 4, 16, 8, "8J+Hr/Cfh7Xwn5GN8J+PvQ==", "%F0%9F%87%AF%F0%9F%87%B5%F0%9F%91%8D%F0%9F%8F%BD",
          "U+1F1EF U+1F1F5 U+1F44D U+1F3FD"}},
        {"query characters", "a b&c", {5, 5, 5, 5, "YSBiJmM=", "a%20b&c", "U+0061 U+0020 U+0062 U+0026 U+0063"}},
        {"percent and reserved",
         "100%#x=[1]",
         {10, 10, 10, 10, "MTAwJSN4PVsxXQ==", "100%25%23x=%5B1%5D",
          "U+0031 U+0030 U+0030 U+0025 U+0023 U+0078 U+003D U+005B U+0031 U+005D"}},
        {"unreserved and sub-delimiters",
         "-._~!$&'()*+,;=:@/?",
         {19, 19, 19, 19, "LS5ffiEkJicoKSorLDs9OkAvPw==", "-._~!$&'()*+,;=:@/?",
          "U+002D U+002E U+005F U+007E U+0021 U+0024 U+0026 U+0027 U+0028 U+0029 U+002A U+002B U+002C U+003B U+003D "
          "U+003A U+0040 U+002F U+003F"}},
        {"line break", "a\r\n", {2, 3, 3, 3, "YQ0K", "a%0D%0A", "U+0061 U+000D U+000A"}},
        {"empty", "", {0, 0, 0, 0, "", "", ""}},
    };
    for (const auto& c : cases) {
        // The same assertions run for each case, so the trace tells which one failed.
        SCOPED_TRACE(c.name);
        StringInspection inspection = StringEncodingInspector::inspect(c.text);
        EXPECT_EQ(inspection.characterCount, c.expected.characterCount);
        EXPECT_EQ(inspection.unicodeScalarCount, c.expected.unicodeScalarCount);
        EXPECT_EQ(inspection.utf8ByteCount, c.expected.utf8ByteCount);
        EXPECT_EQ(inspection.utf16UnitCount, c.expected.utf16UnitCount);
        EXPECT_EQ(inspection.base64, c.expected.base64);
        EXPECT_EQ(inspection.percentEncoded, c.expected.percentEncoded);
        EXPECT_EQ(inspection.unicodeScalars, c.expected.unicodeScalars);
    }
}

TEST(StringInspection, BytesThatAreNotUTF8BecomeReplacementCharacters) {
    // A lone continuation byte and a truncated four-byte sequence.
    StringInspection inspection = StringEncodingInspector::inspect(std::string("a\x80z\xF0\x9F", 5));
    EXPECT_EQ(inspection, StringEncodingInspector::inspect("a\uFFFDz\uFFFD"));
    EXPECT_EQ(inspection.unicodeScalars, "U+0061 U+FFFD U+007A U+FFFD");
    // The count is taken after the repair: 1 + 3 + 1 + 3 = 8, not the 5 bytes passed in. The two
    // bytes of the truncated sequence become one U+FFFD together.
    EXPECT_EQ(inspection.utf8ByteCount, 8);
}
