#pragma once

// The Firestore client: its errors, the token interface every cloud request
// asks, the client interface the application holds, and the REST client that
// implements it over Cloud Firestore's REST API v1.

#include "Cloud/Authentication.h"
#include "Values/EnvironmentSnapshot.h"
#include "Values/Errors.h"
#include "Values/FirestorePageReader.h"
#include "Values/FirestoreValue.h"
#include "Cloud/HTTPSession.h"
#include "Values/Instant.h"
#include "Values/JSON.h"
#include "Values/Models.h"
#include "Values/Query.h"
#include "Values/Uuid.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tamrel {

// --- Errors ----------------------------------------------------------------

// Every failure of the cloud REST clients. what() is the case's user
// sentence: a fixed text, or the server's own message for serviceDisabled,
// databaseNotFound, missingIndex and http; for batchWriteFailed, the refused
// writes with the server's messages.
class FirestoreClientError : public TamrelError {
public:
    // One write of a batch that Firestore refused although the batch as a
    // whole was answered with success.
    struct FailedWrite {
        std::size_t index = 0;  // position in the batch, from 0
        std::string document;   // the document path the write targeted; empty when unknown
        std::int64_t code = 0;  // the google.rpc.Code of its status
        std::string message;    // the server's message; may be empty

        friend bool operator==(const FailedWrite&, const FailedWrite&) = default;
    };

    enum class Case {
        invalidURL,
        invalidResponse,
        unauthorized,
        serviceDisabled,
        permissionDenied,
        databaseNotFound,
        missingIndex,
        http,
        transport,
        decoding,
        batchWriteFailed,
        writeOutcomeUnknown,
        writeNotApplied,
    };

    static FirestoreClientError invalidURL() { return FirestoreClientError(Case::invalidURL); }
    static FirestoreClientError invalidResponse() { return FirestoreClientError(Case::invalidResponse); }
    static FirestoreClientError unauthorized() { return FirestoreClientError(Case::unauthorized); }
    // `service`: the disabled service's name from the error details, if given.
    static FirestoreClientError serviceDisabled(std::optional<std::string> service, std::string message);
    static FirestoreClientError permissionDenied(std::string message);
    static FirestoreClientError databaseNotFound(std::string message);
    // `creationURL`: the console link that creates the missing index, if the
    // message holds one.
    static FirestoreClientError missingIndex(std::string message, std::optional<std::string> creationURL);
    static FirestoreClientError http(int status, std::string message);
    // Technical descriptions, shown only as technical details.
    // `requestMayHaveArrived`: false only when none of the request can have
    // reached Firestore (the connection was never made). `connectionLost`:
    // the connection closed or broke before a complete reply, as against a
    // request that timed out or failed otherwise.
    static FirestoreClientError transport(std::string description, bool requestMayHaveArrived = true,
                                          bool connectionLost = false);
    static FirestoreClientError decoding(std::string description);
    // Writes of a batch of `writeCount` that carry a non-zero status. The
    // sentence names each with its message, for example "Firestore refused 1
    // of 2 writes: users/a (Document already exists.)".
    static FirestoreClientError batchWriteFailed(std::vector<FailedWrite> failures, std::size_t writeCount);
    // A write to the document at `documentPath` that may or may not have
    // been applied: its reply was lost, and reading the document to learn
    // the outcome failed too (`documentRead` false), or found a version that
    // is neither the one written over nor the one written (true).
    static FirestoreClientError writeOutcomeUnknown(std::string documentPath, bool documentRead = false);
    // A write to the document at `documentPath` that Firestore did not
    // apply: the connection closed before any reply came, and the document
    // then read was still as it stood before the write.
    static FirestoreClientError writeNotApplied(std::string documentPath);

