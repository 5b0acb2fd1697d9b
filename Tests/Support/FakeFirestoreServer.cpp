/*
 * Answers Firestore-style REST calls over local HTTP from documents held in memory, so that client
 * code can be tested against real connections. A request goes from the HTTP handler to serve,
 * which records it and looks for a planned loss, then to respond, which tries scripted replies,
 * checks authorization and splits the path, and on to route, which picks the operation. Documents,
 * scripts, losses, tokens, the request log and the clock are shared between the test and the
 * server's threads under one mutex. Public methods and serve take that lock; the private helpers
 * expect it to be held already.
 */
#include "FakeFirestoreServer.h"

#include "FakeHTTPSession.h"
#include "Values/FirestoreValue.h"
#include "Values/JSON.h"
#include "Values/JSONReading.h"
#include "Values/Query.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>

namespace tamrel::testing {

namespace {

std::string documentJSON(const FirestoreDocument& document) { return json::serialize(document.toJSON()); }

// The position a page token stands for: tokens are "offset:N".
std::optional<std::size_t> pageOffset(const std::optional<std::string>& token) {
    // A missing token and an empty one both mean the first page.
    if (!token || token->empty()) return 0;
    if (!token->starts_with("offset:")) return std::nullopt;
    std::size_t offset = 0;
    // 7 is the length of "offset:", so "offset:40" leaves "40" to read.
    const char* first = token->data() + 7;
    const char* last = token->data() + token->size();
    auto [end, error] = std::from_chars(first, last, offset);
    // The digits must reach the end of the token: "offset:", "offset:4x" and "offset:-1" are all
    // refused.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return offset;
}

// Accepts the text only if all of it is a number that fits, so "", "12a" and " 12" give nullopt.
// Negative numbers pass, and the caller has to check the range.
std::optional<std::int64_t> integerText(const std::string& text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "users/ann" has 2 segments and "users" has 1, so documents have even counts and collections odd
// ones. The empty path is the database root and counts 0, not 1.
std::size_t segmentCount(const std::string& path) {
    return path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

// The one filter of a runQuery "where", or the filters of its AND.
std::vector<QueryFilter> filtersOf(const json::Object& where) {
    auto [kind, payload] = where.singleCase({"fieldFilter", "compositeFilter"});
    // Shared by both shapes: a lone fieldFilter and each element of an AND have the same layout.
    auto fieldFilter = [](const json::Object& filter) {
        auto op = filter.requiredString("op");
        auto operation = queryOperatorFromRawValue(op);
        // The operator is dereferenced next, so this relies on fail not returning. A DecodingError
        // thrown here is turned into a 400 by respond.
        if (!operation) filter.fail(json::DecodingErrorKind::dataCorrupted, "Unknown operator " + op);
        return QueryFilter{Uuid(), filter.required("field").object().requiredString("fieldPath"), *operation,
                           FirestoreValue::fromJSON(filter.required("value"))};
    };
    if (kind == "fieldFilter") return {fieldFilter(payload)};
    if (payload.requiredString("op") != "AND") payload.fail(json::DecodingErrorKind::dataCorrupted, "Only AND");
    std::vector<QueryFilter> filters;
    for (const auto& element : payload.required("filters").array()) {
        // Each element is read through its fieldFilter key, so an AND nested inside an AND is not
        // accepted.
        filters.push_back(fieldFilter(element.object().required("fieldFilter").object()));
    }
    return filters;
}

}  // namespace

// Keeps an absent parameter (nullopt) apart from one that was sent empty (""), which callers may
// treat differently.
std::optional<std::string> FakeFirestoreServer::Received::queryValue(const std::string& name) const {
    auto found = query.find(name);
    if (found == query.end()) return std::nullopt;
    return found->second;
}

// The names are stored twice: databaseOrder_ keeps the given order for the listing, databases_
// holds the documents. The clock starts at a fixed instant, so the same sequence of writes gets
// the same timestamps in each run. The server is created last, when the state its handlers use is
// ready.
FakeFirestoreServer::FakeFirestoreServer(std::string projectID, std::vector<std::string> databases,
                                         LocalHTTPServer::Security security, std::chrono::seconds idleTimeout)
    : projectID_(std::move(projectID)),
      databaseOrder_(std::move(databases)),
      clock_(*parseRFC3339("2024-03-05T14:07:09.123456Z")) {
    // Indexing creates an empty entry, which is what makes route accept the database before
    // anything is stored in it.
    for (const auto& database : databaseOrder_) databases_[database];
    auto configure = [this, idleTimeout](httplib::Server& server) {
        // The handler keeps a pointer to this object, so the object must stay at the same address
        // for as long as the server runs.
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            // serve returns the reply by value and has released the lock by then, so a slow or
            // broken send does not hold up the test's own calls.
            auto reply = serve(request);
            response.status = reply.status;
            if (!reply.lost) {
                if (!reply.body.empty()) response.set_content(reply.body, "application/json");
                return;
            }
            switch (*reply.lost) {
                // Both close the connection without an answer. They differ in serve: a dropped
                // request has been carried out, a droppedUnserved one has not.
                case LostReply::droppedUnserved:
                case LostReply::dropped: LocalHTTPServer::dropConnection(request); return;
                case LostReply::cutMidBody: {
                    // Half the announced body, then the server gives up.
                    auto body = std::make_shared<std::string>(std::move(reply.body));
                    // The provider is called after this handler has returned, so the lambda shares
                    // ownership of the body. The full length is announced but a body of 101 bytes
                    // stops after 50, which the client can notice as a broken transfer.
                    response.set_content_provider(body->size(), "application/json",
                                                  [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                                      sink.write(body->data(), body->size() / 2);
                                                      return false;
                                                  });
                    return;
                }
                // Here the announced length matches the shortened body, so HTTP sees a complete
                // reply with status 200 and only reading the JSON can show that half is gone.
                case LostReply::truncated:
                    response.status = 200;
                    response.set_content(reply.body.substr(0, reply.body.size() / 2), "application/json");
                    return;
            }
        };
        // One handler takes any path for these four methods; telling addresses apart is left to
        // respond and route.
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Patch(".*", handler);
        server.Delete(".*", handler);
        // As Firestore's front ends do, a connection serves any number of
        // requests, and a reply's last bytes go out at once instead of
        // waiting for the client to acknowledge the first ones.
        server.set_keep_alive_max_count(100'000);
        server.set_keep_alive_timeout(idleTimeout.count());
        server.set_tcp_nodelay(true);
    };
    // Keeps the server alive as long as this object; its address and certificate are asked from it
    // afterwards.
    server_ = std::make_unique<LocalHTTPServer>(configure, security);
}

std::string FakeFirestoreServer::baseURL() const { return server_->url("/v1"); }

// Lies outside /v1, since respond answers it before it looks for that prefix.
std::string FakeFirestoreServer::tokenURL() const { return server_->url("/token"); }

int FakeFirestoreServer::port() const { return server_->port(); }

std::string FakeFirestoreServer::certificatePEM() const { return server_->certificatePEM(); }

// Setting the callable also tightens authorization: until then any "Bearer " header passes,
// afterwards only tokens that issueToken handed out. The callable runs while serve holds the lock,
// so other requests wait for it.
void FakeFirestoreServer::issueTokens(std::function<bool(const std::string& assertion)> acceptsAssertion) {
    std::lock_guard lock(mutex_);
    acceptsAssertion_ = std::move(acceptsAssertion);
}

std::vector<std::string> FakeFirestoreServer::issuedTokens() const {
    std::lock_guard lock(mutex_);
    return issuedTokens_;
}

std::string FakeFirestoreServer::documentName(const std::string& path, const std::string& databaseID) const {
    return "projects/" + projectID_ + "/databases/" + databaseID + "/documents/" + path;
}

// Seeds a document through the same store as the HTTP handlers, so it moves the clock and keeps
// the createTime of an existing document. It is not logged as a request and checks no
// precondition.
FirestoreDocument FakeFirestoreServer::put(const std::string& path, FieldMap fields, const std::string& databaseID) {
    std::lock_guard lock(mutex_);
    // Indexing adds a database that was not named at construction. Requests can then reach it, but
    // the listing, which reads databaseOrder_, does not show it.
    return store(databases_[databaseID], databaseID, path, std::move(fields));
}

std::optional<FirestoreDocument> FakeFirestoreServer::document(const std::string& path,
                                                               const std::string& databaseID) const {
    std::lock_guard lock(mutex_);
    // Looks up instead of indexing, so asking about an unknown database does not create it.
    auto database = databases_.find(databaseID);
    if (database == databases_.end()) return std::nullopt;
    auto found = database->second.find(path);
    if (found == database->second.end()) return std::nullopt;
    return found->second;
}

std::vector<FirestoreDocument> FakeFirestoreServer::documents(const std::string& databaseID) const {
    std::lock_guard lock(mutex_);
    std::vector<FirestoreDocument> result;
    if (auto database = databases_.find(databaseID); database != databases_.end()) {
        for (const auto& [path, document] : database->second) result.push_back(document);
    }
    return result;
}

// Queues an answer for one request. The first queued script whose method matches and whose text
// occurs anywhere in the decoded path is used and removed, so "users" also matches a request for
// users/ann. The request is then neither authorized nor carried out.
void FakeFirestoreServer::scriptReply(std::string method, std::string pathContains, int status, std::string body) {
    std::lock_guard lock(mutex_);
    scripts_.push_back({std::move(method), std::move(pathContains), {status, std::move(body)}});
}

// Plans the loss of one reply. The text must match whole segments at the end of the decoded path:
// "users/ann" matches ".../users/ann" but not ".../superusers/ann". A loss can fall on a request
// that also takes a scripted reply.
void FakeFirestoreServer::loseReply(std::string method, std::string pathEnd, LostReply how) {
    std::lock_guard lock(mutex_);
    losses_.push_back({std::move(method), std::move(pathEnd), how});
}

// Keyed by the path below "documents/", such as "users/ann". Unlike a script, a refusal stays in
// force after use, and a second call for the same path replaces it. Only batchWrite consults it,
// so a direct PATCH or DELETE still goes through.
void FakeFirestoreServer::refuseBatchWrites(std::string path, std::int64_t code, std::string message) {
    std::lock_guard lock(mutex_);
    refusedWrites_[std::move(path)] = {code, std::move(message)};
}

// Returns a copy, so the caller can go through the log while further requests arrive.
std::vector<FakeFirestoreServer::Received> FakeFirestoreServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeFirestoreServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// The error envelope puts the numeric code and the status name side by side, and callers pass the
// HTTP status again as the reply's own.
std::string FakeFirestoreServer::errorBody(int code, const std::string& status, const std::string& message) {
    return json::serialize({{"error", {{"code", code}, {"message", message}, {"status", status}}}});
}

// Returns the current time and then moves on by 1.000001 s, so two writes never share a timestamp:
// the first gets 14:07:09.123456 and the second 14:07:10.123457. The uneven step also changes the
// microseconds, which exposes code that drops them.
Instant FakeFirestoreServer::tick() {
    Instant now = clock_;
    clock_ += std::chrono::seconds(1) + std::chrono::microseconds(1);
    return now;
}

// Creates or overwrites a document. The new fields replace the old ones entirely; nothing is
// merged.
FirestoreDocument FakeFirestoreServer::store(Database& database, const std::string& databaseID, const std::string& path,
                                             FieldMap fields) {
    const Instant now = tick();
    auto& document = database[path];
    // An empty name marks an entry that the indexing above has just created. Only then are the
    // name and createTime set, so later writes change updateTime alone. A document that was
    // deleted and stored again counts as new.
    if (document.name.empty()) {
        document.name = documentName(path, databaseID);
        document.createTime = now;
    }
    document.fields = std::move(fields);
    document.updateTime = now;
    return document;
}

// --- Serving -----------------------------------------------------------------------

FakeFirestoreServer::Reply FakeFirestoreServer::serve(const httplib::Request& request) {
    // Held for the whole request, so requests are carried out one at a time and the helpers below
    // must not lock again.
    std::lock_guard lock(mutex_);
    Received received;
    received.method = request.method;
    received.target = request.target;
    // Kept undecoded for respond, which has to split at real slashes before an encoded %2F turns
    // into one. Without a '?' the whole target is the path.
    const std::string rawPath = request.target.substr(0, request.target.find('?'));
    received.path = percentDecoded(rawPath);
    received.query.insert(request.params.begin(), request.params.end());
    received.body = request.body;
    received.authorization = request.get_header_value("Authorization");
    received.contentType = request.get_header_value("Content-Type");
    // Logged before anything can refuse or lose the request, so those count in requests() as well.
    requests_.push_back(received);

    std::optional<LostReply> lost;
    // The first matching loss is used once. The loop must end right after the erase, which
    // invalidates the iterator.
    for (auto loss = losses_.begin(); loss != losses_.end(); ++loss) {
        if (loss->method == request.method && received.path.ends_with("/" + loss->pathEnd)) {
            lost = loss->how;
            losses_.erase(loss);
            break;
        }
    }
    // Returns before respond, so no document changes and no script is used up. The status 0 is
    // never sent, because the handler drops the connection.
    if (lost == LostReply::droppedUnserved) return {0, {}, lost};
    Reply reply = respond(request, received, rawPath);
    reply.lost = lost;
    return reply;
}

FakeFirestoreServer::Reply FakeFirestoreServer::respond(const httplib::Request& request, const Received& received,
                                                        const std::string& rawPath) {
    // Scripts come before authorization, so even a request without a token can receive one. The
    // reply is copied out before its script is erased.
    for (auto script = scripts_.begin(); script != scripts_.end(); ++script) {
        if (script->method == request.method && received.path.find(script->pathContains) != std::string::npos) {
            Reply reply = script->reply;
            scripts_.erase(script);
            return reply;
        }
    }
    // Answered ahead of the Bearer check, since a client asking for its first token has none to
    // send.
    if (acceptsAssertion_ && request.method == "POST" && received.path == "/token") return issueToken(received);
    if (!received.authorization.starts_with("Bearer ")) {
        return {401, errorBody(401, "UNAUTHENTICATED", "Request is missing required authentication credential.")};
    }
    if (acceptsAssertion_) {
        // 7 is the length of "Bearer ", including the space.
        const std::string token = received.authorization.substr(7);
        if (std::find(issuedTokens_.begin(), issuedTokens_.end(), token) == issuedTokens_.end()) {
            return {401, errorBody(401, "UNAUTHENTICATED", "Request had invalid authentication credentials.")};
        }
    }

    // Custom methods follow the last segment after a colon.
    std::string path = rawPath;
    std::string action;
    if (request.method == "POST") {
        // "/v1/projects/p/databases/d/documents:runQuery" becomes the action "runQuery" and a path
        // ending in "documents". The + 1 skips the colon, while the resize removes it too.
        for (const char* custom : {":runQuery", ":batchWrite", ":listCollectionIds"}) {
            if (path.ends_with(custom)) {
                action = custom + 1;
                path.resize(path.size() - std::char_traits<char>::length(custom));
            }
        }
    }
    if (!path.starts_with("/v1/")) return {404, errorBody(404, "NOT_FOUND", "Unknown address.")};
    std::vector<std::string> segments;
    // Starts just after "/v1/". The <= lets a trailing slash produce one last empty segment, which
    // is refused: "/v1/a/" has size 6, and after "a" the start is 6 as well.
    for (std::size_t start = 4; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string segment = percentDecoded(std::string_view(path).substr(start, end - start));
        // Each segment is decoded only after the split, so an encoded slash shows up inside it. It
        // is refused because stored paths use '/' purely as the separator.
        if (segment.empty() || segment.find('/') != std::string::npos) {
            return {400, errorBody(400, "INVALID_ARGUMENT", "Invalid resource name: " + received.path)};
        }
        segments.push_back(std::move(segment));
        start = end + 1;
    }
    // The handlers read their JSON without checks of their own; a missing or wrongly typed member
    // surfaces here as a 400.
    try {
        return route(request.method, segments, action, received);
    } catch (const json::DecodingError& error) {
        return {400, errorBody(400, "INVALID_ARGUMENT", error.what())};
    }
}

FakeFirestoreServer::Reply FakeFirestoreServer::issueToken(const Received& received) {
    // The form's fields, as cpp-httplib read them from the body.
    const auto grant = received.queryValue("grant_type");
    const auto assertion = received.queryValue("assertion");
    const bool formSent = received.contentType.starts_with("application/x-www-form-urlencoded");
    // A missing grant_type compares unequal and is refused. The test for a missing assertion must
    // come before the callable, which dereferences it.
    if (!formSent || grant != "urn:ietf:params:oauth:grant-type:jwt-bearer" || !assertion ||
        !acceptsAssertion_(*assertion)) {
        return {400, json::serialize({{"error", "invalid_grant"}, {"error_description", "Invalid JWT Signature."}})};
    }
    // Tokens are numbered by how many were issued, from "local-access-token-1" on, so each
    // exchange gives a different one. The expiry is only reported: respond checks membership in
    // this list, not age.
    issuedTokens_.push_back("local-access-token-" + std::to_string(issuedTokens_.size() + 1));
    return {200,
            json::serialize({{"access_token", issuedTokens_.back()}, {"expires_in", 3600}, {"token_type", "Bearer"}})};
}

FakeFirestoreServer::Reply FakeFirestoreServer::route(const std::string& method,
                                                      const std::vector<std::string>& segments,
                                                      const std::string& action, const Received& received) {
    // The expected layout is projects, the project, databases, the database, documents, and then
    // the document or collection path from index 5 on.
    if (segments.size() < 3 || segments[0] != "projects" || segments[2] != "databases") {
        return {404, errorBody(404, "NOT_FOUND", "Unknown address.")};
    }
    // A foreign project is answered with 403, while an unknown database in the right project gets
    // 404 further down.
    if (segments[1] != projectID_) {
        return {403, errorBody(403, "PERMISSION_DENIED", "Missing or insufficient permissions.")};
    }
    if (segments.size() == 3 && method == "GET" && action.empty()) {
        // Made an array up front, so that having no databases gives [] and not null.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& database : databaseOrder_) {
            list.push_back({{"name", "projects/" + projectID_ + "/databases/" + database}});
        }
        return {200, json::serialize({{"databases", list}})};
    }
    if (segments.size() < 5 || segments[4] != "documents") {
        return {404, errorBody(404, "NOT_FOUND", "Unknown address.")};
    }
    const std::string& databaseID = segments[3];
    if (!databases_.contains(databaseID)) {
        return {404, errorBody(404, "NOT_FOUND",
                               "The database " + databaseID + " does not exist for project " + projectID_ +
                                   " Please visit https://console.cloud.google.com/datastore/setup?project=" +
                                   projectID_ + " to add a Cloud Datastore or Cloud Firestore database.")};
    }
    std::string rest;
    // Joins the remaining segments into the key used in the database map: "users" and "ann" give
    // "users/ann". The count is then 2, and its parity tells documents from collections.
    for (std::size_t i = 5; i < segments.size(); ++i) rest += (rest.empty() ? "" : "/") + segments[i];
    const std::size_t count = segments.size() - 5;

    // Returns a refusal for the first parameter outside the list, so a misspelled or unsupported
    // option fails visibly instead of being ignored.
    auto allowOnly = [&](std::initializer_list<std::string_view> names) -> std::optional<Reply> {
        for (const auto& [name, value] : received.query) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                return Reply{400, errorBody(400, "INVALID_ARGUMENT", "Unknown query parameter " + name)};
            }
        }
        return std::nullopt;
    };
    // PATCH and DELETE accept only the update time precondition. An updateMask is therefore
    // refused, in keeping with store, which replaces all fields.
    if (auto refused =
            allowOnly(method == "GET"    ? std::initializer_list<std::string_view>{"pageSize", "pageToken"}
                      : method == "POST" ? std::initializer_list<std::string_view>{"documentId"}
                                         : std::initializer_list<std::string_view>{"currentDocument.updateTime"})) {
        return *refused;
    }

