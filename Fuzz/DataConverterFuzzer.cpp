// The converter between JSON, JSON Lines and CSV rows.
//
// Input: one byte chooses the source and target formats; the rest is the
// text.
//
// Properties: a conversion succeeds or fails with the utilities' own errors;
// it reads at most the row limit; JSON and JSON Lines carry rows without loss,
// so a text taken to either and read back as JSON gives what reading it
// straight as JSON, and that once more, gives; CSV cells are text, so a CSV
// text taken to JSON and back gives what taking it straight to CSV gives.
//
// Why "once more": a number written with a fraction that a double cannot hold
// (92233700000000000.0792, 1.00000000000000000001) reads as the nearest
// double, which is whole; the writer writes it as such (-9.22337e+16, 1.0),
// and that text, read again, is a whole number and so an integer. The value
// is the same; only the first reading can change how it is spelled.

#include "FuzzSupport.h"

#include "Tools/JSONTextUtility.h"
#include "Tools/StructuredDataConverter.h"
#include "Values/ExtendedJSON.h"

#include <optional>

using namespace tamrel;

namespace {

std::optional<DataConversionPreview> convert(std::string_view text, StructuredDataFormat from,
                                             StructuredDataFormat to) {
    try {
        return StructuredDataConverter::convert(text, from, to);
    } catch (const DeveloperUtilityError& error) {
        fuzz::require(std::string_view(error.what()).size() > 0, "a utility error has a sentence");
    } catch (const ExtendedJSONValidationError&) {
    } catch (const std::exception& error) {
        fuzz::fail("a conversion fails only with the utilities' errors", error.what());
    }
    return std::nullopt;
}

DataConversionPreview reconvert(std::string_view text, StructuredDataFormat from, StructuredDataFormat to) {
    try {
        return StructuredDataConverter::convert(text, from, to);
    } catch (const std::exception& error) {
        fuzz::fail("the converter reads its own output", std::string(error.what()) + "\n" + std::string(text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string text(input.rest());
    const auto from = allStructuredDataFormats[choice % 3];
    const auto to = allStructuredDataFormats[(choice / 3) % 3];

    const auto converted = convert(text, from, to);
    if (!converted) return 0;
    fuzz::require(converted->rowCount <= StructuredDataConverter::maximumRows, "at most the row limit is read");

    using Format = StructuredDataFormat;
    if (to != Format::csv) {
        const auto straight = reconvert(reconvert(text, from, Format::json).output, Format::json, Format::json);
        const auto back = reconvert(converted->output, to, Format::json);
        fuzz::require(back.output == straight.output, "JSON and JSON Lines carry rows without loss",
                      converted->output);
        fuzz::require(back.rowCount == converted->rowCount, "the output holds every row read");
    } else if (from == Format::csv) {
        const auto asJSON = reconvert(text, Format::csv, Format::json);
        const auto back = reconvert(asJSON.output, Format::json, Format::csv);
        fuzz::require(back.output == converted->output, "CSV rows taken to JSON and back are the same CSV",
                      asJSON.output);
    }
    return 0;
}
