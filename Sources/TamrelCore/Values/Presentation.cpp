#include "Values/Presentation.h"

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace tamrel::presentation {
namespace {

std::mutex settingsMutex;
Settings currentSettings;
std::atomic<std::uint64_t> settingsGeneration{1};

icu::Locale icuLocale(const Settings& s) {
    return s.locale.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(s.locale.c_str());
}

icu::TimeZone* icuTimeZone(const Settings& s) {
    if (s.timeZone.empty()) return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(s.timeZone));
}

// The formatters of one thread, rebuilt when the setting changes.
struct ThreadCache {
    std::uint64_t generation = 0;
    std::unique_ptr<icu::NumberFormat> decimal;
    std::unique_ptr<icu::DateFormat> dateTime;
    std::unique_ptr<icu::Collator> caseless;  // case-insensitive, numeric
    std::unique_ptr<icu::Collator> tertiary;  // case-sensitive, numeric
    icu::Locale locale;
    // ASCII letters lower-case the same way in every locale but Turkish and
    // Azerbaijani (dotless i), so plain ASCII text skips ICU there.
    bool asciiLowercaseIsPlain = true;

    void refresh() {
        std::uint64_t current = settingsGeneration.load(std::memory_order_acquire);
        if (current == generation) return;
        Settings s = settings();
        locale = icuLocale(s);
        const std::string_view language = locale.getLanguage();
        asciiLowercaseIsPlain = language != "tr" && language != "az";
        UErrorCode status = U_ZERO_ERROR;
        decimal.reset(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
        if (U_FAILURE(status)) decimal.reset();
        dateTime.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
        if (dateTime) dateTime->adoptTimeZone(icuTimeZone(s));

        auto makeCollator = [&](UColAttributeValue strength) {
            UErrorCode collatorStatus = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, collatorStatus));
            if (U_FAILURE(collatorStatus) || !collator) return std::unique_ptr<icu::Collator>();
            collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, collatorStatus);
            collator->setAttribute(UCOL_STRENGTH, strength, collatorStatus);
            return collator;
        };
        caseless = makeCollator(UCOL_SECONDARY);
        tertiary = makeCollator(UCOL_TERTIARY);
        generation = current;
    }
};

ThreadCache& cache() {
    thread_local ThreadCache threadCache;
    threadCache.refresh();
    return threadCache;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

void setSettings(const Settings& settings) {
    {
        std::lock_guard lock(settingsMutex);
        currentSettings = settings;
    }
    settingsGeneration.fetch_add(1, std::memory_order_acq_rel);
}

Settings settings() {
    std::lock_guard lock(settingsMutex);
    return currentSettings;
}

std::string formatDecimal(double value) {
    auto& c = cache();
    if (!c.decimal) return std::to_string(value);
    icu::UnicodeString text;
    c.decimal->format(value, text);
    return toUTF8(text);
}

namespace {

// A number format of the presentation locale without fraction digits; built
// per call, as these texts are few.
std::string formatWithoutFraction(double value, UNumberFormatStyle style) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createInstance(icuLocale(settings()), style, status));
    if (U_FAILURE(status) || !formatter) return std::to_string(static_cast<long long>(value));
    formatter->setMinimumFractionDigits(0);
    formatter->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    formatter->format(value, text);
    return toUTF8(text);
}

}  // namespace

std::string formatPercent(double fraction) { return formatWithoutFraction(fraction, UNUM_PERCENT); }

std::string formatWholeNumber(double value) { return formatWithoutFraction(value, UNUM_DECIMAL); }

std::string formatDateTime(Instant instant) {
    auto& c = cache();
    if (!c.dateTime) return formatRFC3339(instant);
    icu::UnicodeString text;
    // ICU dates are milliseconds since the epoch as a double.
    UDate date = static_cast<UDate>(unixMicroseconds(instant)) / 1000.0;
    c.dateTime->format(date, text);
    return toUTF8(text);
}