    // Collections hang below the root (0 segments) or a document (an even count), so both actions
    // need an even parent. Batch writes are addressed to the root alone.
    if (action == "listCollectionIds" && count % 2 == 0) return listCollectionIDs(databaseID, rest, received);
    if (action == "runQuery" && count % 2 == 0) return runQuery(databaseID, rest, received);
    if (action == "batchWrite" && count == 0) return batchWrite(databaseID, received);
    if (action.empty() && count > 0) {
        // An odd count ends in a collection name, an even one in a document ID.
        const bool collection = count % 2 == 1;
        if (method == "GET" && collection) return listDocuments(databaseID, rest, received);
        if (method == "GET") {
            auto found = databases_[databaseID].find(rest);
            if (found == databases_[databaseID].end()) {
                return {404,
                        errorBody(404, "NOT_FOUND", "Document \"" + documentName(rest, databaseID) + "\" not found.")};
            }
            return {200, documentJSON(found->second)};
        }
        if (method == "POST" && collection) return create(databaseID, rest, received);
        if (method == "PATCH" && !collection) return update(databaseID, rest, received);
        if (method == "DELETE" && !collection) return remove(databaseID, rest, received);
    }
    // Reached when method and path do not fit together, such as PATCH on a collection, POST to a
    // document, or an action below the wrong kind of parent.
    return {400, errorBody(400, "INVALID_ARGUMENT", "Invalid request " + method + " " + received.path)};
}

