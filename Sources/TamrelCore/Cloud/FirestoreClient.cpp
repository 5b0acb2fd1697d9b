/*
 * Talks to Firestore over its REST interface: it builds addresses and JSON bodies, decodes the
 * replies, and turns refusals into errors that carry a sentence for the user. An operation
 * describes its request as a `Call` and gives `send` a decoder; `address`, `request`, `exchange`
 * and `decodeReply` are the steps of such a request, from the escaped address to the parsed root
 * node. Statuses outside 200 to 299 pass through `mapError`, which reads the body once for the
 * message and once more for the details. The snapshot at the end is built on `listDocuments`, page
 * by page.
 */
#include "Cloud/FirestoreClient.h"

#include "Values/FirestorePageReader.h"
#include "Values/JSONReading.h"
#include "Values/Models.h"
#include "Values/ASCII.h"
#include "Values/Presentation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace tamrel {

// --- Errors ----------------------------------------------------------------

namespace {

// `message` differs in meaning from case to case: a finished sentence where it is returned as it
// is, the tail of one for permissionDenied, and a document path for the two single-write cases.
// Transport and decoding leave it out, so their technical description stays in the error value.
std::string sentence(FirestoreClientError::Case c, const std::string& message) {
    using Case = FirestoreClientError::Case;
    switch (c) {
        case Case::invalidURL: return "The Firestore address is invalid.";
        case Case::invalidResponse: return "Firestore returned an invalid response.";
        case Case::unauthorized: return "This account has expired. Connect it again.";
        case Case::serviceDisabled: return message;
        case Case::permissionDenied: return "Permission denied: " + message;
        case Case::databaseNotFound: return message;
        case Case::missingIndex: return message;
        case Case::http: return message;
        case Case::transport: return "Tamrel could not reach Firestore. Check your connection and try again.";
        case Case::decoding: return "Firestore returned data Tamrel could not read.";
        case Case::batchWriteFailed: return message;
        case Case::writeOutcomeUnknown:
            return "Tamrel could not confirm whether Firestore applied the change to " + message +
                   ". Reload the document before applying the change again.";
        case Case::writeNotApplied:
            return "The change to " + message +
                   " was not applied: the connection closed before Firestore answered. It stays staged.";
    }
    return {};
}

}  // namespace

// The base class is initialised before the members, so `sentence` reads `message` before it is
// moved into `message_`.
FirestoreClientError::FirestoreClientError(Case c, std::string message, int status, std::optional<std::string> extra)
    : TamrelError(sentence(c, message)),
      case_(c),
      message_(std::move(message)),
      status_(status),
      extra_(std::move(extra)) {}

FirestoreClientError FirestoreClientError::serviceDisabled(std::optional<std::string> service, std::string message) {
    return FirestoreClientError(Case::serviceDisabled, std::move(message), 0, std::move(service));
}

FirestoreClientError FirestoreClientError::permissionDenied(std::string message) {
    return FirestoreClientError(Case::permissionDenied, std::move(message));
}

FirestoreClientError FirestoreClientError::databaseNotFound(std::string message) {
    return FirestoreClientError(Case::databaseNotFound, std::move(message));
}

FirestoreClientError FirestoreClientError::missingIndex(std::string message, std::optional<std::string> creationURL) {
    return FirestoreClientError(Case::missingIndex, std::move(message), 0, std::move(creationURL));
}

FirestoreClientError FirestoreClientError::http(int status, std::string message) {
    return FirestoreClientError(Case::http, std::move(message), status);
}

// Both flags are set after construction because the constructor has no parameters for them. The
// description goes into `message_` but not into the sentence shown.
FirestoreClientError FirestoreClientError::transport(std::string description, bool requestMayHaveArrived,
                                                     bool connectionLost) {
    FirestoreClientError error(Case::transport, std::move(description));
    error.requestMayHaveArrived_ = requestMayHaveArrived;
    error.connectionLost_ = connectionLost;
    return error;
}

FirestoreClientError FirestoreClientError::writeOutcomeUnknown(std::string documentPath, bool documentRead) {
    FirestoreClientError error(Case::writeOutcomeUnknown, std::move(documentPath));
    error.documentRead_ = documentRead;
    return error;
}

FirestoreClientError FirestoreClientError::writeNotApplied(std::string documentPath) {
    return FirestoreClientError(Case::writeNotApplied, std::move(documentPath));
}