    Case kind() const { return case_; }
    // The server's message, the technical description of transport and
    // decoding, the sentence of batchWriteFailed, or the document path of
    // writeOutcomeUnknown and writeNotApplied; empty for the cases without a
    // payload.
    const std::string& message() const { return message_; }
    // The HTTP status of http; 0 for the other cases.
    int status() const { return status_; }
    const std::optional<std::string>& service() const { return extra_; }            // serviceDisabled only
    const std::optional<std::string>& creationURL() const { return extra_; }        // missingIndex only
    const std::vector<FailedWrite>& failedWrites() const { return failedWrites_; }  // batchWriteFailed only
    // transport only: whether any of the request may have reached Firestore.
    bool requestMayHaveArrived() const { return requestMayHaveArrived_; }
    // transport only: whether the connection closed or broke on the way.
    bool connectionWasLost() const { return connectionLost_; }
    // writeOutcomeUnknown only: whether Firestore answered the read of the
    // document, so that it was reached all the same.
    bool documentWasRead() const { return documentRead_; }
    // Whether a write that failed with this error may have been applied all
    // the same: the request may have reached Firestore and no complete reply
    // came back, or a success reply could not be read.
    bool leavesWriteOutcomeUnknown() const {
        return (case_ == Case::transport && requestMayHaveArrived_) || case_ == Case::decoding;
    }

    friend bool operator==(const FirestoreClientError& a, const FirestoreClientError& b) {
        return a.case_ == b.case_ && a.message_ == b.message_ && a.status_ == b.status_ && a.extra_ == b.extra_ &&
               a.failedWrites_ == b.failedWrites_ && a.requestMayHaveArrived_ == b.requestMayHaveArrived_ &&
               a.connectionLost_ == b.connectionLost_ && a.documentRead_ == b.documentRead_;
    }

private:
    FirestoreClientError(Case c, std::string message = {}, int status = 0, std::optional<std::string> extra = {});
    Case case_;
    std::string message_;
    int status_;
    std::optional<std::string> extra_;
    std::vector<FailedWrite> failedWrites_;
    bool requestMayHaveArrived_ = false;
    bool connectionLost_ = false;
    bool documentRead_ = false;
};

// --- Token providers -------------------------------------------------------

// Supplies the bearer token (the token alone, without "Bearer") that every
// cloud request carries. Implementations may block while they refresh; their
// failures reach the client's caller unchanged.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;
    virtual std::string accessToken(std::stop_token stop = {}) = 0;
};

// Always the one token it was built with.
class FixedAccessTokenProvider final : public AccessTokenProvider {
public:
    explicit FixedAccessTokenProvider(std::string token) : token_(std::move(token)) {}
    std::string accessToken(std::stop_token = {}) override { return token_; }
    const std::string& token() const { return token_; }

private:
    std::string token_;
};

// --- Records exchanged with a client -----------------------------------------

// One write of a batch: a document to write whole, or the path of a document
// to delete. `delete_` carries a trailing underscore only because `delete` is
// a C++ keyword.
class FirestoreBatchWrite {
public:
    enum class Case { update, delete_ };

    static FirestoreBatchWrite update(FirestoreDocument document) { return FirestoreBatchWrite(std::move(document)); }
    // `path`: the document path below the database's documents, as
    // deleteDocument takes it.
    static FirestoreBatchWrite delete_(std::string path) { return FirestoreBatchWrite(std::move(path)); }

    Case kind() const { return payload_.index() == 0 ? Case::update : Case::delete_; }
    const FirestoreDocument* document() const { return std::get_if<FirestoreDocument>(&payload_); }  // update only
    const std::string* path() const { return std::get_if<std::string>(&payload_); }                  // delete only

    friend bool operator==(const FirestoreBatchWrite&, const FirestoreBatchWrite&) = default;

private:
    explicit FirestoreBatchWrite(FirestoreDocument document) : payload_(std::move(document)) {}
    explicit FirestoreBatchWrite(std::string path) : payload_(std::move(path)) {}
    std::variant<FirestoreDocument, std::string> payload_;
};

// --- The client interface --------------------------------------------------

// The Firestore operations the application calls. IDs and paths are plain
// text; encoding them for the wire is the implementation's task. Every
// operation may fail with FirestoreClientError, with the token provider's own
// error, with the request writer's json::EncodingError, or with
// CancellationError.
//
// The overloads of updateDocument and deleteDocument without a precondition
// and loadEnvironmentSnapshot are built on the virtual operations; a class
// that overrides updateDocument or deleteDocument brings them back into scope
// with `using FirestoreClient::updateDocument;` (and deleteDocument).
class FirestoreClient {
public:
    virtual ~FirestoreClient() = default;

