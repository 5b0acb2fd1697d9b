// Pages of documents read in one pass (FirestorePageReader) against the same
// text read through the JSON tree, the reader for every other form.
//
// Input: one byte chooses a document listing (even) or a query's results
// (odd); the rest is the reply text.
//
// Property: whatever the one-pass reader accepts, the tree reader reads too,
// to the same documents (names, fields as written REST text, times) and the
// same page token; the one-pass reader never accepts a text the tree reader
// refuses.

#include "FuzzSupport.h"

#include "Values/FirestorePageReader.h"
#include "Values/JSON.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const bool listing = input.byte() % 2 == 0;
    std::string text(input.rest());
    text.reserve(text.size() + json::parsingPadding);

    std::string quick;
    bool accepted = false;
    if (listing) {
        if (auto page = FirestorePageReader::readListedPage(text)) {
            accepted = true;
            quick = describe(page->documents) + "token:" + page->nextPageToken.value_or("<none>");
        }
    } else if (auto documents = FirestorePageReader::readQueryResults(text)) {
        accepted = true;
        quick = describe(*documents);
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
        fuzz::fail("a page read in one pass reads through the tree too", std::string(error.what()) + "\n" + text);
    }
    fuzz::require(quick == tree, "a page reads the same in one pass and through the tree",
                  "one pass:\n" + quick + "\ntree:\n" + tree);
    return 0;
}