FirestoreClientError FirestoreClientError::decoding(std::string description) {
    return FirestoreClientError(Case::decoding, std::move(description));
}

namespace {

// The names of the google.rpc.Code values a write status can carry.
std::string_view statusCodeName(std::int64_t code) {
    static constexpr std::string_view names[] = {
        "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
        "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
        "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
        "DATA_LOSS", "UNAUTHENTICATED",
    };
    // Codes run from 0 for OK to 16 for UNAUTHENTICATED, so 7 gives PERMISSION_DENIED. A negative
    // code, or one from 17 up, gives an empty name, and the caller then prints the number.
    if (code < 0 || code >= static_cast<std::int64_t>(std::size(names))) return {};
    return names[code];
}

}  // namespace

// Lists each refused write as its document and, in brackets, the best reason at hand: the server's
// message, else the name of the code, else its number. One refusal out of three, for users/x with
// code 7 and no message, reads "Firestore refused 1 of 3 writes: users/x (PERMISSION_DENIED)".
FirestoreClientError FirestoreClientError::batchWriteFailed(std::vector<FailedWrite> failures, std::size_t writeCount) {
    std::string text = "Firestore refused " + std::to_string(failures.size()) + " of " + std::to_string(writeCount) +
                       (writeCount == 1 ? " write: " : " writes: ");
    for (std::size_t i = 0; i < failures.size(); ++i) {
        const auto& failure = failures[i];
        if (i > 0) text += ", ";
        // Indexes count from 0 but the text counts from 1, so an unnamed failure at index 2 is
        // called "write 3".
        text += failure.document.empty() ? "write " + std::to_string(failure.index + 1) : failure.document;
        text += " (";
        if (!failure.message.empty()) {
            text += failure.message;
        } else if (auto name = statusCodeName(failure.code); !name.empty()) {
            text += name;
        } else {
            text += "error code " + std::to_string(failure.code);
        }
        text += ")";
    }
    FirestoreClientError error(Case::batchWriteFailed, std::move(text));
    error.failedWrites_ = std::move(failures);
    return error;
}

// --- Error replies -----------------------------------------------------------

