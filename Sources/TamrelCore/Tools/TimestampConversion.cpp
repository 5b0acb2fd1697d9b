#include "Tools/TimestampConversion.h"

#include "Values/Presentation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>

namespace tamrel {
namespace {

// The text without Unicode white space (spaces, tabs, line ends, no-break
// spaces, ...) at either end.
std::string_view trimmed(std::string_view text) {
    const char* bytes = text.data();
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number written [+-]digits[.digits][(e|E)[+-]digits], whose value is
// `digits` (every digit of the mantissa, the point left out) times ten to
// the power `exponent`.
struct DecimalText {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
    // The characters before the first "." once every sign is removed; its
    // length tells milliseconds from seconds.
    std::size_t integerPartLength = 0;
};

std::optional<DecimalText> readDecimal(std::string_view text) {
    DecimalText number;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    std::size_t mantissaStart = i;
    while (i < text.size() && isDigit(text[i])) number.digits += text[i++];
    if (i == mantissaStart) return std::nullopt;
    std::size_t pointAt = text.size();
    if (i < text.size() && text[i] == '.') {
        pointAt = i++;
        while (i < text.size() && isDigit(text[i])) {
            number.digits += text[i++];
            number.exponent -= 1;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::size_t exponentStart = i;
        // Saturates far beyond any instant, so a long exponent cannot overflow.
        constexpr std::int64_t exponentCap = 1'000'000'000'000;
        std::int64_t exponent = 0;
        while (i < text.size() && isDigit(text[i])) {
            exponent = std::min(exponentCap, exponent * 10 + (text[i++] - '0'));
        }
        if (i == exponentStart) return std::nullopt;
        number.exponent += negativeExponent ? -exponent : exponent;
    }
    if (i != text.size()) return std::nullopt;

    std::size_t integerPartLength = 0;
    for (std::size_t j = mantissaStart; j < pointAt; ++j) {
        if (text[j] != '+' && text[j] != '-') ++integerPartLength;
    }
    number.integerPartLength = integerPartLength;
    return number;
}

// The number times ten to the power `shift`, rounded to a whole number (a
// half away from zero), or nothing when its magnitude exceeds `limit`. Works
// on the decimal digits themselves, so the result is exact and no value of
// any size reaches an arithmetic that could overflow.
std::optional<std::int64_t> scaledToWhole(const DecimalText& number, int shift, std::uint64_t limit) {
    std::size_t firstSignificant = number.digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return 0;
    std::string_view significant = std::string_view(number.digits).substr(firstSignificant);
    const auto length = static_cast<std::int64_t>(significant.size());
    // How many digits stand before the point; the value is at least
    // 10^(integerDigits - 1) and below 10^integerDigits.
    const std::int64_t integerDigits = length + number.exponent + shift;
    if (integerDigits > 19) return std::nullopt;  // 1e19 or more: beyond any limit here
    if (integerDigits < 0) return 0;              // below 0.1: rounds to zero

    // Below 1e19 + 1, which a 64-bit unsigned integer holds.
    std::uint64_t whole = 0;
    for (std::int64_t i = 0; i < integerDigits; ++i) {
        whole = whole * 10 + (i < length ? static_cast<std::uint64_t>(significant[i] - '0') : 0);
    }
    if (integerDigits < length && significant[integerDigits] >= '5') whole += 1;
    if (whole > limit) return std::nullopt;
    return number.negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
}

constexpr std::int64_t microsPerSecond = 1'000'000;

std::string secondsText(std::int64_t micros) {
    // |micros| stays far below the largest 64-bit value, so negating is safe.
    std::uint64_t magnitude = static_cast<std::uint64_t>(micros < 0 ? -micros : micros);
    std::string text = micros < 0 ? "-" : "";
    text += std::to_string(magnitude / microsPerSecond);
    if (std::uint64_t fraction = magnitude % microsPerSecond; fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 6 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}

std::string millisecondsText(std::int64_t micros) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(micros < 0 ? -micros : micros);
    std::uint64_t millis = magnitude / 1000 + (magnitude % 1000 >= 500 ? 1 : 0);
    return (micros < 0 && millis != 0 ? "-" : "") + std::to_string(millis);
}

}  // namespace

TimestampConversion TimestampUtility::convert(std::string_view text, std::string_view timeZone) {
    std::string_view input = trimmed(text);
    std::optional<Instant> instant;
    if (std::optional<DecimalText> number = readDecimal(input)) {
        // Seconds become microseconds by six decimal places, milliseconds by three.
        int shift = number->integerPartLength >= millisecondDigits ? 3 : 6;
        constexpr std::uint64_t limit = maximumMagnitudeSeconds * microsPerSecond;
        if (auto micros = scaledToWhole(*number, shift, limit)) {
            instant = Instant{std::chrono::microseconds{*micros}};
        }
    } else {
        instant = parseRFC3339(input);
    }
    if (!instant) throw DeveloperUtilityError::invalidTimestamp();

    TimestampConversion conversion;
    conversion.iso8601 = formatRFC3339(*instant);
    // Years past 9999 are written as plain numbers here.
    if (conversion.iso8601.starts_with('+')) conversion.iso8601.erase(0, 1);
    std::int64_t micros = unixMicroseconds(*instant);
    conversion.unixSeconds = secondsText(micros);
    conversion.unixMilliseconds = millisecondsText(micros);
    conversion.localDescription = presentation::formatMediumDateLongTime(*instant, timeZone);
    return conversion;
}

}  // namespace tamrel
