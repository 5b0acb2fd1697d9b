// Pages of documents (FirestorePageReader): a document listing or a query's
// results, read from their JSON tree as the client reads a reply.
//
// Input: one byte chooses a document listing (even) or a query's results
// (odd), and with its other bits the locale the values are shown in; the rest
// is the reply text.
//
// Properties: a text either reads or fails with json::DecodingError, never
// with anything else. Every map read keeps its names in order. Every value
// read is shown as the table shows it (displayText, and the locale's number,
// date and name-order formatters) without failing, as valid UTF-8.

#include "FuzzSupport.h"

#include "Values/FirestorePageReader.h"
#include "Values/JSON.h"
#include "Values/JSONReading.h"
#include "Values/Presentation.h"
#include "Values/Unicode.h"

#include <string>
#include <vector>

using namespace tamrel;

namespace {

// A few locales whose numbers, dates and orders differ in every way the
// formatters handle: digits, separators, calendars, scripts, direction.
constexpr const char* kLocales[] = {"en_US", "de_CH", "ar_EG", "ja_JP@calendar=japanese", "hi_IN", "fa_IR"};

void requireShown(const std::string& text, std::string_view what) {
    fuzz::require(unicode::isValidUTF8(text), what, text);
}

// A map keeps its names in order, each once: its lookups rely on it, and
// its written JSON would not show a map out of order.
void requireOrdered(const FirestoreMap& map) {
    for (std::size_t i = 1; i < map.size(); ++i) {
        const std::string& before = map.entries()[i - 1].first;
        const std::string& after = map.entries()[i].first;
        fuzz::require(before < after, "a map keeps its names in order, each once", before + "\n" + after);
    }
}

void show(const FirestoreValue& value, int depth = 0) {
    requireShown(value.displayText(), "a value's display text is valid UTF-8");
    if (const double* number = value.asDouble()) {
        requireShown(presentation::formatDecimal(*number), "a decimal is valid UTF-8");
        requireShown(presentation::formatPercent(*number), "a percentage is valid UTF-8");
        requireShown(presentation::formatWholeNumber(*number), "a whole number is valid UTF-8");
    } else if (const Instant* instant = value.asTimestamp()) {
        requireShown(presentation::formatDateTime(*instant), "a date is valid UTF-8");
        requireShown(presentation::formatMediumDateLongTime(*instant), "a long date is valid UTF-8");
        requireShown(presentation::formatShortDateTime(*instant), "a short date is valid UTF-8");
    } else if (const std::string* text = value.asString()) {
        presentation::fileBrowserSortKey(*text);
        requireShown(presentation::lowercased(*text), "a lower-cased text is valid UTF-8");
    }
    if (depth > 64) return;
    if (const auto* array = value.asArray()) {
        for (const auto& element : *array) show(element, depth + 1);
    } else if (const auto* map = value.asMap()) {
        requireOrdered(*map);
        for (const auto& [key, element] : *map) show(element, depth + 1);
    }
}

// The documents as the table shows them; names compare like a file browser,
// in one order whichever comes first.
void showDocuments(const std::vector<FirestoreDocument>& documents) {
    for (const auto& document : documents) {
        requireOrdered(document.fields);
        for (const auto& [key, value] : document.fields) show(value);
    }
    for (std::size_t i = 1; i < documents.size(); ++i) {
        const std::string& a = documents[i - 1].name;
        const std::string& b = documents[i].name;
        const int forward = presentation::compareLikeFileBrowser(a, b);
        const int backward = presentation::compareLikeFileBrowser(b, a);
        fuzz::require((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0),
                      "the file-browser order is antisymmetric", a + "\n" + b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const bool listing = choice % 2 == 0;
    presentation::setSettings({kLocales[(choice / 2) % std::size(kLocales)], "America/Sao_Paulo"});
    std::string text(input.rest());
    text.reserve(text.size() + json::parsingPadding);

    std::vector<FirestoreDocument> documents;
    try {
        const auto document = json::Document::parseString(text);
        documents = listing ? FirestorePageReader::listedPageFromJSON(document.root()).documents
                            : FirestorePageReader::queryResultsFromJSON(document.root());
    } catch (const json::DecodingError&) {
        return 0;  // worded for the user as a reply Tamrel could not read
    }
    showDocuments(documents);
    return 0;
}
