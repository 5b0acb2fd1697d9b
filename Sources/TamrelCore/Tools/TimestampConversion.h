#pragma once

// The timestamp converter of the developer utilities: reads an ISO 8601 date
// or a Unix time in seconds or milliseconds and writes the instant in four
// forms.

#include "Values/Instant.h"
#include "Tools/JSONTextUtility.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tamrel {

struct TimestampConversion {
    // UTC "2023-11-14T22:13:20.000Z": three fraction digits, six when the
    // instant has microseconds; years past 9999 as they are ("33658-…") and
    // years before 1 with a minus sign ("-0001-…", astronomical numbering).
    std::string iso8601;
    // Seconds since 1970-01-01T00:00:00Z in plain decimal notation, with a
    // fraction only when the instant has one ("1700000000", "-0.25").
    std::string unixSeconds;
    // Milliseconds since the same epoch, a half rounded away from zero.
    std::string unixMilliseconds;
    // A medium date and a long time in the presentation locale and the
    // requested time zone.
    std::string localDescription;

    friend bool operator==(const TimestampConversion&, const TimestampConversion&) = default;
};

class TimestampUtility {
public:
    TimestampUtility() = delete;

    // Reads the text, trimmed of white space at both ends. A decimal number
    // (an optional sign, digits with at most one "." among or after them, an
    // optional exponent) is a Unix time: in milliseconds when the part before
    // its first "." has 13 or more characters once signs are removed (leading
    // zeros and exponent characters count), else in seconds. Any other text
    // must be an RFC 3339 date-time with a zone ("2026-01-01T00:00:00Z").
    // The local description is written in the IANA zone `timeZone`, or in the
    // presentation time zone when it is empty.
    //
    // Throws DeveloperUtilityError::invalidTimestamp() for any other text and
    // for instants more than maximumMagnitudeSeconds from the epoch (which
    // covers infinities and the like of 1e300).
    static TimestampConversion convert(std::string_view text, std::string_view timeZone = {});

    // Integer parts this long or longer are milliseconds.
    static constexpr std::size_t millisecondDigits = 13;
    // About 285,000 years either side of 1970: within what an Instant holds,
    // and every millisecond count is a whole number a double keeps exactly.
    static constexpr std::int64_t maximumMagnitudeSeconds = 9'000'000'000'000;
};

}  // namespace tamrel
