#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamrel {

// A point in time, UTC, to the microsecond. Firestore keeps microseconds and
// compares write preconditions at that precision, so nothing in the system may
// round an instant it read.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// Reads an RFC 3339 date-time: "YYYY-MM-DDThh:mm:ss", an optional fraction of
// any length (digits past microseconds are dropped), then "Z" or a numeric
// offset "+hh:mm" / "-hh:mm". Lower-case "t" and "z" are accepted as RFC 3339
// allows. Returns nothing for any other text or an impossible calendar date.
std::optional<Instant> parseRFC3339(std::string_view text);

// Writes UTC "YYYY-MM-DDThh:mm:ss.fffZ" when the instant has whole
// milliseconds and "YYYY-MM-DDThh:mm:ss.ffffffZ" otherwise, so the text always
// reads back to the same instant. Years outside 0000-9999 are written with a
// sign and at least four digits (astronomical numbering: 0000 is 1 BC); every
// instant the type holds, about 290,000 years either side of 1970, is written.
std::string formatRFC3339(Instant instant);

// The Unix epoch instant plus the given seconds; used by tests and callers that
// hold whole-second values.
Instant instantFromUnixSeconds(std::int64_t seconds);

// Microseconds since the Unix epoch.
inline std::int64_t unixMicroseconds(Instant instant) { return instant.time_since_epoch().count(); }

// The current time at microsecond precision.
Instant currentInstant();

// An injectable source of the current time.
using Clock = std::function<Instant()>;

}  // namespace tamrel
