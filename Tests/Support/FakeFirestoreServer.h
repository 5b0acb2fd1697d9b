#pragma once

// A small Firestore held in memory behind a real HTTP server on 127.0.0.1,
// answering the REST v1 requests of the Firestore client in Firestore's own
// shapes: databases, collection IDs, pages of documents, single documents,
// runQuery (filtered and ordered by the local query evaluator), create, PATCH
// and DELETE with the update-time precondition compared to the microsecond,
// and batch writes applied one by one. Replies can be scripted in its place,
// for failures and malformed data, and every request is recorded.
//
// Documents are kept per database by their path below "/documents/"
// ("users/u1/orders/o1"); a collection holds the documents one segment below
// it, and a parent document need not exist for its subcollections to. Every
// write takes the next instant of the server's clock, which starts at
// 2024-03-05T14:07:09.123456Z and steps by one second and one microsecond, so
// update times carry microseconds. Any bearer token is accepted; a request
// without one gets 401.
//
// It can also stand in for Google's OAuth token endpoint (POST /token): once
// `issueTokens` is called, a JWT-bearer grant whose assertion passes the
// given check is answered with a fresh access token, and from then on only
// the tokens it issued open the Firestore addresses.

#include "LocalHTTPServer.h"
#include "Values/Models.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamrel::testing {

class FakeFirestoreServer {
public:
    // One request as it arrived.
    struct Received {
        std::string method;
        std::string target;                             // path and query, still percent-encoded
        std::string path;                               // percent-decoded
        std::multimap<std::string, std::string> query;  // percent-decoded
        std::string body;
        std::string authorization;
        std::string contentType;

        std::optional<std::string> queryValue(const std::string& name) const;
    };

    // Serves one project with the given databases (the first is listed first),
    // over plain HTTP or over TLS with a certificate made for it. A kept
    // connection idle for `idleTimeout` is closed: the tests' one second lets
    // a server stop at once; Firestore's front ends keep one for minutes.
    explicit FakeFirestoreServer(std::string projectID = "p", std::vector<std::string> databases = {"(default)"},
                                 LocalHTTPServer::Security security = LocalHTTPServer::Security::plain,
                                 std::chrono::seconds idleTimeout = std::chrono::seconds(1));

    // "http://127.0.0.1:<port>/v1" ("https" over TLS), the client's base address.
    std::string baseURL() const;
    int port() const;
    // The TLS certificate in PEM form; empty over plain HTTP.
    std::string certificatePEM() const;
    // "http://127.0.0.1:<port>/token", the token endpoint's address.
    std::string tokenURL() const;

    // Serves the token endpoint: a form with grant_type
    // "urn:ietf:params:oauth:grant-type:jwt-bearer" and an assertion that
    // `acceptsAssertion` takes gets {"access_token", "expires_in": 3600,
    // "token_type": "Bearer"}; anything else gets 400 invalid_grant. From
    // this call on, Firestore requests need a token it issued (401 else).
    void issueTokens(std::function<bool(const std::string& assertion)> acceptsAssertion);
    // The access tokens issued so far, in order.
    std::vector<std::string> issuedTokens() const;
    const std::string& projectID() const { return projectID_; }
    // "projects/{p}/databases/{database}/documents/{path}".
    std::string documentName(const std::string& path, const std::string& databaseID = "(default)") const;

    // Stores a document (replacing one at that path) with the next instant as
    // its create and update time, and returns it.
    FirestoreDocument put(const std::string& path, FieldMap fields, const std::string& databaseID = "(default)");
    std::optional<FirestoreDocument> document(const std::string& path,
                                              const std::string& databaseID = "(default)") const;
    // Every document of the database, in path order.
    std::vector<FirestoreDocument> documents(const std::string& databaseID = "(default)") const;

    // The next request with this method whose decoded path contains
    // `pathContains` is answered with this status and body instead of being
    // served; scripts are used in the order given.
    void scriptReply(std::string method, std::string pathContains, int status, std::string body);
    // From now on, batch writes to this document path are refused with this
    // status code and message (the other writes of the batch are applied).
    void refuseBatchWrites(std::string path, std::int64_t code, std::string message);

    // How the reply to a request is lost on its way back.
    enum class LostReply {
        // The connection closes before the request is served: nothing is
        // written, and no byte comes back.
        droppedUnserved,
        // The request is served; then the connection closes with no byte of
        // the reply sent.
        dropped,
        // The request is served; the status, the headers and half the body
        // are sent, then the connection closes.
        cutMidBody,
        // The request is served and answered with a complete 200 reply whose
        // body is the first half of the JSON it would have been.
        truncated,
    };
    // The next request with this method whose decoded path ends with
    // `pathEnd` ("items/a"; "items" for a create in that collection) loses
    // its reply this way; used in the order given.
    void loseReply(std::string method, std::string pathEnd, LostReply how);

    std::vector<Received> requests() const;
    std::size_t requestCount() const;

    // A Firestore error reply: {"error": {"code", "message", "status"}}.
    static std::string errorBody(int code, const std::string& status, const std::string& message);

private:
    struct Reply {
        // Most replies arrive: `{status, body}`.
        Reply(int status = 200, std::string body = {}, std::optional<LostReply> lost = std::nullopt)
            : status(status), body(std::move(body)), lost(lost) {}
        int status;
        std::string body;
        std::optional<LostReply> lost;
    };
    struct Script {
        std::string method;
        std::string pathContains;
        Reply reply;
    };
    struct Loss {
        std::string method;
        std::string pathEnd;
        LostReply how;
    };
    using Database = std::map<std::string, FirestoreDocument>;

    Reply serve(const httplib::Request& request);
    Reply respond(const httplib::Request& request, const Received& received, const std::string& rawPath);
    Reply route(const std::string& method, const std::vector<std::string>& segments, const std::string& action,
                const Received& received);
    Reply listDocuments(const std::string& databaseID, const std::string& collection, const Received& received);
    Reply listCollectionIDs(const std::string& databaseID, const std::string& parent, const Received& received);
    Reply runQuery(const std::string& databaseID, const std::string& parent, const Received& received);
    Reply create(const std::string& databaseID, const std::string& collection, const Received& received);
    Reply update(const std::string& databaseID, const std::string& path, const Received& received);
    Reply remove(const std::string& databaseID, const std::string& path, const Received& received);
    Reply batchWrite(const std::string& databaseID, const Received& received);
    Reply issueToken(const Received& received);
    // Checks "currentDocument.updateTime" against the stored document; a
    // reply when it fails.
    std::optional<Reply> checkPrecondition(const Database& database, const std::string& path,
                                           const std::string& databaseID, const Received& received) const;
    // Writes the fields whole; keeps the create time of a stored document.
    FirestoreDocument store(Database& database, const std::string& databaseID, const std::string& path,
                            FieldMap fields);
    Instant tick();

    std::string projectID_;
    mutable std::mutex mutex_;
    std::vector<std::string> databaseOrder_;
    std::map<std::string, Database> databases_;
    std::deque<Script> scripts_;
    std::deque<Loss> losses_;
    std::map<std::string, std::pair<std::int64_t, std::string>> refusedWrites_;
    std::vector<Received> requests_;
    Instant clock_;
    std::int64_t generatedIDs_ = 0;
    std::function<bool(const std::string&)> acceptsAssertion_;
    std::vector<std::string> issuedTokens_;
    // Last: stops serving before the state above goes away.
    std::unique_ptr<LocalHTTPServer> server_;
};

}  // namespace tamrel::testing
