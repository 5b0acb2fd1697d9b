#pragma once

// Reads the two replies that carry pages of documents: a document listing and
// a query's results, from their JSON tree, in any form Firestore may send.

#include "Values/Models.h"

#include <optional>
#include <string>
#include <vector>

namespace tamrel {

// One page of a collection's documents.
struct DocumentPage {
    std::vector<FirestoreDocument> documents;  // in the server's order
    std::optional<std::string> nextPageToken;  // absent on the last page

    friend bool operator==(const DocumentPage&, const DocumentPage&) = default;
};

class FirestorePageReader {
public:
    // A document listing: {"documents": [...], "nextPageToken": "..."}.
    // Throws json::DecodingError.
    static DocumentPage listedPageFromJSON(const json::Node& root);
    // A query's results: [{"document": {...}, "readTime": "..."}, ...]; the
    // results without a document (progress reports) are passed over. Throws
    // json::DecodingError.
    static std::vector<FirestoreDocument> queryResultsFromJSON(const json::Node& root);
};

}  // namespace tamrel
