/*
 * Checks TimestampUtility::convert, which reads a Unix timestamp or an ISO 8601 date and returns
 * the same instant as ISO text, seconds, milliseconds and a local description. The number of
 * digits before the point decides whether a number means seconds or milliseconds. Only the local
 * description depends on the time zone, which comes as an argument or else from the shared
 * presentation setting. Text that names no instant raises invalidTimestamp.
 */
#include "Tools/TimestampConversion.h"

#include "Failures.h"
#include "Values/Presentation.h"

#include <gtest/gtest.h>

using namespace tamrel;

namespace {

const std::string invalidSentence = "Enter an ISO 8601 date or Unix timestamp in seconds or milliseconds.";

}  // namespace

TEST(TimestampConversion, ReadsUnixSecondsMillisecondsAndISODates) {
    struct Case {
        const char* input;
        const char* iso8601;
        const char* unixSeconds;
        const char* unixMilliseconds;
    } cases[] = {
        {" 1700000000\n", "2023-11-14T22:13:20.000Z", "1700000000", "1700000000000"},
        {"1700000000000", "2023-11-14T22:13:20.000Z", "1700000000", "1700000000000"},
        {"1700000000.5", "2023-11-14T22:13:20.500Z", "1700000000.5", "1700000000500"},
        {"-1700000000000", "1916-02-18T01:46:40.000Z", "-1700000000", "-1700000000000"},
        {"1e3", "1970-01-01T00:16:40.000Z", "1000", "1000000"},
        {"2026", "1970-01-01T00:33:46.000Z", "2026", "2026000"},
        {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00.000Z", "1767225600", "1767225600000"},
        {"2026-01-01T09:00:00.25+09:00", "2026-01-01T00:00:00.250Z", "1767225600.25", "1767225600250"},
        {"\t2026-01-01T00:00:00Z\u00A0", "2026-01-01T00:00:00.000Z", "1767225600", "1767225600000"},
        // Twelve characters before the point are seconds, thirteen milliseconds;
        // leading zeros count.
        {"999999999999", "33658-09-27T01:46:39.000Z", "999999999999", "999999999999000"},
        {"0001700000000", "1970-01-20T16:13:20.000Z", "1700000", "1700000000"},
        {"1700000000000.7", "2023-11-14T22:13:20.000700Z", "1700000000.0007", "1700000000001"},
        // A half millisecond rounds away from zero, on both sides of the epoch.
        {"0.0005", "1970-01-01T00:00:00.000500Z", "0.0005", "1"},
        {"-0.0005", "1969-12-31T23:59:59.999500Z", "-0.0005", "-1"},
        {"-0.25", "1969-12-31T23:59:59.750Z", "-0.25", "-250"},
        {"5.", "1970-01-01T00:00:05.000Z", "5", "5000"},
        {"-0", "1970-01-01T00:00:00.000Z", "0", "0"},
        {"1e-400", "1970-01-01T00:00:00.000Z", "0", "0"},
        {"1700000000.1234567", "2023-11-14T22:13:20.123457Z", "1700000000.123457", "1700000000123"},
    };
    // The ISO text has three fraction digits, or six when there are microseconds to show; seconds
    // drop trailing zeros, and milliseconds are rounded to whole ones. So 1700000000000.7 gives
    // 1700000000.0007 seconds but 1700000000001 milliseconds. A bare 2026 is a number of seconds,
    // not a year.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TimestampConversion conversion = TimestampUtility::convert(c.input);
        EXPECT_EQ(conversion.iso8601, c.iso8601);
        EXPECT_EQ(conversion.unixSeconds, c.unixSeconds);
        EXPECT_EQ(conversion.unixMilliseconds, c.unixMilliseconds);
    }
}

TEST(TimestampConversion, APlusSignIsNotCountedAsADigit) {
    // Twelve digits after the sign: seconds, as without the sign.
    EXPECT_EQ(TimestampUtility::convert("+170000000000"), TimestampUtility::convert("170000000000"));
    // Were the plus counted, the 12 digits would pass for 13 and be read as milliseconds, which
    // lands in 1975 instead of 7357.
    EXPECT_EQ(TimestampUtility::convert("+170000000000").iso8601, "7357-01-31T14:13:20.000Z");
    EXPECT_EQ(TimestampUtility::convert("+1700000000000").iso8601, "2023-11-14T22:13:20.000Z");
    // Signs inside the exponent are not counted either.
    EXPECT_EQ(TimestampUtility::convert("1e+3").iso8601, "1970-01-01T00:16:40.000Z");
}