namespace {

constexpr std::string_view errorInfoType = "type.googleapis.com/google.rpc.ErrorInfo";
constexpr std::string_view firebaseConsoleHost = "console.firebase.google.com";
constexpr std::string_view cloudConsoleHost = "console.cloud.google.com";

// One entry of an error reply's "details".
struct ErrorDetail {
    std::optional<std::string> type;
    std::optional<std::string> reason;
    std::optional<std::string> domain;
    std::map<std::string, std::string> metadata;
};

// The reduced error body: only "error"."message" must be there.
std::optional<std::string> envelopeMessage(std::string_view body) {
    try {
        auto document = json::Document::parse(body);
        return document.root().object().required("error").object().requiredString("message");
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

// The full error body; any element of the wrong type fails all of it.
std::optional<std::vector<ErrorDetail>> envelopeDetails(std::string_view body) {
    try {
        auto document = json::Document::parse(body);
        auto error = document.root().object().required("error").object();
        // The result is dropped; the read is made for its check, as is the one of "status" below.
        error.requiredString("message");
        error.optionalString("status");
        std::vector<ErrorDetail> details;
        if (auto list = error.optional("details")) {
            for (const auto& node : list->array()) {
                auto object = node.object();
                ErrorDetail detail{object.optionalString("@type"),
                                   object.optionalString("reason"),
                                   object.optionalString("domain"),
                                   {}};
                if (auto metadata = object.optional("metadata")) {
                    for (const auto& [key, value] : metadata->object()) {
                        detail.metadata.emplace(std::string(key), value.string());
                    }
                }
                details.push_back(std::move(detail));
            }
        }
        return details;
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

// The message split at Unicode white space, empty words dropped.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t before = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes; they stay part of the word and are
        // not handed to the ICU test.
        if (c >= 0 && u_isUWhiteSpace(c)) {
            // In "a  b" the first space sits at 1 with `start` 0 and yields "a"; the second sits
            // at 2 with `start` 2 and yields nothing; "b" is added after the loop.
            if (before > start) result.push_back(text.substr(start, before - start));
            start = i;
        }
    }
    if (length > start) result.push_back(text.substr(start));
    return result;
}

// The first https link to one of the two consoles in the message.
std::optional<std::string> indexCreationLink(std::string_view message) {
    // These characters are trimmed only from the ends of a word, so a dot inside a host name
    // stays. In "(x)." the first and the last other character are both at 1, which leaves "x".
    constexpr std::string_view punctuation = "<>.,;()[]";
    for (std::string_view word : words(message)) {
        auto first = word.find_first_not_of(punctuation);
        // A word of punctuation alone leaves nothing to parse, and `substr` would throw if given
        // npos as its start.
        if (first == std::string_view::npos) continue;
        auto last = word.find_last_not_of(punctuation);
        std::string_view candidate = word.substr(first, last - first + 1);
        auto url = parseURL(candidate);
        // Scheme and host are checked on the parsed address and not by searching the text, so a
        // console's name in the path or query of another address is not enough.
        if (url && url->scheme == "https" && (url->host == firebaseConsoleHost || url->host == cloudConsoleHost)) {
            return std::string(candidate);
        }
    }
    return std::nullopt;
}

// A 404 about a document names the document's resource ("Document
// \"projects/p/databases/d/documents/users/x\" not found."); only a message
// that names none can be about a missing database.
bool namesDocument(std::string_view message) {
    return message.find("/documents/") != std::string_view::npos || message.starts_with("Document \"");
}

}  // namespace

// Classifies a refused request by status first and message text second. Message and details are
// read separately, so a body with malformed details still gives its message. Statuses without a
// rule of their own become `http`, which keeps the number for the caller.
FirestoreClientError FirestoreRESTClient::mapError(int status, std::string_view body) {
    using ascii::containsIgnoringCase;
    std::string message = readableServerMessage(envelopeMessage(body), status);

    std::optional<ErrorDetail> errorInfo;
    if (auto details = envelopeDetails(body)) {
        for (auto& detail : *details) {
            if (detail.type == errorInfoType) {
                errorInfo = std::move(detail);
                break;
            }
        }
    }

    switch (status) {
        case 403: {
            // A 403 stands both for a switched-off API and for missing rights. The ErrorInfo
            // reason is one sign of the first; the two phrases serve for bodies without usable
            // details.
            bool disabled = (errorInfo && errorInfo->reason == "SERVICE_DISABLED") ||
                            containsIgnoringCase(message, "has not been used") ||
                            containsIgnoringCase(message, "API is disabled");
            if (!disabled) return FirestoreClientError::permissionDenied(std::move(message));
            std::optional<std::string> service;
            if (errorInfo) {
                if (auto found = errorInfo->metadata.find("service"); found != errorInfo->metadata.end()) {
                    service = found->second;
                }
            }
            return FirestoreClientError::serviceDisabled(std::move(service), std::move(message));
        }
        case 401: return FirestoreClientError::unauthorized();
        case 404:
            // "The database (default) does not exist" passes all three tests and becomes
            // databaseNotFound, while a 404 that names a document stays an `http` error.
            if (!namesDocument(message) && containsIgnoringCase(message, "database") &&
                (containsIgnoringCase(message, "not found") || containsIgnoringCase(message, "does not exist"))) {
                return FirestoreClientError::databaseNotFound(std::move(message));
            }
            return FirestoreClientError::http(status, std::move(message));
        case 400:
        case 412:
            if (containsIgnoringCase(message, "index")) {
                // The link is read from `message`, so it is taken before the message is moved
                // away; it is a copy and stays valid. A message without a console link still gives
                // missingIndex, with no link.
                auto link = indexCreationLink(message);
                return FirestoreClientError::missingIndex(std::move(message), std::move(link));
            }
            return FirestoreClientError::http(status, std::move(message));
        default: return FirestoreClientError::http(status, std::move(message));
    }
}

// --- The REST client -----------------------------------------------------------

FirestoreRESTClient::FirestoreRESTClient(std::shared_ptr<HTTPSession> session,
                                         std::shared_ptr<AccessTokenProvider> tokenProvider, std::string baseURL)
    : session_(std::move(session)), tokenProvider_(std::move(tokenProvider)), baseURL_(std::move(baseURL)) {}

std::string FirestoreRESTClient::escaped(std::string_view segment) {
    // URL handling treats "." and ".." as steps within the path and removes them, so such a
    // segment could address another resource. It is refused because escaping would not help: the
    // dot is among the characters left as they are.
    if (segment == "." || segment == "..") throw FirestoreClientError::invalidURL();
    // The characters a URL path segment may hold as they are, less "/".
    return percentEncoded(segment, "-._~!$&'()*+,=:@");
}

// Escapes segment by segment so that the slashes in between stay separators. Empty segments are
// dropped: "/a//b/" gives "a/b", and an empty path gives an empty string. A "." or ".." segment
// throws through `escaped`.
std::string FirestoreRESTClient::escapedPath(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out += '/';
            out += escaped(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// The result is already escaped, so callers add only escaped paths or a ":method" suffix and must
// not escape it again, which would encode its percent signs a second time.
std::string FirestoreRESTClient::documentRoot(std::string_view projectID, std::string_view databaseID) {
    return "projects/" + escaped(projectID) + "/databases/" + escaped(databaseID) + "/documents";
}

std::string FirestoreRESTClient::address(const Call& call) const {
    auto url = appendingPath(baseURL_, call.path);
    if (url) url = replacingQuery(*url, call.query);
    if (!url) throw FirestoreClientError::invalidURL();
    return *url;
}

HTTPRequest FirestoreRESTClient::request(const Call& call, const std::string& url, const std::string& token) const {
    HTTPRequest request;
    request.method = call.method;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    // The two reads sent as POST, the collection listing and the query, set `readsOnly`; the POSTs
    // that create a document or write a batch do not, so the session can tell them apart.
    request.repeatable = call.readsOnly;
    request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    if (call.body) {
        request.headers.emplace_back("Content-Type", "application/json");
        // `body` is a function called when the request is built, so whatever it captured by
        // reference must still exist here.
        request.body = json::serialize(call.body());
    }
    return request;
}

std::string FirestoreRESTClient::exchange(const HTTPRequest& request, std::stop_token stop) const {
    HTTPResponse response = session_->send(request, stop);
    if (!response.isHTTP()) throw FirestoreClientError::invalidResponse();
    if (response.status < 200 || response.status > 299) throw mapError(response.status, response.body);
    return std::move(response.body);
}

// Runs the decoder while the parsed document is still alive. Malformed JSON and a value of the
// wrong shape both surface as DecodingError and leave as one kind of error; other exceptions pass
// through unchanged.
void FirestoreRESTClient::decodeReply(const std::string& body, std::string_view token,
                                      const std::function<void(const json::Node&)>& decode) {
    try {
        const json::Document document = json::Document::parseString(body);
        decode(document.root());
    } catch (const json::DecodingError& error) {
        // The description is kept in the error value, so the token of the request is removed from
        // it first.
        throw FirestoreClientError::decoding(redactCredentials(error.what(), token));
    }
}

// --- Databases and collections ---------------------------------------------------

std::vector<std::string> FirestoreRESTClient::listDatabases(const std::string& projectID, std::stop_token stop) const {
    // Makes a single request. The reply gives full resource names, of which the last segment is
    // the id: "projects/p/databases/(default)" becomes "(default)". Without a "databases" member
    // the list is empty.
    Call call{"projects/" + escaped(projectID) + "/databases", {}, "GET"};
    return send<std::vector<std::string>>(
        call,
        [](const json::Node& root) {
            std::vector<std::string> ids;
            if (auto databases = root.object().optional("databases")) {
                for (const auto& entry : databases->array()) {
                    ids.push_back(lastPathSegment(entry.object().requiredString("name")));
                }
            }
            return ids;
        },
        stop);
}

std::vector<std::string> FirestoreRESTClient::listRootCollections(const std::string& projectID,
                                                                  const std::string& databaseID,
                                                                  std::stop_token stop) const {
    return listCollectionIDs(projectID, databaseID, std::nullopt, stop);
}

namespace {

struct CollectionPage {
    std::vector<std::string> collectionIDs;
    std::optional<std::string> nextPageToken;
};

// A page without "collectionIds" is empty but can still carry a token, so the caller goes by the
// token and not by the number of ids.
CollectionPage decodeCollectionPage(const json::Node& root) {
    auto object = root.object();
    CollectionPage page;
    if (auto ids = object.optional("collectionIds")) {
        for (const auto& id : ids->array()) page.collectionIDs.push_back(id.string());
    }
    page.nextPageToken = object.optionalString("nextPageToken");
    return page;
}

}  // namespace

// Collects the ids of all pages in a set, so an id that comes twice is listed once, then sorts
// them. Without `parentPath` the address stays at the document root, which lists the top-level
// collections. An error on any page discards what was collected.
std::vector<std::string> FirestoreRESTClient::listCollectionIDs(const std::string& projectID,
                                                                const std::string& databaseID,
                                                                const std::optional<std::string>& parentPath,
                                                                std::stop_token stop) const {
    std::string base = documentRoot(projectID, databaseID);
    if (parentPath) base += "/" + escapedPath(*parentPath);

    std::unordered_set<std::string> ids;
    std::unordered_set<std::string> tokensSeen;
    std::optional<std::string> pageToken;
    while (true) {
        throwIfCancelled(stop);
        // Built anew for each page: the first request carries no token, a later one that of the
        // page before.
        nlohmann::json body = {{"pageSize", 1000}};
        if (pageToken) body["pageToken"] = *pageToken;
        auto page = send<CollectionPage>(Call{base + ":listCollectionIds", {}, "POST", [&body] { return body; }, true},
                                         decodeCollectionPage, stop);
        ids.insert(page.collectionIDs.begin(), page.collectionIDs.end());
        if (!page.nextPageToken || page.nextPageToken->empty()) break;
        // A token seen before would send the loop round the same pages without end. With tokens
        // t1, t2, t1 the third insert fails, and the listing ends in an error instead of a partial
        // list. The insert copies the token, which is moved only afterwards.
        if (!tokensSeen.insert(*page.nextPageToken).second) {
            throw FirestoreClientError::decoding("Firestore repeated a collection page token.");
        }
        pageToken = std::move(page.nextPageToken);
    }
    // The set has no order of its own. Strings compare by bytes, so "Zoo" comes before "apple".
    std::vector<std::string> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// --- Document reads and queries -----------------------------------------------------

namespace {

FirestoreDocument decodeDocument(const json::Node& root) { return FirestoreDocument::fromJSON(root); }

// The body of a create or an update: the fields and nothing else.
nlohmann::json documentWrite(const FieldMap& fields) { return {{"fields", FirestoreValue::fieldsToJSON(fields)}}; }

}  // namespace

DocumentPage FirestoreRESTClient::listDocuments(const std::string& projectID, const std::string& databaseID,
                                                const std::string& collectionPath, std::int64_t pageSize,
                                                const std::optional<std::string>& pageToken,
                                                std::stop_token stop) const {
    // A page size of 0 or less becomes 1, and one above the maximum is lowered to it, so the
    // request stays within the range whatever the caller passes.
    QueryItems query = {{"pageSize", std::to_string(std::clamp<std::int64_t>(pageSize, 1, maximumPageSize))}};
    if (pageToken) query.emplace_back("pageToken", *pageToken);
    Call call{documentRoot(projectID, databaseID) + "/" + escapedPath(collectionPath), std::move(query), "GET"};
    return send<DocumentPage>(call, FirestorePageReader::listedPageFromJSON, stop);
}

FirestoreDocument FirestoreRESTClient::getDocument(const std::string& projectID, const std::string& databaseID,
                                                   const std::string& path, std::stop_token stop) const {
    Call call{documentRoot(projectID, databaseID) + "/" + escapedPath(path), {}, "GET"};
    return send<FirestoreDocument>(call, decodeDocument, stop);
}

std::vector<FirestoreDocument> FirestoreRESTClient::runQuery(const std::string& projectID,
                                                             const std::string& databaseID, const FirestoreQuery& query,
                                                             std::stop_token stop) const {
    // Firestore takes the query's parent from the address and only the last
    // segment of the collection path from the body, so a nested collection is
    // queried below its parent document.
    const StructuredQueryRequest request(query);
    // For a top-level collection the parent path is empty and the query runs at the document root;
    // adding the slash regardless would leave one before ":runQuery".
    std::string path = documentRoot(projectID, databaseID);
    if (!request.parentDocumentPath.empty()) path += "/" + escapedPath(request.parentDocumentPath);
    Call call{std::move(path) + ":runQuery", {}, "POST", [&request] { return request.toJSON(); }, true};
    return send<std::vector<FirestoreDocument>>(call, FirestorePageReader::queryResultsFromJSON, stop);
}

// --- Document writes -------------------------------------------------------------------

std::string FirestoreRESTClient::firestoreTimestamp(Instant instant) { return formatRFC3339(instant); }

// No update time means no condition, so the write goes through whatever version is stored. With
// one, Firestore refuses the write if the document has changed since.
QueryItems FirestoreRESTClient::preconditionQuery(const std::optional<Instant>& updateTime) {
    if (!updateTime) return {};
    return {{"currentDocument.updateTime", firestoreTimestamp(*updateTime)}};
}

FirestoreDocument FirestoreRESTClient::createDocument(const std::string& projectID, const std::string& databaseID,
                                                      const std::string& collectionPath,
                                                      const std::optional<std::string>& documentID,
                                                      const FieldMap& fields, std::stop_token stop) const {
    QueryItems query;
    // Without an id Firestore picks one, which the caller learns from the returned document. An id
    // already in use is refused by the server.
    if (documentID) query.emplace_back("documentId", *documentID);
    Call call{documentRoot(projectID, databaseID) + "/" + escapedPath(collectionPath), std::move(query), "POST",
              [&fields] { return documentWrite(fields); }};
    return send<FirestoreDocument>(call, decodeDocument, stop);
}

// A caller that changes one field must still pass all the others, or they are removed. Without a
// precondition time, a document that does not exist is created.
FirestoreDocument FirestoreRESTClient::updateDocument(const std::string& projectID, const std::string& databaseID,
                                                      const std::string& path, const FieldMap& fields,
                                                      const std::optional<Instant>& preconditionUpdateTime,
                                                      std::stop_token stop) const {
    // No update mask: the given map replaces the stored one whole.
    Call call{documentRoot(projectID, databaseID) + "/" + escapedPath(path), preconditionQuery(preconditionUpdateTime),
              "PATCH", [&fields] { return documentWrite(fields); }};
    return send<FirestoreDocument>(call, decodeDocument, stop);
}

void FirestoreRESTClient::deleteDocument(const std::string& projectID, const std::string& databaseID,
                                         const std::string& path, const std::optional<Instant>& preconditionUpdateTime,
                                         std::stop_token stop) const {
    Call call{documentRoot(projectID, databaseID) + "/" + escapedPath(path), preconditionQuery(preconditionUpdateTime),
              "DELETE"};
    // A successful delete answers with an empty object, so the decoder ignores the root it is
    // given.
    send<EmptyResponse>(
        call, [](const json::Node&) { return EmptyResponse{}; }, stop);
}

namespace {

// One write status of a batch reply.
struct WriteStatus {
    std::int64_t code = 0;
    std::string message;
};

// The reply of a batch: its write results (only checked to be well formed)
// and one status per write, in the order of the writes.
std::vector<WriteStatus> decodeBatchWriteResponse(const json::Node& root) {
    auto object = root.object();
    if (auto results = object.optional("writeResults")) {
        for (const auto& result : results->array()) result.object().optionalInstant("updateTime");
    }
    std::vector<WriteStatus> statuses;
    if (auto list = object.optional("status")) {
        for (const auto& element : list->array()) {
            auto status = element.object();
            WriteStatus decoded;
            // JSON written from protocol buffers may leave out default values, so a status without
            // a code keeps the 0 that stands for success.
            if (auto code = status.optional("code")) decoded.code = code->integer();
            decoded.message = status.optionalString("message").value_or("");
            statuses.push_back(std::move(decoded));
        }
    }
    return statuses;
}

// The resource name of a document: unlike an address, a name in a request
// body is not percent-encoded.
std::string documentName(std::string_view projectID, std::string_view databaseID, std::string_view path) {
    // Drops empty segments as `escapedPath` does, so "users//x" ends in "/documents/users/x". In a
    // JSON body an encoded "%20" would be taken as three characters of the id.
    std::string name = "projects/" + std::string(projectID) + "/databases/" + std::string(databaseID) + "/documents";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) name.append("/").append(path.substr(start, end - start));
        start = end + 1;
    }
    return name;
}

}  // namespace

// Sends all writes in one request and then looks for refusals. When batchWriteFailed is thrown,
// other writes of the batch may already be stored, so the caller must not treat the batch as
// undone.
void FirestoreRESTClient::batchWrite(const std::string& projectID, const std::string& databaseID,
                                     const std::vector<FirestoreBatchWrite>& writes, std::stop_token stop) const {
    if (writes.empty()) return;

    std::vector<std::string> targets;  // the document path of each write, for the report of refused ones
    targets.reserve(writes.size());
    for (const auto& write : writes) {
        // `path()` is dereferenced only when the write has no document, so such a write must have
        // a path.
        targets.push_back(write.document() ? write.document()->documentPath()
                                           : documentPathOf(documentName(projectID, databaseID, *write.path())));
    }
    auto body = [&] {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& write : writes) {
            if (const auto* document = write.document()) {
                list.push_back({{"update", document->toJSON()}});
            } else {
                list.push_back({{"delete", documentName(projectID, databaseID, *write.path())}});
            }
        }
        return nlohmann::json{{"writes", std::move(list)}};
    };
    // `readsOnly` is left unset, because this POST changes data and must not be marked as a read.
    Call call{documentRoot(projectID, databaseID) + ":batchWrite", {}, "POST", body};
    const auto statuses = send<std::vector<WriteStatus>>(call, decodeBatchWriteResponse, stop);

    // Each write is applied or refused on its own, and a refused one shows
    // only in its status: the reply is a success either way.
    std::vector<FirestoreClientError::FailedWrite> failures;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i].code == 0) continue;
        // The check on `i` covers a reply with more statuses than writes: an extra refusal gets an
        // empty path, which `batchWriteFailed` prints as "write" and its number.
        failures.push_back({i, i < targets.size() ? targets[i] : std::string(), statuses[i].code, statuses[i].message});
    }
    if (!failures.empty()) throw FirestoreClientError::batchWriteFailed(std::move(failures), writes.size());
}