std::string formatMediumDateLongTime(Instant instant, std::string_view timeZone) {
    Settings s = settings();
    // Built per call: the zone varies with the caller, and the call is rare.
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kLong, icuLocale(s)));
    if (!formatter) return formatRFC3339(instant);
    if (timeZone.empty()) {
        formatter->adoptTimeZone(icuTimeZone(s));
    } else {
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))));
    }
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(unixMicroseconds(instant)) / 1000.0, text);
    return toUTF8(text);
}

std::string formatShortDateTime(Instant instant) {
    // A history list formats up to two thousand rows: keep the formatter per
    // thread while the setting stays the same.
    struct Cached {
        Settings settings;
        std::unique_ptr<icu::DateFormat> formatter;
    };
    thread_local std::unique_ptr<Cached> cached;
    Settings s = settings();
    if (!cached || !(cached->settings == s)) {
        cached = std::make_unique<Cached>();
        cached->settings = s;
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icuLocale(s);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_SUCCESS(status)) {
            icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMdjm"), status);
            if (U_SUCCESS(status)) {
                auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
                if (U_SUCCESS(status)) {
                    formatter->adoptTimeZone(icuTimeZone(s));
                    cached->formatter = std::move(formatter);
                }
            }
        }
    }
    if (!cached->formatter) return formatRFC3339(instant);
    icu::UnicodeString text;
    cached->formatter->format(static_cast<UDate>(unixMicroseconds(instant)) / 1000.0, text);
    return toUTF8(text);
}

int compareLikeFileBrowser(std::string_view a, std::string_view b) {
    auto& c = cache();
    UErrorCode status = U_ZERO_ERROR;
    icu::StringPiece left(a.data(), static_cast<std::int32_t>(a.size()));
    icu::StringPiece right(b.data(), static_cast<std::int32_t>(b.size()));
    if (c.caseless) {
        UCollationResult result = c.caseless->compareUTF8(left, right, status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL) return result;
    }
    status = U_ZERO_ERROR;
    if (c.tertiary) {
        UCollationResult result = c.tertiary->compareUTF8(left, right, status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL) return result;
    }
    int raw = a.compare(b);
    return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

namespace {

// Appends the collator's sort key of `text` to `out`, its terminating zero
// byte included (ICU keys hold no other zero byte, so keys appended one after
// the other still compare level by level).
void appendSortKey(const icu::Collator& collator, const icu::UnicodeString& text, std::string& out) {
    std::uint8_t buffer[256];
    std::int32_t length = collator.getSortKey(text, buffer, static_cast<std::int32_t>(sizeof buffer));
    if (length <= static_cast<std::int32_t>(sizeof buffer)) {
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
        return;
    }
    std::string key(static_cast<std::size_t>(length), '\0');
    collator.getSortKey(text, reinterpret_cast<std::uint8_t*>(key.data()), length);
    out += key;
}

}  // namespace

std::string fileBrowserSortKey(std::string_view text) {
    auto& c = cache();
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string key;
    key.reserve(2 * text.size() + 16);
    // The case-sensitive key holds the caseless collator's levels (primary,
    // secondary: the same weights, the same locale and numeric setting) ahead
    // of its case level, so alone it compares as compareLikeFileBrowser's
    // first two steps do; the bytes follow for the last step (UTF-8 byte
    // order is code-point order).
    if (c.tertiary) {
        appendSortKey(*c.tertiary, unicode, key);
    } else if (c.caseless) {
        appendSortKey(*c.caseless, unicode, key);
    }
    key.append(text);
    return key;
}

std::string lowercased(std::string_view text) {
    auto& c = cache();
    if (c.asciiLowercaseIsPlain) {
        bool ascii = true;
        for (char ch : text) {
            if (static_cast<unsigned char>(ch) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            std::string out(text);
            for (char& ch : out) {
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            }
            return out;
        }
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(c.locale);
    return toUTF8(unicode);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return lowercased(text).find(lowercased(part)) != std::string::npos;
}

}  // namespace tamrel::presentation
