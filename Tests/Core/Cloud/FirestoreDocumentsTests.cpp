// Document reads, queries and writes of the Firestore REST client, and the
// environment snapshot built on them: the exact requests against a recording
// session, and one round trip per operation through libcurl to a fake
// Firestore on 127.0.0.1.

#include "Failures.h"
#include "FakeFirestoreServer.h"
#include "FakeHTTPSession.h"
#include "RedirectingHTTPSession.h"
#include "ServiceAccountTestKey.h"
#include "Cloud/AccessTokenProviders.h"
#include "Cloud/FirestoreClient.h"
#include "Cloud/GoogleOAuth.h"
#include "Cloud/KeychainCredentialStore.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamrel;
using tamrel::testing::failureOf;
using tamrel::testing::jsonReply;
using tamrel::testing::queryValue;
using Kind = FirestoreClientError::Case;

namespace {

constexpr const char* base = "https://firestore.test/v1";
const std::string root = "https://firestore.test/v1/projects/p/databases/(default)/documents";
const std::string rootName = "projects/p/databases/(default)/documents";

Instant at(const char* text) { return *parseRFC3339(text); }

FirestoreDocument makeDocument(const std::string& path, FieldMap fields = {},
                               std::optional<Instant> updateTime = std::nullopt) {
    return FirestoreDocument{rootName + "/" + path, std::move(fields), updateTime, updateTime};
}

std::string documentJSON(const FirestoreDocument& document) { return json::serialize(document.toJSON()); }

FirestoreQuery usersOlderThan21() {
    return FirestoreQuery("users",
                          {QueryFilter{Uuid::random(), "age", QueryOperator::greaterThan, FirestoreValue::integer(21)}},
                          {QueryOrder{Uuid::random(), "age", QueryOrder::Direction::descending}}, 100);
}

class FirestoreDocumentsTests : public ::testing::Test, protected tamrel::testing::FakeNetwork {
protected:
    FirestoreRESTClient client{session, tokens, base};

    HTTPRequest last() { return session->request(session->requestCount() - 1); }
    Kind failureKind(const std::function<void()>& operation) {
        return failureOf<FirestoreClientError>(operation).kind();
    }
};

}  // namespace

// --- Reads -----------------------------------------------------------------------

TEST_F(FirestoreDocumentsTests, ListDocumentsClampsThePageSizeAndSendsATokenOnlyWhenGiven) {
    struct Row {
        std::int64_t pageSize;
        std::optional<std::string> token;
        std::string query;
    } rows[] = {
        {0, std::nullopt, "?pageSize=1"},
        {-7, std::nullopt, "?pageSize=1"},
        {5000, std::nullopt, "?pageSize=1000"},
        {1000, std::nullopt, "?pageSize=1000"},
        {100, "next page&x=1", "?pageSize=100&pageToken=next%20page%26x%3D1"},
        {100, "", "?pageSize=100&pageToken="},
    };
    for (const auto& row : rows) {
        session->reply(200, "{}");
        client.listDocuments("p", "(default)", "/users//u 1/posts/", row.pageSize, row.token);
        auto request = last();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, root + "/users/u%201/posts" + row.query);
        EXPECT_EQ(request.body, std::nullopt);
        EXPECT_EQ(queryValue(request.url, "pageToken"), row.token);
    }
}

TEST_F(FirestoreDocumentsTests, ListDocumentsKeepsServerOrderAndFailsWhole) {
    const auto a = makeDocument("users/b", {{"n", FirestoreValue::integer(1)}}, at("2024-03-05T14:07:09.123456Z"));
    const auto b = makeDocument("users/a", {}, at("2024-03-05T14:07:09Z"));
    session->reply(
        200, R"({"documents":[)" + documentJSON(a) + "," + documentJSON(b) + R"(],"nextPageToken":"t2","unknown":1})");
    EXPECT_EQ(client.listDocuments("p", "(default)", "users", 2, std::nullopt), (DocumentPage{{a, b}, "t2"}));

    session->reply(200, "{}");
    EXPECT_EQ(client.listDocuments("p", "(default)", "users", 2, "t2"), (DocumentPage{}));

    // One malformed document fails the whole page; so does an empty body.
    for (const std::string& body :
         {R"({"documents":[)" + documentJSON(a) + R"(,{"fields":{}}]})",
          R"({"documents":[)" + documentJSON(a) + R"(,{"name":"x","fields":{"n":{}}}]})",
          R"({"documents":[)" + documentJSON(a) + R"(,{"name":"x","updateTime":"soon"}]})",
          std::string(R"({"documents":{}})"), std::string(R"({"nextPageToken":5})"), std::string()}) {
        session->reply(200, body);
        EXPECT_EQ(failureKind([&] { client.listDocuments("p", "(default)", "users", 2, std::nullopt); }),
                  Kind::decoding)
            << body;
    }
}

