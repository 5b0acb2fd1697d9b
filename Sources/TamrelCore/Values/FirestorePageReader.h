#pragma once

// Reads the two replies that carry pages of documents (a document listing and
// a query's results) straight from the parse to typed documents, without the
// coding paths and per-member lookups of the general JSON readers.
//
// It takes only replies of the usual shape: every Value object with its one
// member, no name given twice in an object it reads, every number and
// timestamp readable. For any other text it declines (returns nothing) and the
// caller reads the text with the tree-based readers, which accept every form
// Firestore may send and word every failure. Whatever it accepts, it reads
// exactly as those readers do.

#include "Values/Models.h"

#include <cstddef>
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
    static std::optional<DocumentPage> readListedPage(const std::string& text);
    // A query's results: [{"document": {...}, "readTime": "..."}, ...]; the
    // results without a document (progress reports) are passed over.
    static std::optional<std::vector<FirestoreDocument>> readQueryResults(const std::string& text);

    // The same two replies read from their JSON tree, in any form Firestore
    // may send; throw json::DecodingError.
    static DocumentPage listedPageFromJSON(const json::Node& root);
    static std::vector<FirestoreDocument> queryResultsFromJSON(const json::Node& root);

private:
    class Pass;
};

}  // namespace tamrel