    // The project's database IDs, in the server's order.
    virtual std::vector<std::string> listDatabases(const std::string& projectID, std::stop_token stop = {}) const = 0;
    // The root collection IDs of a database, sorted.
    virtual std::vector<std::string> listRootCollections(const std::string& projectID, const std::string& databaseID,
                                                         std::stop_token stop = {}) const = 0;
    // The collection IDs below a document (its path below the database's
    // documents), or below the root when `parentPath` is absent; sorted.
    virtual std::vector<std::string> listCollectionIDs(const std::string& projectID, const std::string& databaseID,
                                                       const std::optional<std::string>& parentPath,
                                                       std::stop_token stop = {}) const = 0;

    // One page of a collection (its path below the database's documents).
    // The page size is clamped to 1...1000; the page token is the previous
    // page's nextPageToken, none for the first page.
    virtual DocumentPage listDocuments(const std::string& projectID, const std::string& databaseID,
                                       const std::string& collectionPath, std::int64_t pageSize,
                                       const std::optional<std::string>& pageToken,
                                       std::stop_token stop = {}) const = 0;
    // One document by its path; a missing one fails (http 404).
    virtual FirestoreDocument getDocument(const std::string& projectID, const std::string& databaseID,
                                          const std::string& path, std::stop_token stop = {}) const = 0;
    // The documents a query returns, in the server's order. The query's
    // collection may be nested ("users/u1/orders").
    virtual std::vector<FirestoreDocument> runQuery(const std::string& projectID, const std::string& databaseID,
                                                    const FirestoreQuery& query, std::stop_token stop = {}) const = 0;
    // Creates a document in a collection, with the given ID or one the
    // server chooses; returns it as stored.
    virtual FirestoreDocument createDocument(const std::string& projectID, const std::string& databaseID,
                                             const std::string& collectionPath,
                                             const std::optional<std::string>& documentID, const FieldMap& fields,
                                             std::stop_token stop = {}) const = 0;
    // Replaces a document's whole field map (fields missing from `fields` are
    // removed). With a precondition, Firestore refuses the write unless the
    // stored document's update time is exactly that instant.
    virtual FirestoreDocument updateDocument(const std::string& projectID, const std::string& databaseID,
                                             const std::string& path, const FieldMap& fields,
                                             const std::optional<Instant>& preconditionUpdateTime,
                                             std::stop_token stop = {}) const = 0;
    // Deletes a document, under the same optional precondition.
    virtual void deleteDocument(const std::string& projectID, const std::string& databaseID, const std::string& path,
                                const std::optional<Instant>& preconditionUpdateTime,
                                std::stop_token stop = {}) const = 0;
    // Sends the writes in one request. The batch is not atomic: each write
    // succeeds or fails on its own, and any refused write fails the call with
    // batchWriteFailed after the others were applied. No writes, no request.
    virtual void batchWrite(const std::string& projectID, const std::string& databaseID,
                            const std::vector<FirestoreBatchWrite>& writes, std::stop_token stop = {}) const = 0;

    // --- Built on the operations above ---

    // updateDocument without a precondition.
    FirestoreDocument updateDocument(const std::string& projectID, const std::string& databaseID,
                                     const std::string& path, const FieldMap& fields, std::stop_token stop = {}) const {
        return updateDocument(projectID, databaseID, path, fields, std::nullopt, std::move(stop));
    }
    // deleteDocument without a precondition.
    void deleteDocument(const std::string& projectID, const std::string& databaseID, const std::string& path,
                        std::stop_token stop = {}) const {
        deleteDocument(projectID, databaseID, path, std::nullopt, std::move(stop));
    }