TEST_F(FirestoreDocumentsTests, GetDocumentReadsOneDocumentAtFullPrecision) {
    const auto stored =
        makeDocument("users/a b", {{"at", FirestoreValue::timestamp(at("2024-01-01T00:00:00.000001Z"))}},
                     at("2024-03-05T14:07:09.123456Z"));
    session->reply(200, documentJSON(stored));
    EXPECT_EQ(client.getDocument("p", "(default)", "/users/a b"), stored);
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().url, root + "/users/a%20b");
    EXPECT_EQ(last().body, std::nullopt);

    // Times of any precision, or none.
    session->reply(200,
                   R"({"name":"n","createTime":"2024-03-05T15:07:09+01:00","updateTime":"2024-03-05T14:07:09.1Z"})");
    auto read = client.getDocument("p", "(default)", "users/n");
    EXPECT_EQ(read.createTime, at("2024-03-05T14:07:09Z"));
    EXPECT_EQ(read.updateTime, at("2024-03-05T14:07:09.100Z"));

    session->reply(404, tamrel::testing::FakeFirestoreServer::errorBody(404, "NOT_FOUND", "Document not found."));
    EXPECT_EQ(failureOf<FirestoreClientError>([&] { client.getDocument("p", "(default)", "users/x"); }),
              FirestoreClientError::http(404, "Document not found."));
    session->reply(200, "");
    EXPECT_EQ(failureKind([&] { client.getDocument("p", "(default)", "users/x"); }), Kind::decoding);
}

TEST_F(FirestoreDocumentsTests, RunQueryPostsUnderTheCollectionsParent) {
    const std::string usersBody =
        R"({"structuredQuery":{"from":[{"collectionId":"users"}],"limit":100,"orderBy":[{"direction":"DESCENDING",)"
        R"("field":{"fieldPath":"age"}}],"where":{"fieldFilter":{"field":{"fieldPath":"age"},"op":"GREATER_THAN",)"
        R"("value":{"integerValue":"21"}}}}})";
    struct Row {
        std::string collection;
        std::string url;
        std::string collectionID;
    } rows[] = {
        {"users", root + ":runQuery", "users"},
        {"/users/", root + ":runQuery", "users"},
        {"users/u1/orders", root + "/users/u1:runQuery", "orders"},
        {"/teams//a b/members/m1/notes", root + "/teams/a%20b/members/m1:runQuery", "notes"},
    };
    for (const auto& row : rows) {
        auto query = usersOlderThan21();
        query.collectionID = row.collection;
        session->reply(200, "[]");
        EXPECT_TRUE(client.runQuery("p", "(default)", query).empty());
        auto request = last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, row.url) << row.collection;
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        std::string expected = usersBody;
        expected.replace(expected.find("\"users\""), 7, "\"" + row.collectionID + "\"");
        EXPECT_EQ(request.body, expected) << row.collection;
    }
}

TEST_F(FirestoreDocumentsTests, RunQueryKeepsOnlyResultsWithDocumentsAndFailsWhole) {
    const auto a = makeDocument("users/a", {{"age", FirestoreValue::integer(30)}});
    const auto b = makeDocument("users/b", {{"age", FirestoreValue::integer(25)}});
    session->reply(200, R"([{"readTime":"2024-03-05T14:07:09.123456Z"},{"document":)" + documentJSON(a) +
                            R"(,"readTime":"2024-03-05T14:07:09Z"},{"document":null},{"skippedResults":3},)"
                            R"({"document":)" +
                            documentJSON(b) + "}]");
    EXPECT_EQ(client.runQuery("p", "(default)", usersOlderThan21()), (std::vector<FirestoreDocument>{a, b}));

    session->reply(200, R"([{"readTime":"2024-03-05T14:07:09Z"}])");
    EXPECT_TRUE(client.runQuery("p", "(default)", usersOlderThan21()).empty());

    for (const std::string& body : {R"({"document":)" + documentJSON(a) + "}",
                                   R"([{"document":)" + documentJSON(a) + R"(},{"document":{"fields":{}}}])",
                                   std::string(R"([{"document":)") + documentJSON(a) + "},5]", std::string()}) {
        session->reply(200, body);
        EXPECT_EQ(failureKind([&] { client.runQuery("p", "(default)", usersOlderThan21()); }), Kind::decoding) << body;
    }
}

// --- Writes ---------------------------------------------------------------------------