FakeFirestoreServer::Reply FakeFirestoreServer::listDocuments(const std::string& databaseID,
                                                              const std::string& collection, const Received& received) {
    // Points into the map instead of copying. That holds because the lock is kept and nothing here
    // changes the map.
    std::vector<const FirestoreDocument*> inCollection;
    const std::string prefix = collection + "/";
    for (const auto& [path, document] : databases_[databaseID]) {
        // Keeps direct children only. For "users" the prefix is "users/": "users/ann" stays,
        // "users/ann/orders/1" has a further slash and is skipped, and "users2/bob" does not match
        // the prefix.
        if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) {
            inCollection.push_back(&document);
        }
    }
    auto offset = pageOffset(received.queryValue("pageToken"));
    // Without a pageSize the page may hold the whole collection. Text that is not a number leaves
    // size empty and is refused below.
    std::optional<std::int64_t> size = std::int64_t(inCollection.size());
    if (auto text = received.queryValue("pageSize")) size = integerText(*text);
    if (!offset || !size || *size < 0) return {400, errorBody(400, "INVALID_ARGUMENT", "Invalid page.")};

    nlohmann::json reply = nlohmann::json::object();
    // With 5 documents and a pageSize of 2, the pages end at 2, 4 and 5; the first two carry
    // "offset:2" and "offset:4", and the last carries no token.
    const std::size_t end = std::min(inCollection.size(), *offset + static_cast<std::size_t>(*size));
    // The "documents" key appears with the first push, so an empty page has no such key at all and
    // clients must cope with its absence.
    for (std::size_t i = *offset; i < end; ++i) reply["documents"].push_back(inCollection[i]->toJSON());
    if (end < inCollection.size()) reply["nextPageToken"] = "offset:" + std::to_string(end);
    return {200, json::serialize(reply)};
}

