// The timestamp converter and the string inspector of the developer
// utilities.
//
// Input: one byte chooses a time zone; the rest is the text.
//
// Properties: a timestamp converts or fails with invalidTimestamp; its ISO
// text converts again to the same four forms; the Unix seconds and
// milliseconds it shows name the same instant; the inspector never fails,
// its counts agree with each other, and its base64 and percent-encoded forms
// decode to the same UTF-8 bytes.

#include "FuzzSupport.h"

#include "Tools/JSONTextUtility.h"
#include "Tools/StringEncoding.h"
#include "Tools/TimestampConversion.h"
#include "Values/Base64.h"

#include <algorithm>
#include <vector>

using namespace tamrel;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void checkTimestamp(std::string_view text, std::string_view zone) {
    TimestampConversion conversion;
    try {
        conversion = TimestampUtility::convert(text, zone);
    } catch (const DeveloperUtilityError& error) {
        fuzz::require(error.errorCase() == DeveloperUtilityError::Case::invalidTimestamp,
                      "a timestamp fails only as invalid", error.what());
        return;
    } catch (const std::exception& error) {
        fuzz::fail("a timestamp fails only with DeveloperUtilityError", error.what());
    }
    fuzz::require(!conversion.iso8601.empty() && !conversion.unixSeconds.empty() &&
                      !conversion.unixMilliseconds.empty() && !conversion.localDescription.empty(),
                  "a conversion fills every form");
    // The ISO text reads back while its year has four digits; the seconds
    // while they have fewer digits than a millisecond count.
    std::vector<std::string> forms;
    const std::string& iso = conversion.iso8601;
    if (iso.size() > 4 && iso[0] >= '0' && iso[0] <= '9' && iso[4] == '-') forms.push_back(iso);
    const std::string& seconds = conversion.unixSeconds;
    const std::size_t integerDigits = seconds.substr(0, seconds.find('.')).size() - (seconds[0] == '-' ? 1 : 0);
    if (integerDigits < TimestampUtility::millisecondDigits) forms.push_back(seconds);
    for (const std::string& form : forms) {
        TimestampConversion again;
        try {
            again = TimestampUtility::convert(form, zone);
        } catch (const std::exception& error) {
            fuzz::fail("a converted form converts again", form + ": " + error.what());
        }
        fuzz::require(again == conversion, "a converted form converts to the same instant", form);
    }
}

void checkInspection(std::string_view text) {
    StringInspection inspection;
    try {
        inspection = StringEncodingInspector::inspect(text);
    } catch (const std::exception& error) {
        fuzz::fail("inspecting a string never fails", error.what());
    }
    fuzz::require(inspection.characterCount <= inspection.unicodeScalarCount &&
                      inspection.unicodeScalarCount <= inspection.utf8ByteCount &&
                      inspection.unicodeScalarCount <= inspection.utf16UnitCount &&
                      inspection.utf16UnitCount <= 2 * inspection.unicodeScalarCount,
                  "the four counts agree");
    fuzz::require((inspection.characterCount == 0) == text.empty(), "only the empty text has no characters");

    const auto utf8 = base64::decode(inspection.base64);
    fuzz::require(utf8.has_value() && static_cast<std::int64_t>(utf8->size()) == inspection.utf8ByteCount,
                  "the base64 form holds the UTF-8 bytes");
    std::string decoded;
    const std::string& encoded = inspection.percentEncoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            fuzz::require(i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 && hexValue(encoded[i + 2]) >= 0,
                          "a percent escape has two upper-case hex digits", encoded);
            decoded += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    fuzz::require(decoded == std::string(utf8->begin(), utf8->end()), "the percent-encoded form holds the UTF-8 bytes",
                  encoded);
    const auto scalars = static_cast<std::int64_t>(std::count(inspection.unicodeScalars.begin(),
                                                              inspection.unicodeScalars.end(), '+'));
    fuzz::require(scalars == inspection.unicodeScalarCount, "one U+ entry per scalar", inspection.unicodeScalars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    static constexpr std::string_view zones[] = {"", "UTC", "Europe/Oslo", "America/St_Johns", "Asia/Kathmandu",
                                                 "Pacific/Kiritimati", "Not/AZone"};
    const std::string_view zone = zones[input.byte() % std::size(zones)];
    const std::string text(input.rest());
    checkTimestamp(text, zone);
    checkInspection(text);
    return 0;
}
