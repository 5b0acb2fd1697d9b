/*
 * Turns the JSON replies that carry documents into document lists, leaving each document's own
 * content to FirestoreDocument::fromJSON and keeping the order of the reply.
 */
#include "Values/FirestorePageReader.h"

#include "Values/JSONReading.h"

namespace tamrel {

DocumentPage FirestorePageReader::listedPageFromJSON(const json::Node& root) {
    auto object = root.object();
    DocumentPage page;
    // A listing without "documents" gives an empty page, not an error; the token is still read.
    if (auto documents = object.optional("documents")) {
        const auto list = documents->array();
        page.documents.reserve(list.size());
        for (const auto& element : list) page.documents.push_back(FirestoreDocument::fromJSON(element));
    }
    page.nextPageToken = object.optionalString("nextPageToken");
    return page;
}

std::vector<FirestoreDocument> FirestorePageReader::queryResultsFromJSON(const json::Node& root) {
    auto results = root.array();
    std::vector<FirestoreDocument> documents;
    // Room for every result is an upper bound, as some may hold no document.
    documents.reserve(results.size());
    for (const auto& result : results) {
        if (auto document = result.object().optional("document")) {
            documents.push_back(FirestoreDocument::fromJSON(*document));
        }
    }
    return documents;
}

}  // namespace tamrel