FakeFirestoreServer::Reply FakeFirestoreServer::listCollectionIDs(const std::string& databaseID,
                                                                  const std::string& parent, const Received& received) {
    const std::string prefix = parent.empty() ? "" : parent + "/";
    // The set merges the many documents of one collection into a single ID and gives the sorted
    // order that the page offsets rely on.
    std::set<std::string> ids;
    for (const auto& [path, document] : databases_[databaseID]) {
        if (!path.starts_with(prefix)) continue;
        auto slash = path.find('/', prefix.size());
        // Takes the segment after the parent: below "users/ann", the path "users/ann/orders/1"
        // gives "orders". An ancestor document need not be stored for its collection to be listed.
        if (slash != std::string::npos) ids.insert(path.substr(prefix.size(), slash - prefix.size()));
    }
    auto request = json::Document::parse(received.body);
    auto body = request.root().object();
    // This call carries its paging in the JSON body, not in the query string as listDocuments
    // does, and a page holds 1000 IDs if no size is given.
    const std::int64_t size = body.optional("pageSize") ? body.required("pageSize").integer() : 1000;
    auto offset = pageOffset(body.optionalString("pageToken"));
    if (!offset || size < 1) return {400, errorBody(400, "INVALID_ARGUMENT", "Invalid page.")};

    std::vector<std::string> sorted(ids.begin(), ids.end());
    // Unlike the document listing, the key is present from the start, so finding nothing gives an
    // empty array.
    nlohmann::json reply = {{"collectionIds", nlohmann::json::array()}};
    const std::size_t end = std::min(sorted.size(), *offset + static_cast<std::size_t>(size));
    for (std::size_t i = *offset; i < end; ++i) reply["collectionIds"].push_back(sorted[i]);
    if (end < sorted.size()) reply["nextPageToken"] = "offset:" + std::to_string(end);
    return {200, json::serialize(reply)};
}

