/*
 * Checks the low-level value helpers: identifiers, Base64, random strings, text ordering and
 * formatting, Unicode measuring and the marking of bidirectional controls. The tests mostly walk a
 * table of inputs and compare the exact result, and the parsers are also given malformed text that
 * they must refuse. Locale and time zone are the one piece of shared state: setSettings changes
 * what later presentation calls return, so a test that switches locale has to put en_US and UTC
 * back.
 */
#include "Values/Base64.h"
#include "Values/Presentation.h"
#include "Values/SecureRandom.h"
#include "Values/Unicode.h"
#include "Values/Uuid.h"
#include "Values/VisibleText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tamrel;

TEST(UuidTests, RandomIsVersionFourAndWrittenUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto text = Uuid::random().string();
        // Stops here on a wrong length, because the lines below index up to position 19.
        ASSERT_EQ(text.size(), 36u);
        // Index 14 opens the third group (8 digits, hyphen, 4 digits, hyphen) and holds the
        // version digit.
        EXPECT_EQ(text[14], '4');
        // Index 19 opens the fourth group. Its top two bits are fixed to 10, which leaves 8, 9, A
        // or B as the digit.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTests, ReadsEitherCaseAndRefusesMalformedText) {
    auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // Both optionals are dereferenced below, so a failed parse has to end the test here.
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(upper->lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // In order: empty text, hyphens left out, one digit short, G as a non-hex digit, and an
    // underscore where the last hyphen belongs.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Base64Tests, StandardRoundTripAndStrictness) {
    struct Case {
        std::string bytes;
        // The last row passes a length of 3, since a plain literal would end at the leading zero
        // byte. Its bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, which are A, P,
        // / and +, so the row reaches both symbols of the standard alphabet.
        const char* text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\x00\xff\xfe", 3), "AP/+"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64::encode(c.bytes), c.text);
        auto decoded = base64::decode(c.text);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
    }
    // A character outside the alphabet in any group, also before the last.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm 9", "Z===", "====", "Zm9-", "Zm9_", "Zg==Zg==", "=Zg=",
                            "Zm*vZm9v", "\xffm9vZm9v", "Zm9vZ.==", "Zm9vZm.="}) {
        // Decoding is strict: missing padding, whitespace, padding before the end and the URL
        // symbols - and _ each give an empty result, not a partial one.
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
    // Every byte value in every place of a group.
    std::string every;
    for (int round = 0; round < 3; ++round) {
        for (int byte = 0; byte < 256; ++byte) every += static_cast<char>((byte + round * 85) % 256);
    }
    // The three lengths cover the three possible endings: 768 bytes fill whole groups, 767 leave
    // two bytes over and need one =, and 766 leave one byte over and need two.
    for (std::size_t length : {every.size(), every.size() - 1, every.size() - 2}) {
        const std::string bytes = every.substr(0, length);
        const auto decoded = base64::decode(base64::encode(bytes));
        ASSERT_TRUE(decoded) << length;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    }
}

TEST(Base64Tests, URLFormHasNoPadding) {
    // FB FF gives the six-bit values 62, 63 and 60, the last filled up with two zero bits. They
    // become -, _ and 8, where the standard form would write +/8=.
    std::string bytes("\xfb\xff", 2);
    EXPECT_EQ(base64::encodeURL(bytes), "-_8");
    auto decoded = base64::decodeURL("-_8");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    // The URL decoder does not accept the other form either: padding is refused, and so are + and
    // /.
    EXPECT_FALSE(base64::decodeURL("-_8="));
    EXPECT_FALSE(base64::decodeURL("+/8"));
}

TEST(SecureRandomTests, StringsUseOnlyTheAlphabet) {
    auto text = secureRandomString(200, "ab");
    EXPECT_EQ(text.size(), 200u);
    EXPECT_EQ(text.find_first_not_of("ab"), std::string::npos);
    // With fair draws, 200 characters lack a given letter with a chance of 1 in 2^200, so these
    // two checks do not fail by bad luck.
    EXPECT_NE(text.find('a'), std::string::npos);
    EXPECT_NE(text.find('b'), std::string::npos);
}

TEST(PresentationTests, FileBrowserOrder) {
    std::vector<std::string> names = {"item10", "Item1", "item2", "éclair", "apple", "Banana", "a", "A"};
    std::sort(names.begin(), names.end(), presentation::lessLikeFileBrowser);
    // Letters compare before case, so a and A stay together ahead of apple. The accented é sorts
    // as an e and not by its bytes, which would put it after the ASCII names, and digit runs
    // compare as numbers, so 2 comes before 10.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "A", "apple", "Banana", "éclair", "Item1", "item2", "item10"}));
}

TEST(PresentationTests, SortKeysOrderLikeTheFileBrowserComparison) {
    const std::vector<std::string> texts = {"",        "a",      "A",      "apple",  "Apple",   "Banana", "banana",
                                            "item2",   "item10", "Item10", "item02", "doc9",    "doc10",  "éclair",
                                            "eclair",  "Éclair", "z",      "Zoë",    "x\x1fy", "日本",   "a b",
                                            "a\tb",    "10",     "9",      "-1",     "1.5",     "1,5",
                                            "résumé",  "Resume", "resume", "ab",     "a-b",     "A-b"};
    for (const auto& left : texts) {
        for (const auto& right : texts) {
            const int expected = presentation::compareLikeFileBrowser(left, right);
            // string::compare promises only a sign, so the result is reduced to -1, 0 or 1 before
            // the comparison. The comparison function itself must return exactly those values.
            // Going through both loops tests each pair in both directions and each text against
            // itself.
            const int fromKeys =
                presentation::fileBrowserSortKey(left).compare(presentation::fileBrowserSortKey(right));
            EXPECT_EQ((fromKeys > 0) - (fromKeys < 0), expected) << "'" << left << "' vs '" << right << "'";
        }
    }
}