TEST_F(FirestoreDocumentsTests, CreateDocumentSendsTheIDAsAQueryValueAndOnlyTheFields) {
    const FieldMap fields{{"name", FirestoreValue::string("Ada")}, {"n", FirestoreValue::integer(7)}};
    const auto created = makeDocument("users/a b/c", fields, at("2024-03-05T14:07:09.5Z"));
    session->reply(200, documentJSON(created));
    EXPECT_EQ(client.createDocument("p", "(default)", "//users/", "a b/c", fields), created);
    auto request = last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, root + "/users?documentId=a%20b%2Fc");
    EXPECT_EQ(queryValue(request.url, "documentId"), "a b/c");
    EXPECT_EQ(request.body, R"({"fields":{"n":{"integerValue":"7"},"name":{"stringValue":"Ada"}}})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    session->reply(200, documentJSON(created)).reply(200, documentJSON(created));
    client.createDocument("p", "(default)", "users", std::nullopt, {});
    EXPECT_EQ(last().url, root + "/users");
    EXPECT_EQ(last().body, R"({"fields":{}})");
    client.createDocument("p", "(default)", "users", "", {});
    EXPECT_EQ(last().url, root + "/users?documentId=");

    session->reply(200, "");
    EXPECT_EQ(failureKind([&] { client.createDocument("p", "(default)", "users", "x", fields); }), Kind::decoding);
}

TEST_F(FirestoreDocumentsTests, UpdateReplacesTheWholeFieldMapUnderAnOptionalPrecondition) {
    const FieldMap fields{{"name", FirestoreValue::string("Ada")}};
    const auto updated = makeDocument("users/a", fields, at("2024-03-05T14:07:10Z"));
    session->setFallback([&](const HTTPRequest&, std::stop_token) { return jsonReply(200, documentJSON(updated)); });

    EXPECT_EQ(client.updateDocument("p", "(default)", "/users//a", fields), updated);
    EXPECT_EQ(last().method, "PATCH");
    EXPECT_EQ(last().url, root + "/users/a");
    EXPECT_EQ(last().body, R"({"fields":{"name":{"stringValue":"Ada"}}})");
    client.updateDocument("p", "(default)", "users/a", {}, std::nullopt);
    EXPECT_EQ(last().url, root + "/users/a");
    EXPECT_EQ(last().body, R"({"fields":{}})");

    // The precondition keeps every digit of the instant, always in UTC.
    struct Row {
        const char* updateTime;
        const char* sent;
    } rows[] = {
        {"2024-03-05T14:07:09Z", "2024-03-05T14:07:09.000Z"},
        {"2024-03-05T14:07:09.12Z", "2024-03-05T14:07:09.120Z"},
        {"2024-03-05T16:07:09.123456+02:00", "2024-03-05T14:07:09.123456Z"},
        {"2024-03-05T14:07:09.000001Z", "2024-03-05T14:07:09.000001Z"},
    };
    for (const auto& row : rows) {
        client.updateDocument("p", "(default)", "users/a", fields, at(row.updateTime));
        EXPECT_EQ(queryValue(last().url, "currentDocument.updateTime"), row.sent) << row.updateTime;
        EXPECT_EQ(last().url.substr(0, last().url.find('?')), root + "/users/a");
        EXPECT_EQ(last().url.find('&'), std::string::npos);
    }
}

TEST_F(FirestoreDocumentsTests, AReadDocumentIsWrittenBackWithoutLosingMicroseconds) {
    session->reply(200, R"({"name":")" + rootName +
                            R"(/users/a","fields":{"seen":{"timestampValue":"2023-12-31T23:59:59.999999Z"},)"
                            R"("n":{"integerValue":"1"}},"createTime":"2024-03-05T14:07:09.123456Z",)"
                            R"("updateTime":"2024-03-05T14:07:09.123456Z"})");
    auto read = client.getDocument("p", "(default)", "users/a");
    auto fields = read.fields;
    fields.set("n", FirestoreValue::integer(2));

    session->reply(200, documentJSON(read));
    client.updateDocument("p", "(default)", "users/a", fields, read.updateTime);
    EXPECT_EQ(last().url, root + "/users/a?currentDocument.updateTime=2024-03-05T14%3A07%3A09.123456Z");
    EXPECT_EQ(last().body,
              R"({"fields":{"n":{"integerValue":"2"},"seen":{"timestampValue":"2023-12-31T23:59:59.999999Z"}}})");

    session->reply(200, "{}");
    client.deleteDocument("p", "(default)", "users/a", read.updateTime);
    EXPECT_EQ(last().url, root + "/users/a?currentDocument.updateTime=2024-03-05T14%3A07%3A09.123456Z");
}