FakeFirestoreServer::Reply FakeFirestoreServer::runQuery(const std::string& databaseID, const std::string& parent,
                                                         const Received& received) {
    auto request = json::Document::parse(received.body);
    auto structured = request.root().object().required("structuredQuery").object();
    auto from = structured.required("from").array();
    if (from.size() != 1) return {400, errorBody(400, "INVALID_ARGUMENT", "Query one collection.")};
    auto selector = (*from.begin()).object();
    // A second member in the selector, such as allDescendants, is refused, because the search
    // below covers one collection only.
    if (selector.size() != 1) return {400, errorBody(400, "INVALID_ARGUMENT", "Only collectionId is served.")};
    const std::string collectionID = selector.requiredString("collectionId");

    std::vector<QueryFilter> filters;
    if (auto where = structured.optional("where")) filters = filtersOf(where->object());
    std::vector<QueryOrder> orders;
    if (auto list = structured.optional("orderBy")) {
        for (const auto& element : list->array()) {
            auto order = element.object();
            auto direction = QueryOrder::directionFromRawValue(order.requiredString("direction"));
            // The direction is dereferenced right after this, so fail must not return here either.
            if (!direction) order.fail(json::DecodingErrorKind::dataCorrupted, "Unknown direction");
            orders.push_back(
                QueryOrder{Uuid(), order.required("field").object().requiredString("fieldPath"), *direction});
        }
    }
    // An absent limit becomes 1000, so a query without one still has a cap.
    const std::int64_t limit = structured.optional("limit") ? structured.required("limit").integer() : 1000;

    const std::string collection = parent.empty() ? collectionID : parent + "/" + collectionID;
    std::vector<FirestoreDocument> candidates;
    for (const auto& [path, document] : databases_[databaseID]) {
        // The prefix alone would also match nested documents, so the depth is compared too:
        // "users/ann/orders" has 3 segments and its documents have 4.
        if (path.starts_with(collection + "/") && segmentCount(path) == segmentCount(collection) + 1) {
            candidates.push_back(document);
        }
    }
    // Reads the clock without advancing it, so queries do not alter the timestamps of later
    // writes.
    const std::string readTime = formatRFC3339(clock_);
    nlohmann::json reply = nlohmann::json::array();
    // Filters, orders and limit are left to LocalQueryEvaluator; the loop above has only narrowed
    // the documents to the collection.
    for (const auto& document :
         LocalQueryEvaluator::run(FirestoreQuery(collectionID, filters, orders, limit), candidates)) {
        reply.push_back({{"document", document.toJSON()}, {"readTime", readTime}});
    }
    // A query without matches still returns one element, holding just a readTime, so a client must
    // not expect a document in each element.
    if (reply.empty()) reply.push_back({{"readTime", readTime}});
    return {200, json::serialize(reply)};
}

