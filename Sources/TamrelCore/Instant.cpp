/*
 * Turns RFC 3339 text into microsecond instants and back. The parser moves one position through
 * the text with two helpers that advance it only on success, checks the ranges and combines the
 * fields into UTC; malformed text, trailing characters included, gives nothing. The formatter
 * writes UTC with a Z, so the moment survives a round trip but the offset it was written with does
 * not.
 */
#include "Instant.h"

#include <charconv>
#include <cstdio>

namespace tamrel {
namespace {

// Needs exactly `count` ASCII digits; on failure neither `position` nor `value` changes.
bool readDigits(std::string_view text, std::size_t& position, std::size_t count, int& value) {
    if (position + count > text.size()) return false;
    int result = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[position + i];
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    position += count;
    value = result;
    return true;
}

bool expect(std::string_view text, std::size_t& position, char wanted) {
    if (position >= text.size() || text[position] != wanted) return false;
    ++position;
    return true;
}

}  // namespace

std::optional<Instant> parseRFC3339(std::string_view text) {
    using namespace std::chrono;
    std::size_t p = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, p, 4, year) || !expect(text, p, '-') || !readDigits(text, p, 2, month) ||
        !expect(text, p, '-') || !readDigits(text, p, 2, day)) {
        return std::nullopt;
    }
    if (p >= text.size() || (text[p] != 'T' && text[p] != 't')) return std::nullopt;
    ++p;
    if (!readDigits(text, p, 2, hour) || !expect(text, p, ':') || !readDigits(text, p, 2, minute) ||
        !expect(text, p, ':') || !readDigits(text, p, 2, second)) {
        return std::nullopt;
    }
    // RFC 3339 allows a leap second (60); it is folded onto the next second.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

    std::int64_t micros = 0;
    if (p < text.size() && text[p] == '.') {
        ++p;
        std::size_t digits = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            // Digits past the sixth are consumed but dropped, not rounded: ".1234567" gives
            // 123456.
            if (digits < 6) micros = micros * 10 + (text[p] - '0');
            ++digits;
            ++p;
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction up to microseconds: ".5" is read as 5 with one digit, and five
        // more factors of ten make it 500000.
        for (std::size_t i = digits; i < 6; ++i) micros *= 10;
    }

    int offsetMinutes = 0;
    if (p >= text.size()) return std::nullopt;
    if (text[p] == 'Z' || text[p] == 'z') {
        ++p;
    } else if (text[p] == '+' || text[p] == '-') {
        int sign = text[p] == '-' ? -1 : 1;
        ++p;
        int offsetHours = 0, offsetMins = 0;
        if (!readDigits(text, p, 2, offsetHours) || !expect(text, p, ':') ||
            !readDigits(text, p, 2, offsetMins)) {
            return std::nullopt;
        }
        if (offsetHours > 23 || offsetMins > 59) return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    } else {
        return std::nullopt;
    }
    if (p != text.size()) return std::nullopt;

    year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
    // The digits alone would let month 13 or February 30 through; the calendar check, leap years
    // included, happens here.
    if (!date.ok()) return std::nullopt;
    // The offset is subtracted because the written time is ahead of UTC by it: 12:00:00+02:00
    // becomes 10:00:00Z. Second 60 simply adds up, so 23:59:60Z is midnight of the next day.
    Instant result = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros} -
                     minutes{offsetMinutes};
    return result;
}

std::string formatRFC3339(Instant instant) {
    using namespace std::chrono;
    // Rounding down rather than towards zero keeps the time of day non-negative before 1970: one
    // second before the epoch is 1969-12-31 plus 23:59:59.
    auto dayPoint = floor<days>(instant);
    year_month_day date{dayPoint};
    auto timeOfDay = instant - dayPoint;
    hh_mm_ss<microseconds> clock{timeOfDay};
    int year = static_cast<int>(date.year());
    auto micros = static_cast<long>(clock.subseconds().count());

    char buffer[64];
    int length = 0;
    if (year >= 0 && year <= 9999) {
        length = std::snprintf(buffer, sizeof buffer, "%04d", year);
    } else {
        // The width of five includes the sign: -1 gives "-0001" and 10000 gives "+10000".
        length = std::snprintf(buffer, sizeof buffer, "%+05d", year);
    }
    length += std::snprintf(buffer + length, sizeof buffer - length, "-%02u-%02uT%02ld:%02ld:%02ld",
                            static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                            static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                            static_cast<long>(clock.seconds().count()));
    // Three digits when they lose nothing, six otherwise: 500000 gives ".500Z", 123456 gives
    // ".123456Z".
    if (micros % 1000 == 0) {
        length += std::snprintf(buffer + length, sizeof buffer - length, ".%03ldZ", micros / 1000);
    } else {
        length += std::snprintf(buffer + length, sizeof buffer - length, ".%06ldZ", micros);
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

Instant instantFromUnixSeconds(std::int64_t seconds) {
    return Instant{std::chrono::seconds{seconds}};
}

Instant currentInstant() {
    // Ticks finer than a microsecond are dropped, so the value compares equal after being
    // formatted and parsed again.
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace tamrel
