/*
 * Pins down how Firestore field paths are split into names, checked for form and built back from
 * names. Tables of cases drive the tests, which share no state, and a failed check prints the path
 * or name at fault. Splitting drops empty unquoted segments while the form check rejects them, and
 * quoting a name must give text that splitting turns back into that same name.
 */
#include "Values/FieldPath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tamrel;

using Names = std::vector<std::string>;

TEST(FieldPathTests, SegmentsSplitOnUnquotedDots) {
    struct Case {
        // Backslashes are doubled for C++, so "`a\\`" is the four characters `a\` and has no
        // closing quote left.
        const char* path;
        // No value means the path is refused or names nothing: "." loses both its empty segments,
        // while "``" still holds one name, the empty one.
        std::optional<Names> expected;
    } cases[] = {
        {"status", Names{"status"}},
        {"address.city", Names{"address", "city"}},
        {"`a.b`", Names{"a.b"}},
        {"`a.b`.c", Names{"a.b", "c"}},
        {"c.`a.b`", Names{"c", "a.b"}},
        {"`a&b`", Names{"a&b"}},
        {"`first name`.`2fa`", Names{"first name", "2fa"}},
        {"`tick\\`s`", Names{"tick`s"}},
        {"`back\\\\slash`", Names{"back\\slash"}},
        {"`a\\\\`.b", Names{"a\\", "b"}},  // the escaped backslash does not escape the quote
        {"`\xC3\xA9t\xC3\xA9`", Names{"\xC3\xA9t\xC3\xA9"}},
        {"first-name", Names{"first-name"}},  // unquoted text is taken as written
        {"a\\b", Names{"a\\b"}},
        {"``", Names{""}},
        {"a..b", Names{"a", "b"}},  // empty unquoted segments are dropped
        {".a.", Names{"a"}},
        {"", std::nullopt},
        {".", std::nullopt},
        {"`a", std::nullopt},       // unterminated
        {"`a\\`", std::nullopt},    // the only quote is escaped
        {"`a\\", std::nullopt},     // escape at the end
        {"`a\\.b`", std::nullopt},  // only \` and \\ escape
        {"`a`b", std::nullopt},     // text after the closing quote
        {"a`b`", std::nullopt},     // a quote inside an unquoted segment
        {"`a`.`b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldpath::segments(c.path), c.expected) << c.path;
}

TEST(FieldPathTests, WellFormedPathsSeparateNamesBySingleDots) {
    struct Case {
        const char* path;
        // Stricter than splitting: "a..b" yields two names there but is not well formed here.
        // "a.``.b" passes because its empty name is quoted.
        bool wellFormed;
    } cases[] = {
        {"status", true},
        {"address.city", true},
        {"`a.b`.c", true},
        {"c.`a.b`", true},
        {"`tick\\`s`", true},
        {"first-name", true},  // Firestore itself judges unquoted characters
        {"first name", true},
        {"``", true},
        {"a.``.b", true},
        {"a..b", false},
        {".a", false},
        {"a.", false},
        {".", false},
        {"", false},
        {"`a`..b", false},
        {"`a", false},
        {"`a\\.b`", false},
        {"`a`b", false},
        {"a`b`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldpath::isWellFormed(c.path), c.wellFormed) << c.path;
    EXPECT_FALSE(fieldpath::malformedPathSentence().empty());
}

TEST(FieldPathTests, SegmentQuotesAllButPlainIdentifiersAndReadsBack) {
    struct Case {
        const char* name;
        const char* segment;
    } cases[] = {
        {"status", "status"},
        {"_private2", "_private2"},
        {"a.b", "`a.b`"},
        {"2fa", "`2fa`"},
        {"first name", "`first name`"},
        {"a&b", "`a&b`"},
        {"tick`s", "`tick\\`s`"},
        {"back\\slash", "`back\\\\slash`"},
        {"trailing\\", "`trailing\\\\`"},
        {"\xC3\xA9t\xC3\xA9", "`\xC3\xA9t\xC3\xA9`"},
        {"", "``"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fieldpath::segment(c.name), c.segment) << c.name;
        // A trailing backslash has to be doubled for this to hold, or it would escape the closing
        // quote.
        EXPECT_EQ(fieldpath::segments(fieldpath::segment(c.name)), Names{c.name}) << c.name;
        // For "a.b" this builds outer.`a.b`.`a.b`, so the quoted segment is read both before a dot
        // and at the end. An empty name survives twice too, being written as `` and not left out.
        const std::string nested = "outer." + fieldpath::segment(c.name) + "." + fieldpath::segment(c.name);
        EXPECT_EQ(fieldpath::segments(nested), (Names{"outer", c.name, c.name})) << nested;
    }
}