FakeFirestoreServer::Reply FakeFirestoreServer::create(const std::string& databaseID, const std::string& collection,
                                                       const Received& received) {
    std::string id = received.queryValue("documentId").value_or("");
    // A missing documentId and an empty one both ask for a generated ID.
    if (id.empty()) {
        id = std::to_string(++generatedIDs_);
        // Pads on the left to 20 characters, the length of Firestore's automatic IDs: 7 becomes
        // nineteen times "A" and then "7".
        id.insert(0, 20 - id.size(), 'A');
    }
    // The ID comes from the query string, where respond's segment check does not apply. A slash
    // would move the document into a deeper path.
    if (id.find('/') != std::string::npos) {
        return {400, errorBody(400, "INVALID_ARGUMENT", "Document ID \"" + id + "\" contains a slash.")};
    }
    const std::string path = collection + "/" + id;
    auto& database = databases_[databaseID];
    // Checked before the body is read, and needed because store would overwrite the existing
    // document without complaint.
    if (database.contains(path)) {
        return {409, errorBody(409, "ALREADY_EXISTS", "Document already exists: " + documentName(path, databaseID))};
    }
    auto request = json::Document::parse(received.body);
    auto body = request.root().object();
    FieldMap fields;
    // A body without "fields" is valid and creates an empty document.
    if (auto node = body.optional("fields")) fields = FirestoreValue::fieldsFromJSON(*node);
    return {200, documentJSON(store(database, databaseID, path, std::move(fields)))};
}