    // Reads a collection page by page, one page after another, into a
    // snapshot: pages of `pageSize` (at least 1, at most 1000), at most
    // `maxDocuments` documents (clamped to 1...10,000) and at most `maxPages`
    // pages, yet always at least one. `isComplete` tells whether the last page
    // read was the collection's last; stopping at a limit is no failure.
    // Checks for cancellation before every page.
    EnvironmentSnapshot loadEnvironmentSnapshot(const Uuid& accountID, const std::string& projectID,
                                                const std::string& databaseID, const EnvironmentKind& environment,
                                                const std::string& collectionPath, std::int64_t pageSize,
                                                std::int64_t maxDocuments, std::int64_t maxPages,
                                                std::stop_token stop = {}) const;

    static constexpr std::int64_t maximumPageSize = 1000;
    static constexpr std::int64_t maximumSnapshotDocuments = 10'000;
};

// --- The REST client ---------------------------------------------------------

// The Firestore client over the REST API v1. An immutable value: a session, a
// token provider and a base address, nothing else; any number of calls may run
// on one client at once.
class FirestoreRESTClient : public FirestoreClient {
public:
    // Google's Firestore REST v1 address.
    static constexpr std::string_view defaultBaseURL = "https://firestore.googleapis.com/v1";

    // Stores the three; no validation, no network.
    FirestoreRESTClient(std::shared_ptr<HTTPSession> session, std::shared_ptr<AccessTokenProvider> tokenProvider,
                        std::string baseURL);

    std::vector<std::string> listDatabases(const std::string& projectID, std::stop_token stop = {}) const override;
    std::vector<std::string> listRootCollections(const std::string& projectID, const std::string& databaseID,
                                                 std::stop_token stop = {}) const override;
    std::vector<std::string> listCollectionIDs(const std::string& projectID, const std::string& databaseID,
                                               const std::optional<std::string>& parentPath,
                                               std::stop_token stop = {}) const override;

    // GET {root}/{collectionPath}?pageSize=N[&pageToken=T]
    DocumentPage listDocuments(const std::string& projectID, const std::string& databaseID,
                               const std::string& collectionPath, std::int64_t pageSize,
                               const std::optional<std::string>& pageToken, std::stop_token stop = {}) const override;
    // GET {root}/{path}
    FirestoreDocument getDocument(const std::string& projectID, const std::string& databaseID, const std::string& path,
                                  std::stop_token stop = {}) const override;
    // POST {root}:runQuery for a root collection, {root}/{parent document}:runQuery
    // for a nested one; the body names the last segment as the collection ID.
    std::vector<FirestoreDocument> runQuery(const std::string& projectID, const std::string& databaseID,
                                            const FirestoreQuery& query, std::stop_token stop = {}) const override;
    // POST {root}/{collectionPath}[?documentId=ID] with {"fields": ...}
    FirestoreDocument createDocument(const std::string& projectID, const std::string& databaseID,
                                     const std::string& collectionPath, const std::optional<std::string>& documentID,
                                     const FieldMap& fields, std::stop_token stop = {}) const override;
    // PATCH {root}/{path}[?currentDocument.updateTime=T] with {"fields": ...}
    FirestoreDocument updateDocument(const std::string& projectID, const std::string& databaseID,
                                     const std::string& path, const FieldMap& fields,
                                     const std::optional<Instant>& preconditionUpdateTime,
                                     std::stop_token stop = {}) const override;
    // DELETE {root}/{path}[?currentDocument.updateTime=T]
    void deleteDocument(const std::string& projectID, const std::string& databaseID, const std::string& path,
                        const std::optional<Instant>& preconditionUpdateTime, std::stop_token stop = {}) const override;
    // POST {root}:batchWrite with {"writes": [{"update": document} | {"delete": name}...]}
    void batchWrite(const std::string& projectID, const std::string& databaseID,
                    const std::vector<FirestoreBatchWrite>& writes, std::stop_token stop = {}) const override;

    using FirestoreClient::deleteDocument;
    using FirestoreClient::updateDocument;

    // --- Wire form of IDs and paths ---

