#include "Values/Presentation.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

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

    void refresh() {
        std::uint64_t current = settingsGeneration.load(std::memory_order_acquire);
        if (current == generation) return;
        Settings s = settings();
        icu::Locale locale = icuLocale(s);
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

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icuLocale(settings()));
    return toUTF8(unicode);
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return lowercased(text).find(lowercased(part)) != std::string::npos;
}

}  // namespace tamrel::presentation

namespace tamrel::unicode {
namespace {

std::unique_ptr<icu::BreakIterator>& graphemeIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator;
}

}  // namespace

std::u16string toUTF16(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::string toUTF8(std::u16string_view utf16) {
    icu::UnicodeString text(utf16.data(), static_cast<std::int32_t>(utf16.size()));
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isValidUTF8(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries;
    if (utf8.empty()) {
        boundaries.push_back(0);
        return boundaries;
    }
    auto& iterator = graphemeIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
    if (U_FAILURE(status) || !iterator) {
        // Without ICU's rules, fall back to one cluster per scalar.
        std::int32_t i = 0;
        const auto length = static_cast<std::int32_t>(utf8.size());
        while (i < length) {
            boundaries.push_back(static_cast<std::size_t>(i));
            U8_FWD_1(utf8.data(), i, length);
        }
        boundaries.push_back(utf8.size());
        if (text) utext_close(text);
        return boundaries;
    }
    iterator->setText(text, status);
    for (std::int32_t position = iterator->first(); position != icu::BreakIterator::DONE; position = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(position));
    }
    utext_close(text);
    return boundaries;
}

std::size_t graphemeCount(std::string_view utf8) { return graphemeBoundaries(utf8).size() - 1; }

std::string prefixGraphemes(std::string_view utf8, std::size_t maxClusters) {
    auto boundaries = graphemeBoundaries(utf8);
    if (boundaries.size() - 1 <= maxClusters) return std::string(utf8);
    return std::string(utf8.substr(0, boundaries[maxClusters]));
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(utf8.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, length, c);
        units += (c > 0xFFFF) ? 2 : 1;
    }
    return units;
}

std::size_t scalarCount(std::string_view utf8) {
    std::size_t count = 0;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(utf8.size());
    while (i < length) {
        U8_FWD_1(utf8.data(), i, length);
        ++count;
    }
    return count;
}

}  // namespace tamrel::unicode