// Returns the refusal, or nullopt if the write may go on. It must run before the write changes the
// database, since it compares with the stored updateTime.
std::optional<FakeFirestoreServer::Reply> FakeFirestoreServer::checkPrecondition(const Database& database,
                                                                                 const std::string& path,
                                                                                 const std::string& databaseID,
                                                                                 const Received& received) const {
    auto text = received.queryValue("currentDocument.updateTime");
    // Without the parameter the write is unconditional.
    if (!text) return std::nullopt;
    auto expected = parseRFC3339(*text);
    if (!expected) return Reply{400, errorBody(400, "INVALID_ARGUMENT", "Invalid time " + *text)};
    auto found = database.find(path);
    // With a precondition the document must exist, so such a PATCH cannot create one and such a
    // DELETE of a missing document fails.
    if (found == database.end()) {
        return Reply{404, errorBody(404, "NOT_FOUND", "No document to update: " + documentName(path, databaseID))};
    }
    // Compares parsed instants rather than text. The stored time can be dereferenced below because
    // store sets it on each write.
    if (found->second.updateTime != expected) {
        return Reply{400, errorBody(400, "FAILED_PRECONDITION",
                                    "The stored document was last updated at " +
                                        formatRFC3339(*found->second.updateTime) + ", not at " + *text + ".")};
    }
    return std::nullopt;
}

