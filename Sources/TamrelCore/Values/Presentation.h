#pragma once

// Locale-dependent texts and orders, through ICU.
//
// One process-wide presentation setting (locale and time zone) decides how
// numbers and dates are shown and how names are ordered. The application sets
// it from the user's environment; tests pin it (en_US, UTC). Formatters and
// collators are cached per thread and rebuilt when the setting changes.

#include "Values/Instant.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::presentation {

struct Settings {
    std::string locale;    // ICU locale ID such as "en_US"; empty for the process default
    std::string timeZone;  // IANA zone such as "UTC"; empty for the system zone
    friend bool operator==(const Settings&, const Settings&) = default;
};

void setSettings(const Settings& settings);
Settings settings();

// The locale's default decimal format (its decimal mark and grouping, at most
// three fraction digits). Non-finite values give the locale's NaN and
// infinity symbols.
std::string formatDecimal(double value);
// The fraction as the locale writes a percentage without fraction digits
// ("67%" for 0.667 in en_US, "67 %" in de_DE).
std::string formatPercent(double fraction);
// The number rounded to a whole one as the locale writes it ("1,235").
std::string formatWholeNumber(double value);

// The instant in the presentation time zone, the locale's abbreviated date
// style followed by its standard time style with seconds ("Jan 2, 2024,
// 3:04:05 AM" in en_US).
std::string formatDateTime(Instant instant);

// The instant as the presentation locale writes a medium date and a long time,
// the time with its zone ("Nov 14, 2023, 10:13:20 PM UTC" in en_US), in the
// IANA zone `timeZone`, or in the presentation time zone when it is empty. An
// unknown zone name gives GMT.
std::string formatMediumDateLongTime(Instant instant, std::string_view timeZone = {});

// The instant in the presentation time zone with year, abbreviated month,
// day, hour and minute, as the locale writes them ("Jan 2, 2024, 3:04 AM" in
// en_US): no seconds.
std::string formatShortDateTime(Instant instant);

// The order of a file browser: letters without regard to case, runs of digits
// by value, in the presentation locale; strings equal by that measure fall
// back to a case-sensitive comparison and then to code points, so the order is
// total. Returns <0, 0 or >0.
int compareLikeFileBrowser(std::string_view a, std::string_view b);
inline bool lessLikeFileBrowser(std::string_view a, std::string_view b) { return compareLikeFileBrowser(a, b) < 0; }
// A byte string whose plain comparison (std::string's <, memcmp) orders texts
// exactly as compareLikeFileBrowser does, so long lists are sorted on keys
// computed once instead of collating on every comparison.
std::string fileBrowserSortKey(std::string_view text);

// The text in lower case by the rules of the presentation locale.
std::string lowercased(std::string_view text);
// Whether `text` contains `part`, letter case ignored by the rules of the
// presentation locale.
bool containsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace tamrel::presentation