TEST(PresentationTests, LowercasingFollowsTheLocale) {
    struct Case {
        const char* locale;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"en_US", "Hello WORLD 42", "hello world 42"},
        {"en_US", "ÉCLAIR Straße", "éclair straße"},
        {"en_US", "I", "i"},
        // Turkish lower-cases a dotless capital I to a dotless small ı.
        {"tr_TR", "I", "\xC4\xB1"},
        {"tr_TR", "ISTANBUL", "\xC4\xB1stanbul"},
    };
    for (const auto& c : cases) {
        presentation::setSettings({c.locale, "UTC"});
        EXPECT_EQ(presentation::lowercased(c.text), c.expected) << c.locale << " " << c.text;
    }
    presentation::setSettings({"en_US", "UTC"});
    EXPECT_TRUE(presentation::containsIgnoringCase("Lorem IPSUM", "ipsum"));
    EXPECT_FALSE(presentation::containsIgnoringCase("Lorem", "ipsum"));
}

TEST(PresentationTests, PinnedLocaleTexts) {
    // No locale is passed, so the grouping comma and the decimal point depend on en_US being in
    // force. At most three fraction digits are kept: .5678 rounds to .568, and 5.0 loses its
    // fraction altogether.
    EXPECT_EQ(presentation::formatDecimal(1234.5678), "1,234.568");
    EXPECT_EQ(presentation::formatDecimal(5.0), "5");
    auto text = presentation::formatDateTime(instantFromUnixSeconds(1704164645));  // 2024-01-02T03:04:05Z
    // Compares the first 19 characters only, which leaves the last digit of the seconds and
    // whatever follows it open. The hour 3 holds for UTC.
    EXPECT_EQ(text.substr(0, 19), "Jan 2, 2024, 3:04:0");
}

TEST(UnicodeTests, CountsAndCuts) {
    std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman: one cluster
    std::string combining = "e\xCC\x81";                                  // e + combining acute
    // The man, joiner and woman make one cluster, e with its accent a second, and x the third. The
    // same family text is three scalars, and five UTF-16 units because each person needs a
    // surrogate pair (2 + 1 + 2).
    EXPECT_EQ(unicode::graphemeCount(family + combining + "x"), 3u);
    EXPECT_EQ(unicode::scalarCount(family), 3u);
    EXPECT_EQ(unicode::utf16Length(family), 5u);
    // The cut falls between clusters, so neither the joined emoji nor the accented e is split. A
    // limit beyond the text's length returns the whole text.
    EXPECT_EQ(unicode::prefixGraphemes(family + combining + "x", 2), family + combining);
    EXPECT_EQ(unicode::prefixGraphemes("ab", 5), "ab");
    EXPECT_EQ(unicode::graphemeCount(""), 0u);
    EXPECT_TRUE(unicode::isValidUTF8(family));
    // C3 announces a two-byte sequence, but the text ends before the second byte.
    EXPECT_FALSE(unicode::isValidUTF8("\xC3"));
    EXPECT_EQ(unicode::toUTF8(unicode::toUTF16(family)), family);
}

TEST(VisibleTextTests, OnlyBidirectionalControlsBecomeMarkers) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // U+202F and U+2065 lie just outside the two control ranges and must stay as they are. In the
    // broken rows a stray lead byte must not swallow what follows: in E2 E2 81 A9 the first E2 is
    // kept, and the next three bytes are still recognised as U+2069.
    const std::vector<Case> cases = {
        {"abc\u202Eevil\u202C def", "abc\u27E8U+202E\u27E9evil\u27E8U+202C\u27E9 def"},
        {"\u202A\u202B\u202D", "\u27E8U+202A\u27E9\u27E8U+202B\u27E9\u27E8U+202D\u27E9"},
        {"\u2066\u2067\u2068\u2069", "\u27E8U+2066\u27E9\u27E8U+2067\u27E9\u27E8U+2068\u27E9\u27E8U+2069\u27E9"},
        // What scripts and emoji need is shown as itself: joiners in an
        // emoji sequence and in Persian, the soft hyphen, the word joiner,
        // the byte-order mark, tag characters of a flag, marks, letters.
        {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"a\u00ADb\u2060c\u200Bd\uFEFF", "a\u00ADb\u2060c\u200Bd\uFEFF"},
        {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
         "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
        {"\u05e9\u05dc\u05d5\u05dd e\u0301 \u200E\u200F \u2014\u2029\u202F\u2065",
         "\u05e9\u05dc\u05d5\u05dd e\u0301 \u200E\u200F \u2014\u2029\u202F\u2065"},
        // Invalid UTF-8 is passed over, not dropped.
        {"\xE2\x80", "\xE2\x80"},
        {"\xE2\x80\xAE\xFF", "\u27E8U+202E\u27E9\xFF"},
        {"\xE2\xE2\x81\xA9", "\xE2\u27E8U+2069\u27E9"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(unicode::withVisibleFormatCharacters(text), shown);
        // A row contains a control exactly when its shown form differs, so that comparison serves
        // as the expected answer.
        EXPECT_EQ(unicode::hasBidiControls(text), text != shown);
    }
    // The upper bound lies past both ranges, so the characters next to each end are tested too.
    // The value is cast for output because C++20 deletes the narrow stream operator for char32_t.
    for (char32_t c = 0; c < 0x3000; ++c) {
        EXPECT_EQ(unicode::isBidiControl(c), (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            << static_cast<unsigned>(c);
    }
}
