/*
 * Checks that RFC 3339 text is turned into an instant with microsecond precision and back without
 * loss. Parsing is compared with dates that std::chrono computes, formatting with literal text,
 * and some tests join the two as a round trip. Text that does not fit the format, or whose instant
 * falls outside years 0000 to 9999 in UTC, must give an empty optional, while the formatter also
 * writes years beyond those.
 */
#include "Values/Instant.h"

#include <gtest/gtest.h>

using namespace tamrel;
using namespace std::chrono;

namespace {

// Computes the expected instant through the standard calendar types, so that the parser is not
// measured against itself.
Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t micros = 0) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

}  // namespace

// An offset is subtracted to reach UTC: 05:04:05+02:00 is 03:04:05, and 22:04:05.5-05:00 on
// January 1 passes midnight into January 2. The fraction is read by place, so ".1" means 100000
// microseconds.
TEST(InstantParsing, AcceptsTheForms) {
    struct Case {
        const char* text;
        Instant expected;
    } cases[] = {
        {"2024-01-02T03:04:05Z", at(2024, 1, 2, 3, 4, 5)},
        {"2024-01-02T03:04:05.1Z", at(2024, 1, 2, 3, 4, 5, 100000)},
        {"2024-01-02T03:04:05.123Z", at(2024, 1, 2, 3, 4, 5, 123000)},
        {"2024-01-02T03:04:05.123456Z", at(2024, 1, 2, 3, 4, 5, 123456)},
        // Digits past microseconds are dropped.
        {"2024-01-02T03:04:05.123456789Z", at(2024, 1, 2, 3, 4, 5, 123456)},
        {"2024-01-02T05:04:05+02:00", at(2024, 1, 2, 3, 4, 5)},
        {"2024-01-01T22:04:05.5-05:00", at(2024, 1, 2, 3, 4, 5, 500000)},
        {"2024-02-29T00:00:00z", at(2024, 2, 29, 0, 0, 0)},
        {"0001-01-01T00:00:00Z", at(1, 1, 1, 0, 0, 0)},
        {"9999-12-31T23:59:59.999999Z", at(9999, 12, 31, 23, 59, 59, 999999)},
        // The Gregorian leap years and the last day of each kind of month.
        {"2000-02-29t12:00:00Z", at(2000, 2, 29, 12, 0, 0)},
        {"1600-02-29T00:00:00Z", at(1600, 2, 29, 0, 0, 0)},
        {"1969-12-31T23:59:59Z", at(1969, 12, 31, 23, 59, 59)},
        {"2023-04-30T00:00:00Z", at(2023, 4, 30, 0, 0, 0)},
        {"2023-03-01T00:00:00Z", at(2023, 3, 1, 0, 0, 0)},
        {"0000-02-29T00:00:00Z", at(0, 2, 29, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        auto parsed = parseRFC3339(c.text);
        // Ends the test before an empty optional is dereferenced.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(InstantParsing, RefusesOtherText) {
    // The last two literals have no comma between them, so they form one text with the offset
    // +24:00. Most entries are a valid text with a single flaw, such as February 29 in 1900, a
    // century year that is no leap year.
    for (const char* text : {"", "2024-01-02", "2024-01-02T03:04:05", "2024-01-02 03:04:05Z", "2024-1-02T03:04:05Z",
                             "2024-01-02T03:04:05.Z", "2024-01-02T03:04:05+0200", "2023-02-29T00:00:00Z",
                             "2024-13-01T00:00:00Z", "2024-01-32T00:00:00Z", "2024-01-02T24:00:00Z",
                             "2024-01-02T03:04:05Z ", " 2024-01-02T03:04:05Z", "2024-01-02T03:04:05ZZ",
                             "1900-02-29T00:00:00Z", "2023-04-31T00:00:00Z", "2024-00-10T00:00:00Z",
                             "2024-01-00T00:00:00Z", "2024-01-02T03:04:0aZ", "2024-01-02T03:60:00Z",
                             "2024-01-02T03:04:61Z", "2024/01/02T03:04:05Z", "2024-01-02T03-04:05Z", "2024-01-02T03:04:05"
                             "+24:00"}) {
        EXPECT_FALSE(parseRFC3339(text).has_value()) << text;
    }
}

TEST(InstantParsing, KeepsToTheYearsItsTextCanHold) {
    // An offset or a leap second may move a date at either end of the four-digit
    // years out of them in UTC; such an instant would be written with a signed
    // year that no reader takes back.
    for (const char* text : {"0000-01-01T00:00:00+00:01", "0000-01-01T00:30:00.1+23:15", "9999-12-31T23:59:59-00:01",
                             "9999-12-31T23:59:60Z"}) {
        // For example, 0000-01-01T00:00:00+00:01 is a minute before year 0 in UTC.
        EXPECT_FALSE(parseRFC3339(text).has_value()) << text;
    }
    // The neighbours that stay inside: 00:01:00+00:01 lands exactly on the first instant of year
    // 0.
    for (const char* text : {"0000-01-01T00:00:00Z", "0000-01-01T00:01:00+00:01", "9999-12-31T23:59:59.999999Z",
                             "9999-12-31T22:59:59+01:00", "0000-01-01T00:00:00-23:59"}) {
        const auto parsed = parseRFC3339(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(parseRFC3339(formatRFC3339(*parsed)), parsed) << text;
    }
}

// The third case is one day (86,400 seconds) before year 0 begins. At the extremes the count of
// microseconds ends in 775807 and -775808; rounding the latter down to a whole second leaves
// 224192, the fraction expected for Instant::min().
TEST(InstantFormatting, WritesYearsBeyondTheCalendarTypes) {
    // std::chrono::year stops at 32767; the written year must not wrap.
    struct Case {
        Instant instant;
        const char* text;
    } cases[] = {
        {instantFromUnixSeconds(999'999'999'999), "+33658-09-27T01:46:39.000Z"},
        {instantFromUnixSeconds(-1'000'000'000'000), "-29719-04-05T22:13:20.000Z"},
        {instantFromUnixSeconds(-62'167'219'200 - 86'400), "-0001-12-31T00:00:00.000Z"},
        {Instant::max(), "+294247-01-10T04:00:54.775807Z"},
        {Instant::min(), "-290308-12-21T19:59:05.224192Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatRFC3339(c.instant), c.text);
}

// Three fraction digits are written when they suffice, otherwise six: 123000 microseconds give
// ".123" and 1 gives ".000001". The case in 1969 is one microsecond before the epoch, so seconds
// must be rounded down, not towards zero.
TEST(InstantFormatting, KeepsEveryMicrosecond) {
    struct Case {
        Instant instant;
        const char* text;
    } cases[] = {
        {at(2024, 1, 2, 3, 4, 5), "2024-01-02T03:04:05.000Z"},
        {at(2024, 1, 2, 3, 4, 5, 123000), "2024-01-02T03:04:05.123Z"},
        {at(2024, 1, 2, 3, 4, 5, 123456), "2024-01-02T03:04:05.123456Z"},
        {at(2024, 1, 2, 3, 4, 5, 1), "2024-01-02T03:04:05.000001Z"},
        {at(1969, 12, 31, 23, 59, 59, 999999), "1969-12-31T23:59:59.999999Z"},
        {at(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatRFC3339(c.instant), c.text);
        EXPECT_EQ(parseRFC3339(formatRFC3339(c.instant)), c.instant) << c.text;
    }
}