    // One path segment, percent-encoded: every byte but the ASCII letters and
    // digits and - . _ ~ ! $ & ' ( ) * + , = : @ becomes "%" and two upper-case
    // hex digits (so "/" too: an ID never splits into two segments). A segment
    // "." or ".." cannot be addressed (it would name another resource) and
    // fails with invalidURL.
    static std::string escaped(std::string_view segment);
    // A slash-separated collection or document path: empty segments dropped,
    // each segment escaped, joined with "/". "/users//a b/" gives "users/a%20b".
    static std::string escapedPath(std::string_view path);
    // "projects/{projectID}/databases/{databaseID}/documents", both escaped.
    static std::string documentRoot(std::string_view projectID, std::string_view databaseID);

    const std::shared_ptr<HTTPSession>& session() const { return session_; }
    const std::shared_ptr<AccessTokenProvider>& tokenProvider() const { return tokenProvider_; }
    const std::string& baseURL() const { return baseURL_; }

protected:
    // The reply of operations whose reply carries nothing: an empty body, or
    // any well-formed JSON, whose content is ignored.
    struct EmptyResponse {};

    // One request, as an operation describes it.
    struct Call {
        std::string path;  // below the base address, already encoded
        QueryItems query;  // in order; empty: no query at all
        std::string method = "GET";
        // The body, made only once the address and the token stand (step 3),
        // so a value that cannot be written never fails before them; none
        // when empty.
        std::function<nlohmann::json()> body = {};
        // A POST that only reads (a query, a listing), so sending it twice
        // does no harm.
        bool readsOnly = false;
    };

    // Every Firestore request passes here. The steps run in this order and
    // the first failure ends the call:
    //   1. the address (invalidURL; before any token is asked for);
    //   2. the token (the provider's error, unchanged);
    //   3. the headers and the body (an EncodingError of the body, unchanged;
    //      nothing is sent);
    //   4. the exchange, the status (outside 200-299: mapError) and the
    //      decoding of the reply with `decode(root node)` (decoding).
    // Failures of step 4 that are not FirestoreClientError become
    // CancellationError when they are a cancellation and transport otherwise.
    // Sends `call` and decodes the reply's JSON with `decode(root)`.
    template <typename Reply, typename Decode>
    Reply send(const Call& call, Decode&& decode, std::stop_token stop) const;

private:
    std::string address(const Call& call) const;
    HTTPRequest request(const Call& call, const std::string& url, const std::string& token) const;
    // Sends and checks the status; returns the reply body.
    std::string exchange(const HTTPRequest& request, std::stop_token stop) const;
    // Parses a reply's body and hands its root to `decode`; a failure to
    // read it becomes decoding, without the token in its text.
    static void decodeReply(const std::string& body, std::string_view token,
                            const std::function<void(const json::Node&)>& decode);

    // The update-time precondition as Firestore compares it: to the
    // microsecond, so the text keeps every digit the instant holds (three
    // fraction digits for whole milliseconds, six otherwise).
    static std::string firestoreTimestamp(Instant instant);
    static QueryItems preconditionQuery(const std::optional<Instant>& updateTime);

    // A failed reply's status and body to the most telling error.
    static FirestoreClientError mapError(int status, std::string_view body);

    std::shared_ptr<HTTPSession> session_;
    std::shared_ptr<AccessTokenProvider> tokenProvider_;
    std::string baseURL_;
};

template <typename Reply, typename Decode>
Reply FirestoreRESTClient::send(const Call& call, Decode&& decode, std::stop_token stop) const {
    const std::string url = address(call);
    const std::string token = tokenProvider_->accessToken(stop);
    const HTTPRequest prepared = request(call, url, token);
    return filterNetworkFailures<FirestoreClientError>(
        [&]() -> Reply {
            const std::string body = exchange(prepared, stop);
            if constexpr (std::is_same_v<Reply, EmptyResponse>) {
                if (body.empty()) return EmptyResponse{};
            }
            std::optional<Reply> reply;
            decodeReply(body, token, [&](const json::Node& root) { reply.emplace(decode(root)); });
            return std::move(*reply);
        },
        [](std::string description, const std::exception* error) {
            const auto* failed = dynamic_cast<const HTTPTransportError*>(error);
            return FirestoreClientError::transport(
                std::move(description), !failed || failed->mayHaveReachedServer(),
                failed && failed->code() == HTTPTransportError::Code::connectionLost);
        },
        token);
}

}  // namespace tamrel
