#pragma once

// The Firestore client: its errors, the token interface every cloud request
// asks, the client interface the application holds, and the REST client that
// implements it over Cloud Firestore's REST API v1.

#include "Authentication.h"
#include "Errors.h"
#include "HTTPSession.h"
#include "JSON.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tamrel {

// --- Errors ----------------------------------------------------------------

// Every failure of the cloud REST clients. what() is the case's user
// sentence: a fixed text, or the server's own message for serviceDisabled,
// databaseNotFound, missingIndex and http.
class FirestoreClientError : public TamrelError {
public:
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
    static FirestoreClientError transport(std::string description);
    static FirestoreClientError decoding(std::string description);

    Case kind() const { return case_; }
    // The server's message, or the technical description of transport and
    // decoding; empty for the cases without a payload.
    const std::string& message() const { return message_; }
    // The HTTP status of http; 0 for the other cases.
    int status() const { return status_; }
    const std::optional<std::string>& service() const { return extra_; }      // serviceDisabled only
    const std::optional<std::string>& creationURL() const { return extra_; }  // missingIndex only

    friend bool operator==(const FirestoreClientError& a, const FirestoreClientError& b) {
        return a.case_ == b.case_ && a.message_ == b.message_ && a.status_ == b.status_ && a.extra_ == b.extra_;
    }

private:
    FirestoreClientError(Case c, std::string message = {}, int status = 0, std::optional<std::string> extra = {});
    Case case_;
    std::string message_;
    int status_;
    std::optional<std::string> extra_;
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

// --- The client interface --------------------------------------------------

// The Firestore operations the application calls. IDs and paths are plain
// text; encoding them for the wire is the implementation's task. Every
// operation may fail with FirestoreClientError, with the token provider's own
// error, or with CancellationError.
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

    // Document reads, queries and writes follow here (listDocuments,
    // getDocument, runQuery, createDocument, updateDocument, deleteDocument,
    // batchWrite).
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
        std::optional<nlohmann::json> body;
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
    template <typename Reply, typename Decode>
    Reply send(const Call& call, Decode&& decode, std::stop_token stop) const;

private:
    std::string address(const Call& call) const;
    HTTPRequest request(const Call& call, const std::string& url, const std::string& token) const;
    // Sends and checks the status; returns the reply body.
    std::string exchange(const HTTPRequest& request, std::stop_token stop) const;
    [[noreturn]] static void failDecoding(const json::DecodingError& error, std::string_view token);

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
            try {
                const json::Document document = json::Document::parse(body);
                return decode(document.root());
            } catch (const json::DecodingError& error) {
                failDecoding(error, token);
            }
        },
        [](std::string description) { return FirestoreClientError::transport(std::move(description)); }, token);
}

}  // namespace tamrel