TEST_F(FirestoreDocumentsTests, DeleteSendsNoBodyAndTakesAnEmptyReply) {
    session->reply(jsonReply(204, "")).reply(200, "{}").reply(200, "");
    client.deleteDocument("p", "(default)", "users/a b");
    client.deleteDocument("p", "(default)", "/users/a b/", std::nullopt);
    client.deleteDocument("p", "(default)", "users/a b", at("2024-03-05T14:07:09Z"));
    for (std::size_t i = 0; i < 3; ++i) {
        auto request = session->request(i);
        EXPECT_EQ(request.method, "DELETE");
        EXPECT_EQ(request.body, std::nullopt);
        EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    }
    EXPECT_EQ(session->request(0).url, root + "/users/a%20b");
    EXPECT_EQ(session->request(1).url, root + "/users/a%20b");
    EXPECT_EQ(session->request(2).url, root + "/users/a%20b?currentDocument.updateTime=2024-03-05T14%3A07%3A09.000Z");

    session->reply(400, tamrel::testing::FakeFirestoreServer::errorBody(400, "FAILED_PRECONDITION", "Too late."));
    EXPECT_EQ(failureOf<FirestoreClientError>([&] { client.deleteDocument("p", "(default)", "users/a"); }),
              FirestoreClientError::http(400, "Too late."));
}

TEST_F(FirestoreDocumentsTests, BatchWriteSendsEachWriteInOrder) {
    client.batchWrite("p", "(default)", {});
    EXPECT_EQ(session->requestCount(), 0u);
    EXPECT_EQ(tokens->callCount(), 0u);

    const auto document = makeDocument("users/a", {{"n", FirestoreValue::integer(1)}}, at("2024-03-05T14:07:09.5Z"));
    session->reply(200,
                   R"({"writeResults":[{"updateTime":"2024-03-05T14:07:10.000001Z"},{}],"status":[{},{"code":0}]})");
    client.batchWrite("p", "(default)",
                      {FirestoreBatchWrite::update(document), FirestoreBatchWrite::delete_("//users/b c/é/")});
    auto request = last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, root + ":batchWrite");
    EXPECT_EQ(request.body, R"({"writes":[{"update":{"createTime":"2024-03-05T14:07:09.500Z","fields":{"n":)"
                            R"({"integerValue":"1"}},"name":")" +
                                rootName +
                                R"(/users/a","updateTime":"2024-03-05T14:07:09.500Z"}},)"
                                R"({"delete":")" +
                                rootName + R"(/users/b c/é"}]})");

    // A reply that carries nothing more is a success; one that does not
    // read is not.
    session->reply(200, "{}");
    client.batchWrite("p", "(default)", {FirestoreBatchWrite::delete_("users/b")});
    for (const char* body :
         {R"({"status":{}})", R"({"status":[{"code":"5"}]})", R"({"writeResults":[{"updateTime":"later"}]})", ""}) {
        session->reply(200, body);
        EXPECT_EQ(failureKind([&] { client.batchWrite("p", "(default)", {FirestoreBatchWrite::delete_("users/b")}); }),
                  Kind::decoding)
            << body;
    }
}

TEST_F(FirestoreDocumentsTests, BatchWriteReportsEveryRefusedWrite) {
    const std::vector<FirestoreBatchWrite> writes = {
        FirestoreBatchWrite::update(makeDocument("users/a")),
        FirestoreBatchWrite::delete_("users/b"),
        FirestoreBatchWrite::update(makeDocument("users/c")),
    };
    session->reply(200, R"({"writeResults":[{},{},{}],"status":[{"code":6,"message":"Document already exists."},{},)"
                        R"({"code":9}]})");
    auto error = failureOf<FirestoreClientError>([&] { client.batchWrite("p", "(default)", writes); });
    EXPECT_EQ(error.kind(), Kind::batchWriteFailed);
    EXPECT_EQ(error.failedWrites(), (std::vector<FirestoreClientError::FailedWrite>{
                                        {0, "users/a", 6, "Document already exists."},
                                        {2, "users/c", 9, ""},
                                    }));
    EXPECT_STREQ(error.what(),
                 "Firestore refused 2 of 3 writes: users/a (Document already exists.), users/c (FAILED_PRECONDITION)");

    // A status beyond the writes, or a code without a name, still counts.
    session->reply(200, R"({"status":[{},{},{},{"code":99}]})");
    error = failureOf<FirestoreClientError>([&] { client.batchWrite("p", "(default)", writes); });
    EXPECT_EQ(error.failedWrites(), (std::vector<FirestoreClientError::FailedWrite>{{3, "", 99, ""}}));
    EXPECT_STREQ(error.what(), "Firestore refused 1 of 3 writes: write 4 (error code 99)");
}

// --- Shared transport rules ----------------------------------------------------------------

