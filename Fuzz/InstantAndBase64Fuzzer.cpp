// RFC 3339 date-times and base64 text, both alphabets, in both directions.
//
// Input: the text to read; its first eight bytes also serve as an instant
// (microseconds since 1970) and the whole input as bytes to encode.
//
// Properties: an instant that reads writes a text that reads as the same
// instant, and writing is stable; every instant writes a text that names it
// (read back when its year has four digits); bytes encode to text that
// decodes to the same bytes in either alphabet, of the length the padding
// rules give; text that decodes encodes to text that decodes to the same
// bytes.

#include "FuzzSupport.h"

#include "Values/Base64.h"
#include "Values/Instant.h"

#include <cstring>

using namespace tamrel;

namespace {

void checkBase64(std::string_view bytes) {
    const std::string standard = base64::encode(bytes);
    fuzz::require(standard.size() == (bytes.size() + 2) / 3 * 4, "standard base64 is padded to four characters");
    const auto decoded = base64::decode(standard);
    fuzz::require(decoded && std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()) == bytes,
                  "standard base64 decodes to its bytes", standard);

    const std::string url = base64::encodeURL(bytes);
    fuzz::require(url.size() == (bytes.size() * 4 + 2) / 3, "base64url is unpadded");
    fuzz::require(url.find_first_of("+/=") == std::string::npos, "base64url uses its own alphabet", url);
    const auto urlDecoded = base64::decodeURL(url);
    fuzz::require(urlDecoded &&
                      std::string_view(reinterpret_cast<const char*>(urlDecoded->data()), urlDecoded->size()) == bytes,
                  "base64url decodes to its bytes", url);
}

void checkDecoding(std::string_view text) {
    if (const auto bytes = base64::decode(text)) {
        fuzz::require(text.size() % 4 == 0, "standard base64 comes in groups of four");
        fuzz::require(base64::decode(base64::encode(*bytes)) == bytes, "decoded bytes encode back to the same bytes");
    }
    if (const auto bytes = base64::decodeURL(text)) {
        fuzz::require(text.find('=') == std::string_view::npos, "base64url refuses padding");
        fuzz::require(base64::decodeURL(base64::encodeURL(*bytes)) == bytes,
                      "decoded bytes encode back to the same bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto instant = parseRFC3339(text)) {
        const std::string written = formatRFC3339(*instant);
        const auto again = parseRFC3339(written);
        fuzz::require(again.has_value(), "a written instant reads again", written);
        fuzz::require(*again == *instant, "a written instant reads as the same instant", written);
        fuzz::require(formatRFC3339(*again) == written, "writing an instant is stable", written);
    }

    std::int64_t micros = 0;
    std::memcpy(&micros, data, std::min(size, sizeof micros));
    const Instant instant{std::chrono::microseconds(micros)};
    const std::string written = formatRFC3339(instant);
    fuzz::require(written.size() >= 24 && written.back() == 'Z', "every instant writes a UTC text", written);
    const bool fourDigitYear = written[0] >= '0' && written[0] <= '9' && written[4] == '-';
    if (fourDigitYear) {
        const auto again = parseRFC3339(written);
        fuzz::require(again && *again == instant, "an instant of a four-digit year reads back", written);
    }

    checkBase64(text);
    checkDecoding(text);
    return 0;
}
