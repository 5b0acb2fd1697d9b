// The JSON tools of the developer utilities: validation, formatting and
// minifying, comparison by meaning, path extraction, and their reader.
//
// Input: one byte of choices, then the text, then (after "\n--\n") a second
// text that serves as the other side of a comparison and as a path.
//
// Properties: validation never throws; the reader's check and parse agree; a
// valid text formats in both layouts, formatting is idempotent, keeps the
// meaning and gives valid text; a text means the same as itself; extraction
// of "$" means the text itself, and means itself when extracted again; every
// failure is the utilities' own error.
//
// Extraction writes numbers from their parsed values. A number of more than
// 15 significant digits may not survive that: 146744073709551610.5 reads as
// the nearest double, written 1.4674407370955162e+17, which reads again as
// the whole number it spells. Texts with such digits are held to the second
// property alone.

#include "FuzzSupport.h"

#include "Tools/JSONTextUtility.h"
#include "Values/ExtendedJSON.h"

#include <nlohmann/json.hpp>

using namespace tamrel;

namespace {

// True when `body` returned; false when it threw one of the utilities'
// errors; any other exception is a finding.
template <typename Body>
bool succeeds(Body&& body, std::string_view what) {
    try {
        body();
        return true;
    } catch (const DeveloperUtilityError& error) {
        fuzz::require(std::string_view(error.what()).size() > 0, "a utility error has a sentence");
    } catch (const ExtendedJSONValidationError& error) {
        fuzz::require(error.line() >= 1 && error.column() >= 1, "a syntax error names a line and column from 1");
    } catch (const std::exception& error) {
        fuzz::fail(what, error.what());
    }
    return false;
}

// Whether a run of digits in the text (a number's digits before any
// exponent, or digits inside a string) has more than 15 significant ones.
bool holdsMoreDigitsThanADouble(std::string_view text) {
    std::size_t significant = 0;
    bool inRun = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (significant > 0 || c != '0') ++significant;
            inRun = true;
            if (significant > 15) return true;
        } else if (!(c == '.' && inRun)) {
            significant = 0;
            inRun = false;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const bool pretty = choice & 1;
    const std::string text(input.piece(fuzz::replySeparator));
    const std::string other(input.rest());

    JSONValidationReport report;
    try {
        report = JSONTextUtility::validate(text);
    } catch (const std::exception& error) {
        fuzz::fail("validation never throws", error.what());
    }
    fuzz::require(!report.message.empty(), "validation always says something");
    fuzz::require(!report.isValid || report.duplicateKeyPaths.empty(), "a valid text repeats no key");

    const bool checked = succeeds([&] { JSONTextReader::check(text); }, "the reader fails with its own errors");
    const bool parsed = succeeds([&] { (void)JSONTextReader::parse(text); }, "the reader fails with its own errors");
    fuzz::require(checked == parsed, "checking a text and reading it agree");

    std::string formatted;
    const bool formats = succeeds([&] { formatted = JSONTextUtility::format(text, pretty); },
                                  "formatting fails with the utilities' errors");
    fuzz::require(formats == report.isValid, "exactly the valid texts format");
    if (formats) {
        fuzz::require(JSONTextUtility::validate(formatted).isValid, "a formatted text is valid", formatted);
        std::string twice;
        fuzz::require(succeeds([&] { twice = JSONTextUtility::format(formatted, pretty); }, "formatting"),
                      "a formatted text formats again", formatted);
        fuzz::require(twice == formatted, "formatting is idempotent", formatted);
        bool same = false;
        fuzz::require(succeeds([&] { same = JSONTextUtility::semanticallyEqual(text, formatted); }, "comparing"),
                      "a valid text compares");
        fuzz::require(same, "formatting keeps the meaning", formatted);
        fuzz::require(JSONTextUtility::semanticallyEqual(text, text), "a text means the same as itself");

        std::string whole;
        fuzz::require(succeeds([&] { whole = JSONTextUtility::extract(text, "$", pretty); }, "extracting"),
                      "\"$\" selects the whole text");
        if (!holdsMoreDigitsThanADouble(text)) {
            fuzz::require(JSONTextUtility::semanticallyEqual(whole, text), "\"$\" extracts the text's meaning", whole);
        }
        std::string again;
        fuzz::require(succeeds([&] { again = JSONTextUtility::extract(whole, "$", pretty); }, "extracting"),
                      "an extraction extracts again", whole);
        fuzz::require(JSONTextUtility::semanticallyEqual(again, whole), "an extraction extracted again means the same",
                      whole);
    }

    bool equal = false;
    if (succeeds([&] { equal = JSONTextUtility::semanticallyEqual(text, other); }, "comparison fails with its errors")) {
        bool reverse = false;
        fuzz::require(succeeds([&] { reverse = JSONTextUtility::semanticallyEqual(other, text); }, "comparing"),
                      "comparison works both ways");
        fuzz::require(equal == reverse, "comparison by meaning is symmetric");
    }
    succeeds([&] { (void)JSONTextUtility::extract(text, other, pretty); }, "extraction fails with its errors");
    return 0;
}
