#include "Values/Instant.h"

#include <charconv>
#include <cstdio>

namespace tamrel {
namespace {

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

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day count from 1970-01-01, for any count
// whose year fits in 64 bits (std::chrono::year stops at 32767). Years are
// astronomical: the year before 1 is 0.
CivilDate civilFromDays(std::int64_t days) {
    days += 719'468;  // from 0000-03-01, so leap days end each 400-year era
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The day count from 1970-01-01 of a proleptic Gregorian date (the inverse
// of civilFromDays), for years 0 to 9999.
std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    const int shiftedYear = year - (month <= 2 ? 1 : 0);  // from March, as above
    const int era = (shiftedYear >= 0 ? shiftedYear : shiftedYear - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(shiftedYear - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146'097 + dayOfEra - 719'468;
}

}  // namespace

std::optional<Instant> parseRFC3339(std::string_view text) {
    using namespace std::chrono;
    // The fixed part, "YYYY-MM-DDTHH:MM:SS", then at least the zone.
    if (text.size() < 20) return std::nullopt;
    // Every page of documents holds thousands of timestamps: the fixed part
    // is checked without a branch per character. A byte that is not a digit
    // comes out above 9 once '0' is taken from it as unsigned.
    const auto* const c = reinterpret_cast<const unsigned char*>(text.data());
    const auto digit = [c](int at) { return static_cast<unsigned>(c[at]) - '0'; };
    const unsigned d[14] = {digit(0),  digit(1),  digit(2),  digit(3),  digit(5),  digit(6),  digit(8),
                            digit(9),  digit(11), digit(12), digit(14), digit(15), digit(17), digit(18)};
    bool malformed = (c[4] != '-') | (c[7] != '-') | ((c[10] | 0x20) != 't') | (c[13] != ':') | (c[16] != ':');
    for (const unsigned value : d) malformed |= value > 9;
    if (malformed) return std::nullopt;
    const int year = static_cast<int>(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]);
    const int month = static_cast<int>(d[4] * 10 + d[5]), day = static_cast<int>(d[6] * 10 + d[7]);
    const int hour = static_cast<int>(d[8] * 10 + d[9]), minute = static_cast<int>(d[10] * 10 + d[11]);
    const int second = static_cast<int>(d[12] * 10 + d[13]);
    std::size_t p = 19;
    // RFC 3339 allows a leap second (60); it is folded onto the next second.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

    std::int64_t micros = 0;
    if (p < text.size() && text[p] == '.') {
        ++p;
        std::size_t digits = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            if (digits < 6) micros = micros * 10 + (text[p] - '0');
            ++digits;
            ++p;
        }
        if (digits == 0) return std::nullopt;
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

    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    const bool leapYear = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    constexpr int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > daysInMonth[month - 1] + (month == 2 && leapYear ? 1 : 0)) return std::nullopt;
    // The time of day is summed apart from the days, so the two chains of
    // multiplications run side by side.
    const std::int64_t secondOfDay = std::int64_t{hour} * 3600 + (minute - offsetMinutes) * 60 + second;
    const std::int64_t dayCount = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const Instant result{microseconds{(dayCount * 86'400 + secondOfDay) * 1'000'000 + micros}};
    // An offset or a leap second can carry the instant out of the years
    // 0000-9999 in UTC ("0000-01-01T00:00:00+01:00"); formatRFC3339 writes
    // such an instant with a signed year, which this reader does not take, so
    // it would not read back. Refuse it here.
    constexpr Instant firstInstant = sys_days{std::chrono::year{0} / 1 / 1};
    constexpr Instant pastLastInstant = sys_days{std::chrono::year{10000} / 1 / 1};
    if (result < firstInstant || result >= pastLastInstant) return std::nullopt;
    return result;
}

std::string formatRFC3339(Instant instant) {
    // Whole days and the time of day by floor division of the microsecond
    // count, so every instant the type holds, both ends included, is written
    // without overflow.
    constexpr std::int64_t microsPerDay = 86'400'000'000;
    std::int64_t micros = unixMicroseconds(instant);
    std::int64_t day = micros / microsPerDay;
    std::int64_t timeOfDay = micros % microsPerDay;
    if (timeOfDay < 0) {
        timeOfDay += microsPerDay;
        --day;
    }
    CivilDate date = civilFromDays(day);
    long fraction = static_cast<long>(timeOfDay % 1'000'000);
    long secondOfDay = static_cast<long>(timeOfDay / 1'000'000);

    char buffer[64];
    int length = 0;
    if (date.year >= 0 && date.year <= 9999) {
        length = std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(date.year));
    } else {
        length = std::snprintf(buffer, sizeof buffer, "%+05lld", static_cast<long long>(date.year));
    }
    length += std::snprintf(buffer + length, sizeof buffer - length, "-%02u-%02uT%02ld:%02ld:%02ld", date.month,
                            date.day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    if (fraction % 1000 == 0) {
        length += std::snprintf(buffer + length, sizeof buffer - length, ".%03ldZ", fraction / 1000);
    } else {
        length += std::snprintf(buffer + length, sizeof buffer - length, ".%06ldZ", fraction);
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

Instant instantFromUnixSeconds(std::int64_t seconds) {
    return Instant{std::chrono::seconds{seconds}};
}

Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace tamrel