TEST_F(FirestoreDocumentsTests, EveryOperationAsksForATokenFirstAndNeedsAReplyBody) {
    const FirestoreDocument document = makeDocument("users/a");
    struct Operation {
        const char* name;
        std::function<void()> call;
        bool emptyBodyIsSuccess;
    } operations[] = {
        {"listDocuments", [&] { client.listDocuments("p", "(default)", "users", 10, std::nullopt); }, false},
        {"getDocument", [&] { client.getDocument("p", "(default)", "users/a"); }, false},
        {"runQuery", [&] { client.runQuery("p", "(default)", usersOlderThan21()); }, false},
        {"createDocument", [&] { client.createDocument("p", "(default)", "users", "a", {}); }, false},
        {"updateDocument", [&] { client.updateDocument("p", "(default)", "users/a", {}); }, false},
        {"deleteDocument", [&] { client.deleteDocument("p", "(default)", "users/a"); }, true},
        {"batchWrite", [&] { client.batchWrite("p", "(default)", {FirestoreBatchWrite::update(document)}); }, false},
    };
    for (const auto& operation : operations) {
        session->reply(200, "");
        if (operation.emptyBodyIsSuccess) {
            EXPECT_NO_THROW(operation.call()) << operation.name;
        } else {
            EXPECT_EQ(failureKind(operation.call), Kind::decoding) << operation.name;
        }
        EXPECT_EQ(last().header("Authorization"),
                  "Bearer tok-" + std::to_string(std::min<std::size_t>(session->requestCount(), 3)))
            << operation.name;
    }

    const auto sent = session->requestCount();
    tokens->failWith(std::make_exception_ptr(AuthenticationError::invalidCredential()));
    for (const auto& operation : operations) {
        EXPECT_EQ(failureOf<AuthenticationError>(operation.call), AuthenticationError::invalidCredential())
            << operation.name;
    }
    EXPECT_EQ(session->requestCount(), sent);
}

// --- Environment snapshots ----------------------------------------------------------------------

namespace {

// A collection of `size` documents served page by page ("offset:N" tokens),
// each page at most `pageCap` long; records the page sizes asked for.
struct PagedCollection {
    std::size_t size = 0;
    std::size_t pageCap = 1000;
    std::vector<std::int64_t> asked;

    HTTPResponse serve(const HTTPRequest& request) {
        const std::int64_t pageSize = std::stoll(*queryValue(request.url, "pageSize"));
        asked.push_back(pageSize);
        std::size_t offset = 0;
        if (auto token = queryValue(request.url, "pageToken")) offset = std::stoul(token->substr(7));
        const std::size_t end = std::min({size, offset + static_cast<std::size_t>(pageSize), offset + pageCap});
        nlohmann::json reply = nlohmann::json::object();
        for (std::size_t i = offset; i < end; ++i) {
            reply["documents"].push_back(makeDocument("users/u" + std::to_string(i)).toJSON());
        }
        if (end < size) reply["nextPageToken"] = "offset:" + std::to_string(end);
        return jsonReply(200, json::serialize(reply));
    }
};

}  // namespace