TEST(TimestampConversion, WritesFarYearsPlainAndYearsBeforeOneWithAMinus) {
    // Year 0 exists, and the second before it begins belongs to -0001. Years beyond 9999 take more
    // digits without a plus sign. 9e12 seconds on either side of the epoch is still accepted; the
    // next test refuses values just beyond it.
    struct Case {
        const char* input;
        const char* iso8601;
    } cases[] = {
        {"9e12", "287168-08-24T16:00:00.000Z"},        {"-9e12", "-283229-05-10T08:00:00.000Z"},
        {"-62167219200", "0000-01-01T00:00:00.000Z"},  {"-62167219201", "-0001-12-31T23:59:59.000Z"},
        {"253402300800", "10000-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        TimestampConversion conversion = TimestampUtility::convert(c.input);
        EXPECT_EQ(conversion.iso8601, c.iso8601) << c.input;
        EXPECT_FALSE(conversion.localDescription.empty()) << c.input;
    }
}

TEST(TimestampConversion, RefusesTextThatIsNoInstant) {
    // A date needs its time and its offset, and a number needs a digit before the point, so .5
    // fails though 5. is read. 9000000000000001 has 16 digits and so means milliseconds, one more
    // than 9e12 seconds hold. 1e999 is too large for a double.
    for (const char* input : {"", "   \n", "yesterday", "12abc", "2026-01-01", "2026-01-01T00:00:00", ".5", "1.2.3",
                              "1e", "--1", "+-1", "0x10", "inf", "-Infinity", "NaN",
                              // Beyond about 285,000 years, or no number at all once converted.
                              "1e300", "-1e300", "1e999", "1e99999999999999999999999", "9.000000000001e12",
                              "-9.000000000001e12", "9000000000000001", "99999999999999999999999999999999999"}) {
        SCOPED_TRACE(input);
        auto error = tamrel::testing::failureOf<DeveloperUtilityError>([&] { TimestampUtility::convert(input); });
        EXPECT_EQ(error.errorCase(), DeveloperUtilityError::Case::invalidTimestamp);
        EXPECT_EQ(error.what(), invalidSentence);
    }
}

TEST(TimestampConversion, LocalDescriptionFollowsTheTimeZone) {
    TimestampConversion utc = TimestampUtility::convert("1700000000", "UTC");
    TimestampConversion tokyo = TimestampUtility::convert("1700000000", "Asia/Tokyo");
    EXPECT_EQ(utc.iso8601, tokyo.iso8601);
    EXPECT_EQ(utc.unixSeconds, tokyo.unixSeconds);
    EXPECT_EQ(utc.unixMilliseconds, tokyo.unixMilliseconds);
    // 22:13:20 in UTC is 07:13:20 on the next day in Tokyo, so the date and the AM or PM both
    // change. Comparing fragments leaves the punctuation and spaces between them open.
    for (const char* part : {"Nov 14, 2023", "10:13:20", "PM", "UTC"}) {
        EXPECT_NE(utc.localDescription.find(part), std::string::npos) << utc.localDescription;
    }
    for (const char* part : {"Nov 15, 2023", "7:13:20", "AM", "GMT+9"}) {
        EXPECT_NE(tokyo.localDescription.find(part), std::string::npos) << tokyo.localDescription;
    }
}

TEST(TimestampConversion, WithoutAZoneUsesThePresentationSetting) {
    presentation::setSettings({"en_US", "Asia/Tokyo"});
    TimestampConversion conversion = TimestampUtility::convert("1700000000");
    // The setting outlives the conversion, so UTC is set before the assertions, where a later call
    // relies on it. The first conversion already holds its finished text and keeps the Tokyo time.
    presentation::setSettings({"en_US", "UTC"});
    EXPECT_EQ(conversion.localDescription, TimestampUtility::convert("1700000000", "Asia/Tokyo").localDescription);
    EXPECT_NE(conversion.localDescription, TimestampUtility::convert("1700000000").localDescription);
}