FakeFirestoreServer::Reply FakeFirestoreServer::update(const std::string& databaseID, const std::string& path,
                                                       const Received& received) {
    auto& database = databases_[databaseID];
    // Without a precondition this lets a missing path through, and store then creates the
    // document.
    if (auto refused = checkPrecondition(database, path, databaseID, received)) return *refused;
    auto request = json::Document::parse(received.body);
    auto body = request.root().object();
    FieldMap fields;
    // Absent fields leave an empty map, so the PATCH clears the document instead of leaving it as
    // it was.
    if (auto node = body.optional("fields")) fields = FirestoreValue::fieldsFromJSON(*node);
    return {200, documentJSON(store(database, databaseID, path, std::move(fields)))};
}

FakeFirestoreServer::Reply FakeFirestoreServer::remove(const std::string& databaseID, const std::string& path,
                                                       const Received& received) {
    auto& database = databases_[databaseID];
    if (auto refused = checkPrecondition(database, path, databaseID, received)) return *refused;
    // Erasing a missing path does nothing, so an unconditional DELETE succeeds either way. Only
    // this exact key goes; documents in collections below it stay.
    database.erase(path);
    return {200, "{}"};
}

FakeFirestoreServer::Reply FakeFirestoreServer::batchWrite(const std::string& databaseID, const Received& received) {
    auto request = json::Document::parse(received.body);
    auto writes = request.root().object().required("writes").array();
    auto& database = databases_[databaseID];
    const std::string root = "projects/" + projectID_ + "/databases/" + databaseID + "/documents/";

    // The two arrays run parallel to the writes: each pass must push exactly one entry to both, or
    // clients would match results to the wrong write.
    nlohmann::json results = nlohmann::json::array();
    nlohmann::json statuses = nlohmann::json::array();
    for (const auto& element : writes) {
        auto write = element.object();
        const bool isUpdate = write.contains("update");
        const std::string name =
            isUpdate ? write.required("update").object().requiredString("name") : write.requiredString("delete");
        // Names in the body are full resource names. One that belongs to another project or
        // database lacks the root and becomes an empty path, which is refused below.
        const std::string path = name.starts_with(root) ? name.substr(root.size()) : std::string();
        // An odd number of segments names a collection, and "//" means an empty segment; neither
        // can be a document.
        if (path.empty() || segmentCount(path) % 2 != 0 || path.find("//") != std::string::npos) {
            results.push_back(nlohmann::json::object());
            statuses.push_back({{"code", 3}, {"message", "Invalid document name " + name}});
            continue;
        }
        // A refused write does not stop the batch. The others are still applied, and the reply as
        // a whole stays 200.
        if (auto refused = refusedWrites_.find(path); refused != refusedWrites_.end()) {
            results.push_back(nlohmann::json::object());
            statuses.push_back({{"code", refused->second.first}, {"message", refused->second.second}});
            continue;
        }
        if (isUpdate) {
            auto document = FirestoreDocument::fromJSON(write.required("update"));
            // Writes are applied in order and each store moves the clock, so two updates in a
            // batch get different times and the later one wins for the same path.
            auto stored = store(database, databaseID, path, std::move(document.fields));
            results.push_back({{"updateTime", formatRFC3339(*stored.updateTime)}});
        } else {
            // Deleting a missing document counts as success here too. The reported time is the
            // current clock, which a delete does not advance.
            database.erase(path);
            results.push_back({{"updateTime", formatRFC3339(clock_)}});
        }
        // An empty status, without a code, stands for success.
        statuses.push_back(nlohmann::json::object());
    }
    return {200, json::serialize({{"writeResults", results}, {"status", statuses}})};
}

}  // namespace tamrel::testing