// --- Operations built on the interface ----------------------------------------------------

EnvironmentSnapshot FirestoreClient::loadEnvironmentSnapshot(const Uuid& accountID, const std::string& projectID,
                                                             const std::string& databaseID,
                                                             const EnvironmentKind& environment,
                                                             const std::string& collectionPath, std::int64_t pageSize,
                                                             std::int64_t maxDocuments, std::int64_t maxPages,
                                                             std::stop_token stop) const {
    // Gathers the pages of one collection until the document limit, the page limit or the last
    // page is reached. A page size or document limit below 1 counts as 1, and a page limit below 1
    // still allows the first page. An error on a later page discards the earlier ones.
    const std::int64_t size = std::max<std::int64_t>(pageSize, 1);
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(maxDocuments, 1, maximumSnapshotDocuments));
    std::vector<FirestoreDocument> documents;
    std::optional<std::string> pageToken;
    std::int64_t pagesFetched = 1;

    throwIfCancelled(stop);
    while (true) {
        // At least 1 here, because the loop goes on only while `documents` is below `limit`. With
        // size 2, a limit of 5 and higher maximums, full pages are requested as 2, 2 and then 1.
        const auto missing = static_cast<std::int64_t>(limit - documents.size());
        DocumentPage page = listDocuments(projectID, databaseID, collectionPath,
                                          std::min({size, missing, maximumPageSize}), pageToken, stop);
        // A page longer than asked for is cut, so the snapshot cannot exceed `limit`.
        const std::size_t taken = std::min(page.documents.size(), limit - documents.size());
        documents.insert(documents.end(), std::make_move_iterator(page.documents.begin()),
                         std::make_move_iterator(page.documents.begin() + static_cast<std::ptrdiff_t>(taken)));
        pageToken = std::move(page.nextPageToken);

        // `pagesFetched` already counts the page just read: with `maxPages` 3 the test fails after
        // the third page. The token stays set when a limit stops the loop.
        const bool more = documents.size() < limit && maxPages >= 1 && pagesFetched < maxPages && pageToken;
        if (!more) break;
        throwIfCancelled(stop);
        ++pagesFetched;
    }
    // The last argument is true when the final page brought no token. If a limit ended the loop
    // while Firestore still offered one, it is false, which tells a cut snapshot from a full one.
    // The time is taken after the last page, not at the start.
    return EnvironmentSnapshot{WorkspaceContext{accountID, projectID, databaseID, environment}, collectionPath,
                               std::move(documents), currentInstant(), !pageToken.has_value()};
}

}  // namespace tamrel