TEST_F(FirestoreDocumentsTests, SnapshotReadsPagesWithinItsLimits) {
    struct Row {
        std::int64_t pageSize, maxDocuments, maxPages;
        std::size_t collectionSize, pageCap;
        std::vector<std::int64_t> asked;
        std::size_t kept;
        bool complete;
    } rows[] = {
        // Page size 0 asks for pages of 1; a maximum of 0 documents keeps 1.
        {0, 3, 10, 5, 1000, {1, 1, 1}, 3, false},
        {10, 0, 10, 5, 1000, {1}, 1, false},
        // The first page asks for no more than the limit, no page for more than 1000.
        {500, 120, 10, 1000, 1000, {120}, 120, false},
        {5000, 10'000, 20, 2500, 1000, {1000, 1000, 1000}, 2500, true},
        // After a short first page the next asks only for the rest.
        {100, 100, 10, 1000, 70, {100, 30}, 100, false},
        // No more than 10,000 documents, whatever the maximum.
        {1000, 50'000, 100, 12'000, 1000, std::vector<std::int64_t>(10, 1000), 10'000, false},
        // At least one page, at most the maximum of pages.
        {10, 100, 0, 50, 1000, {10}, 10, false},
        {10, 100, 1, 50, 1000, {10}, 10, false},
        {10, 100, -3, 3, 1000, {10}, 3, true},
        {10, 100, 2, 50, 1000, {10, 10}, 20, false},
        // Reaching the end, even with nothing in it, is complete.
        {100, 1000, 10, 3, 1000, {100}, 3, true},
        {100, 1000, 10, 0, 1000, {100}, 0, true},
        {100, 200, 10, 200, 1000, {100, 100}, 200, true},
    };
    const Uuid account = Uuid::random();
    for (const auto& row : rows) {
        PagedCollection collection{row.collectionSize, row.pageCap, {}};
        auto fresh = std::make_shared<tamrel::testing::RecordingHTTPSession>();
        fresh->setFallback([&](const HTTPRequest& request, std::stop_token) { return collection.serve(request); });
        FirestoreRESTClient paging(fresh, tokens, base);

        const Instant before = currentInstant();
        auto snapshot = paging.loadEnvironmentSnapshot(account, "p", "(default)", EnvironmentKind::staging(), "/users/",
                                                       row.pageSize, row.maxDocuments, row.maxPages);
        const auto label = ::testing::Message() << row.pageSize << "/" << row.maxDocuments << "/" << row.maxPages;
        EXPECT_EQ(collection.asked, row.asked) << label;
        ASSERT_EQ(snapshot.documents.size(), row.kept) << label;
        for (std::size_t i = 0; i < row.kept; ++i) EXPECT_EQ(snapshot.documents[i].id(), "u" + std::to_string(i));
        EXPECT_EQ(snapshot.isComplete, row.complete) << label;
        EXPECT_EQ(snapshot.context, (WorkspaceContext{account, "p", "(default)", EnvironmentKind::staging()}));
        EXPECT_EQ(snapshot.collectionPath, "/users/");
        EXPECT_GE(snapshot.capturedAt, before);
        EXPECT_LE(snapshot.capturedAt, currentInstant());
        EXPECT_EQ(tamrel::testing::urlPath(fresh->request(0).url),
                  "/v1/projects/p/databases/(default)/documents/users");
    }
}

TEST_F(FirestoreDocumentsTests, SnapshotStopsOnCancellationAndPassesFailuresOn) {
    PagedCollection collection{50, 1000, {}};
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(client.loadEnvironmentSnapshot(Uuid(), "p", "(default)", EnvironmentKind(), "users", 10, 100, 10,
                                                source.get_token()),
                 CancellationError);
    EXPECT_EQ(session->requestCount(), 0u);
    EXPECT_EQ(tokens->callCount(), 0u);

    // Cancelled while the first page is on its way: no second page.
    std::stop_source later;
    session->handle([&](const HTTPRequest& request, std::stop_token) {
        later.request_stop();
        return collection.serve(request);
    });
    EXPECT_THROW(client.loadEnvironmentSnapshot(Uuid(), "p", "(default)", EnvironmentKind(), "users", 10, 100, 10,
                                                later.get_token()),
                 CancellationError);
    EXPECT_EQ(session->requestCount(), 1u);

    session->handle([&](const HTTPRequest& request, std::stop_token) { return collection.serve(request); })
        .reply(503, tamrel::testing::FakeFirestoreServer::errorBody(503, "UNAVAILABLE", "Try later."));
    EXPECT_EQ(failureOf<FirestoreClientError>([&] {
                  client.loadEnvironmentSnapshot(Uuid(), "p", "(default)", EnvironmentKind(), "users", 10, 100, 10);
              }),
              FirestoreClientError::http(503, "Try later."));
}

// --- Round trips through libcurl to a fake Firestore ------------------------------------------------

namespace {

class FirestoreRoundTripTests : public ::testing::Test {
protected:
    tamrel::testing::FakeFirestoreServer server;
    FirestoreRESTClient client{std::make_shared<CurlHTTPSession>(),
                               std::make_shared<FixedAccessTokenProvider>("secret"), server.baseURL()};

    tamrel::testing::FakeFirestoreServer::Received lastReceived() { return server.requests().back(); }
};

}  // namespace

TEST_F(FirestoreRoundTripTests, ListingsAndPages) {
    server.put("users/a", {{"n", FirestoreValue::integer(1)}});
    server.put("users/b", {});
    server.put("users/c d", {});
    server.put("users/a/orders/o1", {});
    EXPECT_EQ(client.listDatabases("p"), std::vector<std::string>{"(default)"});
    EXPECT_EQ(client.listRootCollections("p", "(default)"), std::vector<std::string>{"users"});
    EXPECT_EQ(client.listCollectionIDs("p", "(default)", "users/a"), std::vector<std::string>{"orders"});

    auto first = client.listDocuments("p", "(default)", "users", 2, std::nullopt);
    ASSERT_TRUE(first.nextPageToken);
    auto second = client.listDocuments("p", "(default)", "users", 2, first.nextPageToken);
    EXPECT_EQ(lastReceived().target, "/v1/projects/p/databases/(default)/documents/users?pageSize=2&pageToken=" +
                                         std::string(percentEncodeQueryComponent(*first.nextPageToken)));
    EXPECT_EQ(lastReceived().authorization, "Bearer secret");
    EXPECT_EQ(second.nextPageToken, std::nullopt);
    std::vector<FirestoreDocument> all = first.documents;
    all.insert(all.end(), second.documents.begin(), second.documents.end());
    EXPECT_EQ(all, (std::vector<FirestoreDocument>{*server.document("users/a"), *server.document("users/b"),
                                                   *server.document("users/c d")}));

    EXPECT_EQ(
        failureOf<FirestoreClientError>([&] { client.listDocuments("p", "nowhere", "users", 2, std::nullopt); }).kind(),
        Kind::databaseNotFound);
}

TEST_F(FirestoreRoundTripTests, GetDocument) {
    auto stored = server.put("users/a b", {{"at", FirestoreValue::timestamp(at("2024-01-01T00:00:00.000001Z"))}});
    EXPECT_EQ(client.getDocument("p", "(default)", "users/a b"), stored);
    EXPECT_EQ(lastReceived().target, "/v1/projects/p/databases/(default)/documents/users/a%20b");
    auto missing = failureOf<FirestoreClientError>([&] { client.getDocument("p", "(default)", "users/x"); });
    EXPECT_EQ(missing.kind(), Kind::http);
    EXPECT_EQ(missing.status(), 404);
}

TEST_F(FirestoreRoundTripTests, RunQueryOnRootAndNestedCollections) {
    server.put("users/u1", {{"age", FirestoreValue::integer(30)}});
    server.put("users/u2", {{"age", FirestoreValue::integer(18)}});
    server.put("users/u1/orders/o1", {{"total", FirestoreValue::integer(5)}});
    server.put("users/u1/orders/o2", {{"total", FirestoreValue::integer(50)}});
    server.put("users/u2/orders/o3", {{"total", FirestoreValue::integer(70)}});

    EXPECT_EQ(client.runQuery("p", "(default)", usersOlderThan21()),
              std::vector<FirestoreDocument>{*server.document("users/u1")});

    FirestoreQuery orders(
        "users/u1/orders",
        {QueryFilter{Uuid::random(), "total", QueryOperator::greaterThan, FirestoreValue::integer(1)}},
        {QueryOrder{Uuid::random(), "total", QueryOrder::Direction::descending}}, 10);
    EXPECT_EQ(client.runQuery("p", "(default)", orders),
              (std::vector<FirestoreDocument>{*server.document("users/u1/orders/o2"),
                                              *server.document("users/u1/orders/o1")}));
    EXPECT_EQ(lastReceived().target, "/v1/projects/p/databases/(default)/documents/users/u1:runQuery");

    orders.collectionID = "users/u9/orders";
    EXPECT_TRUE(client.runQuery("p", "(default)", orders).empty());
}

TEST_F(FirestoreRoundTripTests, CreateDocument) {
    auto created = client.createDocument("p", "(default)", "users", "a b", {{"n", FirestoreValue::integer(1)}});
    EXPECT_EQ(created, *server.document("users/a b"));
    EXPECT_EQ(created.id(), "a b");

    // The ID arrives decoded as it was given; Firestore refuses a slash in it.
    auto refused =
        failureOf<FirestoreClientError>([&] { client.createDocument("p", "(default)", "users", "a b/c", {}); });
    EXPECT_EQ(lastReceived().queryValue("documentId"), "a b/c");
    EXPECT_EQ(refused.status(), 400);

    auto chosen = client.createDocument("p", "(default)", "users", std::nullopt, {});
    EXPECT_EQ(lastReceived().target, "/v1/projects/p/databases/(default)/documents/users");
    EXPECT_EQ(server.document("users/" + chosen.id()), chosen);

    auto existing =
        failureOf<FirestoreClientError>([&] { client.createDocument("p", "(default)", "users", "a b", {}); });
    EXPECT_EQ(existing.status(), 409);
}

TEST_F(FirestoreRoundTripTests, UpdateUnderAnExactPrecondition) {
    const Instant seen = at("2023-12-31T23:59:59.999999Z");
    server.put("users/a", {{"seen", FirestoreValue::timestamp(seen)}, {"old", FirestoreValue::boolean(true)}});
    auto read = client.getDocument("p", "(default)", "users/a");
    ASSERT_EQ(read.updateTime, at("2024-03-05T14:07:09.123456Z"));

    // Rounded to the millisecond, the precondition no longer matches.
    auto rounded = std::chrono::floor<std::chrono::milliseconds>(*read.updateTime);
    auto stale = failureOf<FirestoreClientError>(
        [&] { client.updateDocument("p", "(default)", "users/a", read.fields, Instant(rounded)); });
    EXPECT_EQ(stale.status(), 400);

    FieldMap fields = read.fields;
    fields.erase("old");
    fields.set("n", FirestoreValue::integer(2));
    auto updated = client.updateDocument("p", "(default)", "users/a", fields, read.updateTime);
    EXPECT_EQ(lastReceived().queryValue("currentDocument.updateTime"), "2024-03-05T14:07:09.123456Z");
    EXPECT_EQ(updated, *server.document("users/a"));
    EXPECT_EQ(updated.fields, fields);
    EXPECT_EQ(*updated.fields.get("seen")->asTimestamp(), seen);
    EXPECT_EQ(updated.createTime, read.createTime);

    // The old update time is now stale; without a precondition the write goes through.
    EXPECT_EQ(failureOf<FirestoreClientError>([&] {
                  client.updateDocument("p", "(default)", "users/a", {}, read.updateTime);
              }).status(),
              400);
    client.updateDocument("p", "(default)", "users/a", {});
    EXPECT_EQ(lastReceived().target, "/v1/projects/p/databases/(default)/documents/users/a");
    EXPECT_TRUE(server.document("users/a")->fields.keys().empty());
}

TEST_F(FirestoreRoundTripTests, DeleteUnderAnExactPrecondition) {
    auto stored = server.put("users/a", {});
    auto later = *stored.updateTime + std::chrono::microseconds(1);
    EXPECT_EQ(
        failureOf<FirestoreClientError>([&] { client.deleteDocument("p", "(default)", "users/a", later); }).status(),
        400);
    client.deleteDocument("p", "(default)", "users/a", stored.updateTime);
    EXPECT_EQ(server.document("users/a"), std::nullopt);

    // An empty 204 reply is a success too.
    server.scriptReply("DELETE", "users/b", 204, "");
    client.deleteDocument("p", "(default)", "users/b");
}

TEST_F(FirestoreRoundTripTests, BatchWriteAppliesEachWriteAndReportsTheRefusedOnes) {
    server.put("users/old", {});
    server.put("users/kept", {});
    auto document = makeDocument("users/new", {{"n", FirestoreValue::integer(1)}});
    client.batchWrite("p", "(default)",
                      {FirestoreBatchWrite::update(document), FirestoreBatchWrite::delete_("users/old")});
    EXPECT_EQ(server.document("users/new")->fields, document.fields);
    EXPECT_EQ(server.document("users/old"), std::nullopt);

    server.refuseBatchWrites("users/kept", 9, "Not now.");
    auto error = failureOf<FirestoreClientError>([&] {
        client.batchWrite("p", "(default)",
                          {FirestoreBatchWrite::delete_("users/kept"), FirestoreBatchWrite::delete_("users/new")});
    });
    EXPECT_EQ(error.failedWrites(), (std::vector<FirestoreClientError::FailedWrite>{{0, "users/kept", 9, "Not now."}}));
    EXPECT_STREQ(error.what(), "Firestore refused 1 of 2 writes: users/kept (Not now.)");
    EXPECT_TRUE(server.document("users/kept"));
    EXPECT_EQ(server.document("users/new"), std::nullopt);
}

TEST(FirestoreTokenEndpointTests, AServiceAccountKeysTokenOpensTheServerAndNoOtherDoes) {
    using tamrel::testing::ServiceAccountTestKey;
    tamrel::testing::FakeFirestoreServer server("tamrel-test");
    server.put("users/a", {});
    const ServiceAccountTestKey& key = ServiceAccountTestKey::shared();
    server.issueTokens([&key](const std::string& assertion) { return key.verifiesJWT(assertion); });

    // The key names Google's token address; the session takes it to the
    // local server, as the application's session would take it to Google.
    auto provider = [&server](const ServiceAccountTestKey& signer) {
        auto credentials = std::make_shared<InMemoryCredentialStore>();
        const std::string keyText = signer.keyFileText();
        credentials->save(Bytes(keyText.begin(), keyText.end()), "robot");
        return std::make_shared<ServiceAccountAccessTokenProvider>(
            credentials, "robot",
            std::make_shared<tamrel::testing::RedirectingHTTPSession>(
                std::string(GoogleOAuthTokenClient::defaultTokenURL), server.tokenURL()),
            ServiceAccountAccessTokenProvider::defaultScopes());
    };
    FirestoreRESTClient client(std::make_shared<CurlHTTPSession>(), provider(key), server.baseURL());
    EXPECT_EQ(client.listRootCollections("tamrel-test", "(default)"), std::vector<std::string>{"users"});
    EXPECT_EQ(server.issuedTokens(), std::vector<std::string>{"local-access-token-1"});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/token");
    EXPECT_EQ(requests[0].queryValue("grant_type"), "urn:ietf:params:oauth:grant-type:jwt-bearer");
    EXPECT_EQ(requests[1].authorization, "Bearer local-access-token-1");

    // A token the endpoint never issued, and an assertion signed by another
    // key, are both refused.
    FirestoreRESTClient stranger(std::make_shared<CurlHTTPSession>(),
                                 std::make_shared<FixedAccessTokenProvider>("secret"), server.baseURL());
    EXPECT_EQ(failureOf<FirestoreClientError>([&] { stranger.listRootCollections("tamrel-test", "(default)"); }).kind(),
              Kind::unauthorized);
    const ServiceAccountTestKey otherKey;
    FirestoreRESTClient forged(std::make_shared<CurlHTTPSession>(), provider(otherKey), server.baseURL());
    const auto refusal = failureOf<AuthenticationError>([&] { forged.listRootCollections("tamrel-test", "(default)"); });
    EXPECT_NE(std::string(refusal.what()).find("Invalid JWT Signature."), std::string::npos) << refusal.what();
    EXPECT_EQ(server.issuedTokens().size(), 1u);
}
