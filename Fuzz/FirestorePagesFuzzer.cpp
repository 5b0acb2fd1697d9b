// Pages of documents read straight to typed documents (FirestorePageReader)
// against the same text read through the JSON tree, the reader for every other
// form.
//
// Input: one byte chooses a document listing (even) or a query's results
// (odd), and with its other bits the locale the values are shown in; the rest
// is the reply text.
//
// Properties: whatever the page reader accepts, the tree reader reads too,
// to the same documents (names, fields as written REST text, times) and the
// same page token; the page reader never accepts a text the tree reader
// refuses. Every map it builds keeps its names in order. Every value read is
// shown as the table shows it (displayText, and the locale's number, date and
// name-order formatters) without failing, as valid UTF-8.

#include "FuzzSupport.h"

#include "Values/FirestorePageReader.h"
#include "Values/JSON.h"
#include "Values/Presentation.h"
#include "Values/Unicode.h"

#include <string>
#include <vector>

using namespace tamrel;

namespace {

std::string describe(const std::vector<FirestoreDocument>& documents) {
    std::string text;
    for (const auto& document : documents) {
        text += document.name;
        text += "\n";
        // Written text tells -0.0 from 0.0 and keeps NaN comparable.
        text += json::serialize(FirestoreValue::fieldsToJSON(document.fields));
        text += "\n";
        text += document.createTime ? formatRFC3339(*document.createTime) : "-";
        text += document.updateTime ? formatRFC3339(*document.updateTime) : "-";
        text += "\n";
    }
    return text;
}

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

    std::string quick;
    bool accepted = false;
    if (listing) {
        if (auto page = FirestorePageReader::readListedPage(text)) {
            accepted = true;
            quick = describe(page->documents) + "token:" + page->nextPageToken.value_or("<none>");
            showDocuments(page->documents);
        }
    } else if (auto documents = FirestorePageReader::readQueryResults(text)) {
        accepted = true;
        quick = describe(*documents);
        showDocuments(*documents);
    }
    if (!accepted) return 0;

    std::string tree;
    try {
        const auto document = json::Document::parseString(text);
        if (listing) {
            const auto page = FirestorePageReader::listedPageFromJSON(document.root());
            tree = describe(page.documents) + "token:" + page.nextPageToken.value_or("<none>");
        } else {
            tree = describe(FirestorePageReader::queryResultsFromJSON(document.root()));
        }
    } catch (const std::exception& error) {
        fuzz::fail("a page the page reader reads reads through the tree too", std::string(error.what()) + "\n" + text);
    }
    fuzz::require(quick == tree, "a page reads the same by the page reader and through the tree",
                  "page reader:\n" + quick + "\ntree:\n" + tree);
    return 0;
}
