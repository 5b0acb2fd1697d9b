/*
 * Drives the Firestore REST client against a scripted session and token provider, and in the last
 * test against a local server through curl. A test queues replies or failures, which are used up
 * in order, then calls the client and reads the recorded requests by index. Between them the tests
 * fix the course of a call: address, token, body, exchange, status, and last the reading of the
 * reply. Call counts on the session and the provider show how far a failed call got.
 */
#include "Failures.h"
#include "FakeHTTPSession.h"
#include "Cloud/FirestoreClient.h"
#include "LocalHTTPServer.h"
#include "Values/JSONReading.h"
#include "Values/Presentation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <semaphore>
#include <thread>

using namespace tamrel;
using tamrel::testing::failureOf;
using tamrel::testing::ScriptedTokenProvider;
using Kind = FirestoreClientError::Case;

namespace {

// The version belongs to the base address, so the paths joined to it begin with "projects".
constexpr const char* base = "https://firestore.test/v1";
// Written out in full and not built with documentRoot(), so the expected addresses do not lean on
// the code they check.
constexpr const char* root = "https://firestore.test/v1/projects/p/databases/(default)/documents";

// Exposes the request routine that every operation uses.
class TransportProbe : public FirestoreRESTClient {
public:
    using FirestoreRESTClient::Call;
    using FirestoreRESTClient::EmptyResponse;
    using FirestoreRESTClient::FirestoreRESTClient;

    // Gives the whole reply back as JSON text, so a test can send a call of its own making without
    // a reply type to go with it.
    std::string raw(const Call& call, std::stop_token stop = {}) const {
        return send<std::string>(
            call, [](const json::Node& node) { return std::string(simdjson::to_string(node.raw())); }, stop);
    }
    // The reader ignores the node, so true means no more than that send() returned; a failure
    // arrives as an exception.
    bool empty(const Call& call) const {
        send<EmptyResponse>(call, [](const json::Node&) { return EmptyResponse{}; }, {});
        return true;
    }
};

// FakeNetwork is a base class, so its session and tokens exist before the members below are built
// from them. GoogleTest makes a new fixture object for each test, so queues and counts do not
// carry over.
class FirestoreClientTests : public ::testing::Test, protected tamrel::testing::FakeNetwork {
protected:
    FirestoreRESTClient client{session, tokens, base};
    // Shares session and tokens with client, so the requests of both land in one record and draw
    // on one queue.
    TransportProbe probe{session, tokens, base};

    // Makes one exchange and so takes one queued reply or failure. A test may queue several and
    // call this once for each.
    FirestoreClientError listingFailure() {
        return failureOf<FirestoreClientError>([&] { client.listDatabases("p"); });
    }
};

}  // namespace

// --- Errors ----------------------------------------------------------------------

TEST(FirestoreClientErrorTests, EveryCaseHasItsSentence) {
    // The sentence comes from the server's message in some cases and is fixed in others: transport
    // and decoding hide "curl error 7" and "keyNotFound name" behind a general sentence. The two
    // writeOutcomeUnknown rows differ in their flag and still read the same.
    struct Row {
        FirestoreClientError error;
        Kind kind;
        const char* sentence;
    } rows[] = {
        {FirestoreClientError::invalidURL(), Kind::invalidURL, "The Firestore address is invalid."},
        {FirestoreClientError::invalidResponse(), Kind::invalidResponse, "Firestore returned an invalid response."},
        {FirestoreClientError::unauthorized(), Kind::unauthorized, "This account has expired. Connect it again."},
        {FirestoreClientError::serviceDisabled("firestore.googleapis.com", "API off."), Kind::serviceDisabled,
         "API off."},
        {FirestoreClientError::permissionDenied("Missing or insufficient permissions."), Kind::permissionDenied,
         "Permission denied: Missing or insufficient permissions."},
        {FirestoreClientError::databaseNotFound("The database x does not exist."), Kind::databaseNotFound,
         "The database x does not exist."},
        {FirestoreClientError::missingIndex("Needs an index.", std::nullopt), Kind::missingIndex, "Needs an index."},
        {FirestoreClientError::http(429, "Quota exceeded."), Kind::http, "Quota exceeded."},
        {FirestoreClientError::transport("curl error 7"), Kind::transport,
         "Tamrel could not reach Firestore. Check your connection and try again."},
        {FirestoreClientError::decoding("keyNotFound name"), Kind::decoding,
         "Firestore returned data Tamrel could not read."},
        {FirestoreClientError::writeOutcomeUnknown("users/a"), Kind::writeOutcomeUnknown,
         "Tamrel could not confirm whether Firestore applied the change to users/a. Reload the document before "
         "applying the change again."},
        {FirestoreClientError::writeOutcomeUnknown("users/a", true), Kind::writeOutcomeUnknown,
         "Tamrel could not confirm whether Firestore applied the change to users/a. Reload the document before "
         "applying the change again."},
        {FirestoreClientError::writeNotApplied("users/a"), Kind::writeNotApplied,
         "The change to users/a was not applied: the connection closed before Firestore answered. It stays "
         "staged."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_STREQ(row.error.what(), row.sentence);
    }
    EXPECT_EQ(FirestoreClientError::http(404, "x"), FirestoreClientError::http(404, "x"));
    EXPECT_NE(FirestoreClientError::http(404, "x"), FirestoreClientError::http(500, "x"));
    EXPECT_NE(FirestoreClientError::transport("a"), FirestoreClientError::transport("b"));
    // Whether Firestore answered the read that was to tell a write's outcome.
    EXPECT_FALSE(FirestoreClientError::writeOutcomeUnknown("users/a").documentWasRead());
    EXPECT_TRUE(FirestoreClientError::writeOutcomeUnknown("users/a", true).documentWasRead());
    // The flag counts for equality although both errors show the same sentence, so comparing
    // what() would not tell them apart.
    EXPECT_NE(FirestoreClientError::writeOutcomeUnknown("users/a"),
              FirestoreClientError::writeOutcomeUnknown("users/a", true));
    // The link counts too: the same message with and without one makes two different errors.
    EXPECT_NE(FirestoreClientError::missingIndex("m", "https://console.firebase.google.com/x"),
              FirestoreClientError::missingIndex("m", std::nullopt));
}

TEST(FixedAccessTokenProviderTests, AlwaysTheSameToken) {
    FixedAccessTokenProvider fixed("abc");
    EXPECT_EQ(fixed.accessToken(), "abc");
    EXPECT_EQ(fixed.accessToken(), "abc");
    // An empty token is handed out as it is, without an error.
    EXPECT_EQ(FixedAccessTokenProvider("").accessToken(), "");
}

// --- Paths -------------------------------------------------------------------------

TEST(FirestorePathTests, SegmentsArePercentEncodedOnce) {
    // Slashes at the ends or doubled leave no empty segment, so two segments remain. A percent
    // sign becomes %25, so a path must come in plain: one already encoded would be encoded again.
    // The é is two bytes in UTF-8, C3 and A9, and each is encoded by itself.
    EXPECT_EQ(FirestoreRESTClient::escapedPath("/users//a b%#?é/"), "users/a%20b%25%23%3F%C3%A9");
    EXPECT_EQ(FirestoreRESTClient::documentRoot("p", "(default)") + "/" +
                  FirestoreRESTClient::escapedPath("/users//a b%#?é/"),
              "projects/p/databases/(default)/documents/users/a%20b%25%23%3F%C3%A9");
    EXPECT_EQ(FirestoreRESTClient::escapedPath("/users//alice/"), "users/alice");
    EXPECT_EQ(FirestoreRESTClient::escapedPath(""), "");
    EXPECT_EQ(FirestoreRESTClient::escapedPath("///"), "");
    // These characters may stand as they are in a path segment, which is why "(default)" keeps its
    // parentheses in the addresses.
    EXPECT_EQ(FirestoreRESTClient::escaped("-._~!$&'()*+,=:@AZaz09"), "-._~!$&'()*+,=:@AZaz09");
    EXPECT_EQ(FirestoreRESTClient::escaped(";?#% \"[]{}|\\^`<>"), "%3B%3F%23%25%20%22%5B%5D%7B%7D%7C%5C%5E%60%3C%3E");
    // The length is given because a string built from the bare literal would end at the NUL and
    // test nothing but "a".
    EXPECT_EQ(FirestoreRESTClient::escaped(std::string("a\0b", 3)), "a%00b");
    // An ID never splits into segments: its "/" is encoded.
    EXPECT_EQ(FirestoreRESTClient::documentRoot("team/../other", "db/x"),
              "projects/team%2F..%2Fother/databases/db%2Fx/documents");
    // Three dots, or a name that starts or ends with a dot, are ordinary; the refusal covers
    // segments that are exactly "." or "..".
    EXPECT_EQ(FirestoreRESTClient::escaped("..."), "...");
    EXPECT_EQ(FirestoreRESTClient::escapedPath("users/.hidden/x."), "users/.hidden/x.");
}

TEST(FirestorePathTests, DotSegmentsAreRefused) {
    // The dot segment stands first, in the middle and last. URL handling commonly resolves such
    // segments, which would turn users/../admin into admin and address another resource.
    for (const char* path : {"users/../admin", "./users", "users/.", "a/../../../projects/other"}) {
        EXPECT_EQ(failureOf<FirestoreClientError>([&] { FirestoreRESTClient::escapedPath(path); }),
                  FirestoreClientError::invalidURL())
            << path;
    }
    // Each pair has one bad ID beside a good one, so project and database are shown to be checked
    // separately.
    for (auto [project, database] : {std::pair{"..", "(default)"}, std::pair{"p", "."}}) {
        EXPECT_EQ(failureOf<FirestoreClientError>(
                      [project = project, database = database] { FirestoreRESTClient::documentRoot(project, database); }),
                  FirestoreClientError::invalidURL());
    }
}

// --- Transport -----------------------------------------------------------------------

TEST_F(FirestoreClientTests, RequestCarriesAddressTokenAndHeaders) {
    // The raw string needs the delimiter j because the text holds a parenthesis followed by a
    // quote, which would end a plain raw string.
    session->reply(200, R"j({"databases":[{"name":"projects/p/databases/(default)"}]})j");
    client.listDatabases("my proj");
    auto request = session->request(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://firestore.test/v1/projects/my%20proj/databases");
    // Compares the full set of headers, so it also shows that a request without a body carries no
    // Content-Type. The scripted provider numbers its tokens, and tok-1 is the first.
    EXPECT_EQ(request.headers, (HTTPHeaders{{"Authorization", "Bearer tok-1"}, {"Accept", "application/json"}}));
    // No body at all, which is not the same as an empty one.
    EXPECT_EQ(request.body, std::nullopt);
    EXPECT_EQ(request.timeout, std::chrono::seconds(30));
}

TEST_F(FirestoreClientTests, QueryItemsAreEncodedInOrderAndAnEmptyListGivesNoQuery) {
    session->reply(200, "{}").reply(200, "{}");
    // Unencoded, the & and = inside the value would split it into further query items, and the
    // blank would break the address.
    probe.raw({"projects/p/x", {{"pageSize", "5"}, {"pageToken", "a b&c=d/é"}}, "GET"});
    probe.raw({"projects/p/x", {}, "GET"});
    EXPECT_EQ(session->request(0).url,
              "https://firestore.test/v1/projects/p/x?pageSize=5&pageToken=a%20b%26c%3Dd%2F%C3%A9");
    // With no items even the question mark is left out.
    EXPECT_EQ(session->request(1).url, "https://firestore.test/v1/projects/p/x");
    // Reading the value back gives the original text, so the encoding loses nothing.
    EXPECT_EQ(tamrel::testing::queryValue(session->request(0).url, "pageToken"), "a b&c=d/é");
    EXPECT_EQ(tamrel::testing::urlPath(session->request(0).url), "/v1/projects/p/x");
    EXPECT_EQ(tamrel::testing::queryValue(session->request(1).url, "pageToken"), std::nullopt);
}

TEST_F(FirestoreClientTests, FailuresComeInOrderAddressTokenBodyExchange) {
    // An unusable base address fails before any token is asked for.
    for (const char* bad : {"", "not a url", "https://", "ftp://firestore.test/v1"}) {
        FirestoreRESTClient broken(session, tokens, bad);
        EXPECT_EQ(failureOf<FirestoreClientError>([&] { broken.listDatabases("p"); }),
                  FirestoreClientError::invalidURL())
            << bad;
    }
    // So does a path that would leave its resource.
    EXPECT_EQ(failureOf<FirestoreClientError>([&] { client.listCollectionIDs("p", "(default)", "users/.."); }),
              FirestoreClientError::invalidURL());
    // Five calls have failed by now, four for the base address and one for the path, and none of
    // them got as far as the token.
    EXPECT_EQ(tokens->callCount(), 0u);

    // A failing token provider ends the call before anything is sent, and its
    // error arrives unchanged.
    tokens->failWith(std::make_exception_ptr(AuthenticationError::missingRefreshToken()));
    // The provider's error keeps its own type and is not turned into a FirestoreClientError, so a
    // caller has to expect both.
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.listDatabases("p"); }),
              AuthenticationError::missingRefreshToken());
    tokens->failWith(std::make_exception_ptr(CancellationError()));
    // A cancellation from the provider also arrives as it is, and not as a transport failure.
    EXPECT_THROW(client.listDatabases("p"), CancellationError);
    EXPECT_EQ(session->requestCount(), 0u);

    // A body that cannot be written fails with the writer's error after the
    // token and before anything is sent.
    auto fresh = std::make_shared<ScriptedTokenProvider>();
    // Uses a provider of its own, because tokens is still set to fail and would end the call
    // before its body is made.
    TransportProbe writer(session, fresh, base);
    // JSON has no way to write NaN, and nlohmann's own dump() would put null in its place. The
    // client has to fail instead, or a null would be stored where a number was meant.
    nlohmann::json body = {{"value", std::numeric_limits<double>::quiet_NaN()}};
    // The body is passed as a function, so it can be made after the address and token have been
    // dealt with.
    EXPECT_THROW(writer.raw({"projects/p/databases", {}, "POST", [&body] { return body; }}), json::EncodingError);
    // One token was asked for, which puts the failure after the token; the count of requests puts
    // it before the exchange.
    EXPECT_EQ(fresh->callCount(), 1u);
    EXPECT_EQ(session->requestCount(), 0u);

    // A body is sent with its content type.
    session->reply(200, "{}");
    writer.raw({"projects/p/databases", {}, "POST", [] { return nlohmann::json{{"b", 1}, {"a", "x"}}; }});
    auto sent = session->request(0);
    // The keys come out as a, b although they were given as b, a: nlohmann::json keeps an object's
    // keys sorted, so the bytes sent do not depend on the order of insertion.
    EXPECT_EQ(sent.body, R"({"a":"x","b":1})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

TEST_F(FirestoreClientTests, EveryWriteChecksAddressAndTokenBeforeItsBody) {
    // A geo point off the globe cannot be written; every operation with a
    // body still fails with the address first, then the token, and only then
    // with the body.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The value can be built without complaint; it fails later, when it is written as JSON.
    const FieldMap fields{{"where", FirestoreValue::geoPoint(nan, 10)}};
    const FirestoreDocument document{"projects/p/databases/(default)/documents/users/a", fields, std::nullopt,
                                     std::nullopt};
    // A query carries values too, in its filters. Here the longitude is infinite, which JSON
    // cannot express either.
    const FirestoreQuery query("users",
                               {QueryFilter{Uuid::random(), "where", QueryOperator::equal,
                                            FirestoreValue::geoPoint(1, std::numeric_limits<double>::infinity())}},
                               {}, 10);
    // Each entry takes the client as its argument, so the same operation can be run against three
    // clients that fail at different stages. A new operation with a body belongs in this list.
    const std::vector<std::pair<const char*, std::function<void(const FirestoreRESTClient&)>>> writes = {
        {"create", [&](const FirestoreRESTClient& c) { c.createDocument("p", "(default)", "users", "a", fields); }},
        {"update",
         [&](const FirestoreRESTClient& c) {
             c.updateDocument("p", "(default)", "users/a", fields, std::optional<Instant>());
         }},
        {"batch",
         [&](const FirestoreRESTClient& c) {
             c.batchWrite("p", "(default)", {FirestoreBatchWrite::update(document)});
         }},
        {"query", [&](const FirestoreRESTClient& c) { c.runQuery("p", "(default)", query); }},
    };
    for (const auto& row : writes) {
        const char* name = row.first;
        const auto& write = row.second;
        auto fresh = std::make_shared<ScriptedTokenProvider>();
        // First stage: address, token and body would each fail or could be reached, and the
        // address must be the one reported. The provider is still untouched afterwards.
        FirestoreRESTClient broken(session, fresh, "not a url");
        EXPECT_EQ(failureOf<FirestoreClientError>([&] { write(broken); }), FirestoreClientError::invalidURL()) << name;
        EXPECT_EQ(fresh->callCount(), 0u) << name;

        fresh->failWith(std::make_exception_ptr(AuthenticationError::missingRefreshToken()));
        // Second stage: the address is good and the provider, now set to fail, has to be heard
        // before the body.
        FirestoreRESTClient unsigned_(session, fresh, base);
        EXPECT_EQ(failureOf<AuthenticationError>([&] { write(unsigned_); }), AuthenticationError::missingRefreshToken())
            << name;

        // Third stage: fresh would still fail, so a new provider is needed for the body's own
        // error to come out.
        FirestoreRESTClient working(session, std::make_shared<ScriptedTokenProvider>(), base);
        EXPECT_THROW(write(working), json::EncodingError) << name;
    }
    // Four operations against three clients make twelve calls, and not one of them sent anything.
    EXPECT_EQ(session->requestCount(), 0u);
}

TEST_F(FirestoreClientTests, ExchangeFailuresBecomeTransportOrCancellation) {
    session->fail(HTTPTransportError(HTTPTransportError::Code::timedOut, "Timeout was reached (curl error 28)"));
    auto error = listingFailure();
    // Built from the text alone, the expected error still equals a time-out that may have arrived
    // without a lost connection. Those are therefore the defaults of transport(): true, then
    // false. An error built without the flags counts as one whose request may have reached
    // Firestore.
    EXPECT_EQ(error, FirestoreClientError::transport("Timeout was reached (curl error 28)"));

    // Whether the request may have reached Firestore goes with the error: a
    // write that failed after its request went out may have been applied.
    // So does whether the connection closed on the way, as against a
    // request that timed out.
    struct Row {
        HTTPTransportError failure;
        // False where the connection was never set up: without a connection or a finished TLS
        // handshake no request can have gone out.
        bool mayHaveArrived;
        // A time-out may follow a request that went out just as a lost connection may, so this
        // flag is what keeps the two apart.
        bool connectionLost;
    } rows[] = {
        {HTTPTransportError(HTTPTransportError::Code::cannotConnect, "Couldn't connect (curl error 7)"), false, false},
        {HTTPTransportError(HTTPTransportError::Code::tls, "SSL peer certificate (curl error 60)"), false, false},
        {HTTPTransportError(HTTPTransportError::Code::connectionLost, "Empty reply (curl error 52)"), true, true},
        {HTTPTransportError(HTTPTransportError::Code::connectionLost, "Transferred a partial file (curl error 18)"),
         true, true},
        {HTTPTransportError(HTTPTransportError::Code::timedOut, "Timeout was reached (curl error 28)"), true, false},
    };
    for (const auto& row : rows) {
        session->fail(row.failure);
        const auto failure = listingFailure();
        // The expected error is built from all three parts, so a wrong flag fails here too; the
        // accessors below then show which one it was.
        EXPECT_EQ(failure, FirestoreClientError::transport(row.failure.what(), row.mayHaveArrived, row.connectionLost));
        EXPECT_EQ(failure.requestMayHaveArrived(), row.mayHaveArrived) << row.failure.what();
        EXPECT_EQ(failure.connectionWasLost(), row.connectionLost) << row.failure.what();
        // For a transport failure the answer follows mayHaveArrived alone: a time-out leaves a
        // write in doubt without the connection being lost.
        EXPECT_EQ(failure.leavesWriteOutcomeUnknown(), row.mayHaveArrived) << row.failure.what();
    }
    // Both flags count for equality, and without that the comparisons in the loop above would pass
    // whatever the flags were.
    EXPECT_NE(FirestoreClientError::transport("a", true), FirestoreClientError::transport("a", false));
    EXPECT_NE(FirestoreClientError::transport("a", true, true), FirestoreClientError::transport("a", true, false));
    // A success reply that does not read may stand for a write applied; a
    // refusal never does.
    EXPECT_TRUE(FirestoreClientError::decoding("cut").leavesWriteOutcomeUnknown());
    EXPECT_FALSE(FirestoreClientError::http(500, "boom").leavesWriteOutcomeUnknown());
    // These two already state what became of the write, so they do not raise the question again.
    EXPECT_FALSE(FirestoreClientError::writeOutcomeUnknown("users/a").leavesWriteOutcomeUnknown());
    EXPECT_FALSE(FirestoreClientError::writeNotApplied("users/a").leavesWriteOutcomeUnknown());

    // The three forms of cancellation, each thrown by the session, reach the caller as one type
    // and not as a transport error.
    session->fail(HTTPTransportError(HTTPTransportError::Code::cancelled, "aborted"));
    EXPECT_THROW(client.listDatabases("p"), CancellationError);
    session->fail(CancellationError());
    EXPECT_THROW(client.listDatabases("p"), CancellationError);
    session->fail(std::system_error(CancellationError::errorCode()));
    EXPECT_THROW(client.listDatabases("p"), CancellationError);

    // 0 is not an HTTP status. It gives invalidResponse and not http(0, ...), although the reply
    // has a body.
    session->reply(HTTPResponse{0, {}, "hello"});
    EXPECT_EQ(listingFailure(), FirestoreClientError::invalidResponse());
}

TEST_F(FirestoreClientTests, StatusRangeAndEmptyBodies) {
    // 199 and 300 lie just outside the range of success and 299 just inside it. The replies are
    // used in this order, one by each of the four calls below.
    session->reply(199, "").reply(300, "").reply(299, R"({"databases":[]})").reply(200, "");
    // The body is empty, so the reason phrase stands in for a message; 199 has no phrase of its
    // own and gets the name of its class.
    EXPECT_EQ(listingFailure(), FirestoreClientError::http(199, "Informational"));
    EXPECT_EQ(listingFailure(), FirestoreClientError::http(300, "Multiple Choices"));
    EXPECT_TRUE(client.listDatabases("p").empty());
    // A success status is not enough where a result is expected: an empty body does not read as a
    // list of databases.
    EXPECT_EQ(listingFailure().kind(), Kind::decoding);

    // A reply that carries nothing: an empty body or any well-formed JSON.
    session->reply(204, "").reply(200, "{}").reply(200, "[1, 2]").reply(200, "{oops");
    EXPECT_TRUE(probe.empty({"projects/p/x", {}, "DELETE"}));
    EXPECT_TRUE(probe.empty({"projects/p/x", {}, "DELETE"}));
    EXPECT_TRUE(probe.empty({"projects/p/x", {}, "DELETE"}));
    // The reply is parsed even though its content is not used, so "{oops" fails although the
    // status is 200.
    EXPECT_EQ(failureOf<FirestoreClientError>([&] {
                  probe.empty({"projects/p/x", {}, "DELETE"});
              }).kind(),
              Kind::decoding);
}

TEST_F(FirestoreClientTests, TechnicalDetailsNeverHoldTheToken) {
    // The token appears twice, once after "Bearer" and once bare, and both have to go.
    session->fail(HTTPTransportError(HTTPTransportError::Code::other,
                                     "failed sending 'Authorization: Bearer tok-1' to host; token tok-1"));
    session->reply(200, R"({"databases":[{"tok-1":"x"}]})");
    // Here the token is inside a string where a list is expected, so an error that quoted the
    // offending value would show it.
    session->reply(200, R"({"databases":"tok-1 {\"access_token\":\"tok-1\"}"})");
    session->reply(200, R"({"access_token":"tok-1","token_type":"Bearer")");
    // One round for each of the four outcomes queued above: a failed exchange, a key, a value of
    // the wrong type, and a reply cut short.
    for (int i = 0; i < 4; ++i) {
        auto error = listingFailure();
        EXPECT_TRUE(error.kind() == Kind::transport || error.kind() == Kind::decoding) << error.message();
        // Checks the technical text as well as the sentence, since message() is where a quoted
        // reply would end up.
        EXPECT_EQ(error.message().find("tok-1"), std::string::npos) << error.message();
        EXPECT_EQ(std::string(error.what()).find("tok-1"), std::string::npos);
    }
}

// --- Error mapping -----------------------------------------------------------------------

namespace {

// Builds an error reply. The message goes through dump(), which escapes quotes, line breaks and
// NUL; details is pasted in as it stands, so it must be valid JSON, normally an array. Left empty,
// the field is absent altogether.
std::string errorBody(const std::string& message, const std::string& details = "") {
    std::string body = R"({"error":{"code":0,"status":"X","message":)" + nlohmann::json(message).dump();
    if (!details.empty()) body += R"(,"details":)" + details;
    return body + "}}";
}

// Builds one entry for the details array. The reason is not escaped and has to be a plain word;
// metadata must be a JSON object in text form, and is left out when empty.
std::string errorInfo(const std::string& reason, const std::string& metadata = "") {
    std::string detail =
        R"({"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":")" + reason + R"(","domain":"googleapis.com")";
    if (!metadata.empty()) detail += R"(,"metadata":)" + metadata;
    return detail + "}";
}

}  // namespace

TEST_F(FirestoreClientTests, ErrorRepliesMapToTheMostTellingCase) {
    // The message holds a link of its own, and the error is expected to keep the whole text, link
    // included.
    const std::string notUsed =
        "Cloud Firestore API has not been used in project p before or it is disabled. Enable it by visiting "
        "https://console.developers.google.com/apis/api/firestore.googleapis.com/overview?project=p then retry.";
    const std::string service = R"({"service":"firestore.googleapis.com","consumer":"projects/p"})";
    const std::string missingDatabase =
        "The database (default) does not exist for project p Please visit "
        "https://console.cloud.google.com/datastore/setup?project=p to add a Cloud Datastore or Cloud Firestore "
        "database.";
    // The expected link ends with its last letter: the full stop or bracket that follows it in a
    // message is not part of it.
    const std::string indexLink =
        "https://console.firebase.google.com/v1/r/project/p/firestore/indexes?create_composite=ClBwcm9q";
    // Made by count, since a string built from the literal "\0" would be empty.
    const std::string nul(1, '\0');

    // For a 403 the error info is matched exactly: "service_disabled" in small letters or a type
    // ending in "errorinfo" does not count. An entry without the type is passed over, and then the
    // first error info decides, so OTHER before SERVICE_DISABLED gives permissionDenied. The
    // message can settle it as well: "has not been used" wins over the reason ACCESS_DENIED, while
    // the service name is still taken from that entry's metadata.
    struct Row {
        // The status is weighed before the text: a 401 stays unauthorized even when its message
        // speaks of an unused API or a missing database, and words about an index count for 400
        // and 412.
        int status;
        // A body that is not JSON, an "error" that is a string, or a message that is a number does
        // not fail as a decoding error; the status still decides and its reason phrase stands in.
        // NUL characters are dropped before the message is judged, so one made of a NUL alone
        // counts as empty.
        std::string body;
        FirestoreClientError expected;
    } rows[] = {
        // 403: a disabled API, by its error info or by its message.
        {403, errorBody("Firestore off.", "[" + errorInfo("SERVICE_DISABLED", service) + "]"),
         FirestoreClientError::serviceDisabled("firestore.googleapis.com", "Firestore off.")},
        {403, errorBody(notUsed), FirestoreClientError::serviceDisabled(std::nullopt, notUsed)},
        {403, errorBody("CLOUD FIRESTORE API HAS NOT BEEN USED IN PROJECT P"),
         FirestoreClientError::serviceDisabled(std::nullopt, "CLOUD FIRESTORE API HAS NOT BEEN USED IN PROJECT P")},
        {403, errorBody("The Firestore api is DISABLED for this project."),
         FirestoreClientError::serviceDisabled(std::nullopt, "The Firestore api is DISABLED for this project.")},
        {403, errorBody(notUsed, "[" + errorInfo("ACCESS_DENIED", service) + "]"),
         FirestoreClientError::serviceDisabled("firestore.googleapis.com", notUsed)},
        {403, errorBody("Nope.", R"([{"reason":"SERVICE_DISABLED"},)" + errorInfo("SERVICE_DISABLED") + "]"),
         FirestoreClientError::serviceDisabled(std::nullopt, "Nope.")},
        {403, errorBody("Nope.", "[" + errorInfo("OTHER") + "," + errorInfo("SERVICE_DISABLED") + "]"),
         FirestoreClientError::permissionDenied("Nope.")},
        {403, errorBody("Nope.", "[" + errorInfo("service_disabled") + "]"),
         FirestoreClientError::permissionDenied("Nope.")},
        {403,
         errorBody("Nope.", R"([{"@type":"type.googleapis.com/google.rpc.errorinfo","reason":"SERVICE_DISABLED"}])"),
         FirestoreClientError::permissionDenied("Nope.")},
        // Details that do not read leave the message and no error info.
        {403, errorBody("Nope.", "[" + errorInfo("SERVICE_DISABLED", R"({"service":5})") + "]"),
         FirestoreClientError::permissionDenied("Nope.")},
        {403, errorBody("Missing or insufficient permissions."),
         FirestoreClientError::permissionDenied("Missing or insufficient permissions.")},
        {403, "", FirestoreClientError::permissionDenied("Forbidden")},
        // 401, whatever the body says.
        {401, errorBody("has not been used; database not found"), FirestoreClientError::unauthorized()},
        {401, "<html>", FirestoreClientError::unauthorized()},
        // 404: only a message about a database that names no document.
        {404, errorBody(missingDatabase), FirestoreClientError::databaseNotFound(missingDatabase)},
        {404, errorBody("DATABASE NOT FOUND"), FirestoreClientError::databaseNotFound("DATABASE NOT FOUND")},
        {404, errorBody(R"(Document "projects/p/databases/(default)/documents/users/x" not found.)"),
         FirestoreClientError::http(404, R"(Document "projects/p/databases/(default)/documents/users/x" not found.)")},
        {404, errorBody("No document to update: projects/p/databases/(default)/documents/users/x does not exist"),
         FirestoreClientError::http(
             404, "No document to update: projects/p/databases/(default)/documents/users/x does not exist")},
        {404, errorBody("Not found."), FirestoreClientError::http(404, "Not found.")},
        {404, "", FirestoreClientError::http(404, "Not Found")},
        // 400 and 412: an index, with the console link when there is one.
        {400, errorBody("The query requires an index. You can create it here: " + indexLink + "."),
         FirestoreClientError::missingIndex("The query requires an index. You can create it here: " + indexLink + ".",
                                            indexLink)},
        {400, errorBody("Needs an index (" + indexLink + ")"),
         FirestoreClientError::missingIndex("Needs an index (" + indexLink + ")", indexLink)},
        {400, errorBody("Needs an index:\n<https://Console.Cloud.Google.com/firestore/indexes?x=1>;"),
         FirestoreClientError::missingIndex(
             "Needs an index:\n<https://Console.Cloud.Google.com/firestore/indexes?x=1>;",
             "https://Console.Cloud.Google.com/firestore/indexes?x=1")},
        {400, errorBody("index\u00A0" + indexLink),
         FirestoreClientError::missingIndex("index\u00A0" + indexLink, indexLink)},
        {400, errorBody("index http://console.firebase.google.com/x"),
         FirestoreClientError::missingIndex("index http://console.firebase.google.com/x", std::nullopt)},
        {400, errorBody("index https://console.firebase.google.com.evil.example/x https://evil.example/y"),
         FirestoreClientError::missingIndex(
             "index https://console.firebase.google.com.evil.example/x https://evil.example/y", std::nullopt)},
        {400, errorBody("index https://console.firebase.google.com@evil.example/x"),
         FirestoreClientError::missingIndex("index https://console.firebase.google.com@evil.example/x", std::nullopt)},
        {412, errorBody("FAILED_PRECONDITION: The query requires an INDEX."),
         FirestoreClientError::missingIndex("FAILED_PRECONDITION: The query requires an INDEX.", std::nullopt)},
        {400, errorBody("Invalid argument."), FirestoreClientError::http(400, "Invalid argument.")},
        {412, "", FirestoreClientError::http(412, "Precondition Failed")},
        // Everything else.
        {429, errorBody("Quota exceeded."), FirestoreClientError::http(429, "Quota exceeded.")},
        {500, "<html>oops</html>", FirestoreClientError::http(500, "Internal Server Error")},
        // A message with nothing to read gives way to the reason phrase; NUL
        // characters, which would end the sentence early, are dropped.
        {503, errorBody(""), FirestoreClientError::http(503, "Service Unavailable")},
        {503, errorBody(" \n\t"), FirestoreClientError::http(503, "Service Unavailable")},
        {503, errorBody(nul), FirestoreClientError::http(503, "Service Unavailable")},
        {403, errorBody(nul + "Cloud Firestore API has not been used in project p."),
         FirestoreClientError::serviceDisabled(std::nullopt, "Cloud Firestore API has not been used in project p.")},
        {403, errorBody(""), FirestoreClientError::permissionDenied("Forbidden")},
        {429, errorBody("Quota" + nul + " exceeded."), FirestoreClientError::http(429, "Quota exceeded.")},
        {502, R"({"error":"bad gateway"})", FirestoreClientError::http(502, "Bad Gateway")},
        {409, R"({"error":{"message":7}})", FirestoreClientError::http(409, "Conflict")},
    };
    for (const auto& row : rows) {
        session->reply(row.status, row.body);
        auto error = listingFailure();
        EXPECT_EQ(error, row.expected) << row.status << " " << row.body << "\n got case "
                                       << static_cast<int>(error.kind()) << ": " << error.message();
        // Equality weighs case and payload; this checks the sentence made from them as well, which
        // would end early at a NUL.
        EXPECT_STREQ(error.what(), row.expected.what());
    }
}

TEST_F(FirestoreClientTests, ErrorMessagesMatchWhateverTheUsersLocale) {
    // Under Turkish rules "I" lowers to a dotless i, so these would no longer
    // match if the server's text were folded by the user's locale.
    presentation::setSettings({"tr_TR", "UTC"});
    // DISABLED, EXIST and INDEX each contain the letter in question, one for each of the three
    // cases told by the message's wording.
    struct Row {
        int status;
        std::string message;
        FirestoreClientError expected;
    } rows[] = {
        {403, "THE FIRESTORE API IS DISABLED.", FirestoreClientError::serviceDisabled(std::nullopt, "THE FIRESTORE API IS DISABLED.")},
        {404, "DATABASE (DEFAULT) DOES NOT EXIST", FirestoreClientError::databaseNotFound("DATABASE (DEFAULT) DOES NOT EXIST")},
        {400, "THE QUERY REQUIRES AN INDEX.", FirestoreClientError::missingIndex("THE QUERY REQUIRES AN INDEX.", std::nullopt)},
    };
    for (const auto& row : rows) {
        session->reply(row.status, errorBody(row.message));
        EXPECT_EQ(listingFailure(), row.expected) << row.message;
    }
    // Puts the settings back for the tests that follow in the same process.
    presentation::setSettings({"en_US", "UTC"});
}

// --- Databases and collections -------------------------------------------------------------

TEST_F(FirestoreClientTests, ListDatabasesKeepsServerOrderAndLastSegments) {
    // The name is the last segment that is not empty, so "trailing/" gives "trailing". "///" has
    // no such segment and is kept whole. "orders" appears twice and stays twice, as nothing is
    // merged or sorted here.
    session->reply(200, R"j({"databases":[{"name":"projects/p/databases/(default)","uid":"1"},
                                         {"name":"projects/p/databases/orders"},{"name":"plain"},
                                         {"name":"projects/p/databases/trailing/"},{"name":"///"},
                                         {"name":"projects/p/databases/orders"}],"nextPageToken":"ignored"})j");
    EXPECT_EQ(client.listDatabases("p"),
              (std::vector<std::string>{"(default)", "orders", "plain", "trailing", "///", "orders"}));
    // The reply offers a next page, and the listing does not go after it.
    EXPECT_EQ(session->requestCount(), 1u);

    // A reply without the field reads as an empty list, unlike an empty body, which is a decoding
    // error.
    session->reply(200, "{}");
    EXPECT_TRUE(client.listDatabases("p").empty());

    // One entry without a name fails the whole listing, although the entry before it reads well.
    session->reply(200, R"({"databases":[{"name":"projects/p/databases/a"},{"uid":"2"}]})");
    auto error = listingFailure();
    EXPECT_EQ(error.kind(), Kind::decoding);
    EXPECT_NE(error.message().find("name"), std::string::npos) << error.message();
}

TEST_F(FirestoreClientTests, CollectionListingPagesMergesAndSorts) {
    session->reply(200, R"({"collectionIds":["b","a"],"nextPageToken":"t1"})")
        .reply(200, R"({"collectionIds":["a","c","Zeta","alpha","é"]})");
    // "a" is on both pages and is kept once. The order is by bytes, not by language: capitals come
    // before small letters, so "Zeta" precedes "a", and é, which starts with byte C3, comes last.
    EXPECT_EQ(client.listRootCollections("p", "(default)"),
              (std::vector<std::string>{"Zeta", "a", "alpha", "b", "c", "é"}));

    // ASSERT, because the loop below reads both requests by index.
    ASSERT_EQ(session->requestCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto request = session->request(i);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, std::string(root) + ":listCollectionIds");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // A token is asked for again with each page, so a long listing does not run on one token
        // that may expire on the way.
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-" + std::to_string(i + 1));
    }
    // The first page is asked for without a pageToken; the second repeats the page size beside the
    // token it was given.
    EXPECT_EQ(session->request(0).body, R"({"pageSize":1000})");
    EXPECT_EQ(session->request(1).body, R"({"pageSize":1000,"pageToken":"t1"})");
    EXPECT_EQ(tokens->callCount(), 2u);
}

TEST_F(FirestoreClientTests, CollectionListingBelowADocument) {
    // An empty nextPageToken ends the listing just as a missing one does. The second reply has no
    // collectionIds and gives an empty list.
    session->reply(200, R"({"collectionIds":["posts"],"nextPageToken":""})").reply(200, "{}");
    EXPECT_EQ(client.listCollectionIDs("p", "(default)", "/users//a b/"), std::vector<std::string>{"posts"});
    EXPECT_EQ(client.listCollectionIDs("p", "(default)", "users/a b"), std::vector<std::string>{});
    EXPECT_EQ(session->requestCount(), 2u);
    EXPECT_EQ(session->request(0).url, std::string(root) + "/users/a%20b:listCollectionIds");
    // Spare slashes in the document path make no difference to the address.
    EXPECT_EQ(session->request(1).url, session->request(0).url);
}

TEST_F(FirestoreClientTests, RepeatedPageTokenEndsTheListingAfterExactlyThatPage) {
    // The tokens run t1, t2, t1. The repeat is not next to its first use, so comparing with the
    // previous token would miss it, and the listing would go round for ever.
    session->reply(200, R"({"collectionIds":["a"],"nextPageToken":"t1"})")
        .reply(200, R"({"collectionIds":["b"],"nextPageToken":"t2"})")
        .reply(200, R"({"collectionIds":["c"],"nextPageToken":"t1"})");
    // Answers a request beyond the third, so that a listing that went on would show up in the
    // count below.
    session->setFallback([](const HTTPRequest&, std::stop_token) {
        return tamrel::testing::jsonReply(200, R"({"collectionIds":["z"],"nextPageToken":"t9"})");
    });
    // The names already gathered from three pages are dropped and the caller gets the error alone.
    EXPECT_EQ(failureOf<FirestoreClientError>([&] { client.listRootCollections("p", "(default)"); }),
              FirestoreClientError::decoding("Firestore repeated a collection page token."));
    EXPECT_EQ(session->requestCount(), 3u);
}

TEST_F(FirestoreClientTests, CollectionListingFailsWholeAndStopsWhenCancelled) {
    session->reply(200, R"({"collectionIds":["a"],"nextPageToken":"t1"})")
        .reply(503, R"({"error":{"message":"Try later."}})");
    // The first page was read, but its names are not handed out: a partial list would look like a
    // complete one.
    EXPECT_EQ(failureOf<FirestoreClientError>([&] { client.listRootCollections("p", "(default)"); }),
              FirestoreClientError::http(503, "Try later."));

    std::stop_source source;
    // The stop comes during the exchange and the page still arrives whole with a next token, so it
    // is up to the listing to notice the stop before handing anything out or asking for more.
    session->handle([&](const HTTPRequest&, std::stop_token) {
        source.request_stop();  // the caller gives up while the first page is on its way
        return tamrel::testing::jsonReply(200, R"({"collectionIds":["a"],"nextPageToken":"t1"})");
    });
    EXPECT_THROW(client.listRootCollections("p", "(default)", source.get_token()), CancellationError);
    // Two requests from the failed listing and one from this, so t1 was not followed.
    EXPECT_EQ(session->requestCount(), 3u);

    // Cancelled before it starts: no token, no request.
    auto before = tokens->callCount();
    // The same source is still stopped, so this call starts out cancelled.
    EXPECT_THROW(client.listRootCollections("p", "(default)", source.get_token()), CancellationError);
    EXPECT_EQ(tokens->callCount(), before);
    EXPECT_EQ(session->requestCount(), 3u);
}

// --- Over the real session ------------------------------------------------------------------

TEST(FirestoreRESTClientOverCurlTests, RequestsReachTheServerEncodedOnceAndFailuresKeepTheirKinds) {
    using namespace std::chrono_literals;
    struct Seen {
        std::string method, target, body, authorization, contentType, userAgent;
    };
    // The server runs its handlers on threads of its own, so adding to seen needs a lock.
    std::mutex mutex;
    std::vector<Seen> seen;
    // Holds the stalled handlers until it is opened. The handler and the stop hook keep shared
    // ownership of it, so it outlives whichever finishes first.
    auto gate = std::make_shared<tamrel::testing::Gate>();
    // Counts the requests that have reached the stalling handler, one permit for each.
    auto arrivals = std::make_shared<std::counting_semaphore<>>(0);
    tamrel::testing::LocalHTTPServer server([&](httplib::Server& s) {
        s.Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                seen.push_back({request.method, request.target, request.body, request.get_header_value("Authorization"),
                                request.get_header_value("Content-Type"), request.get_header_value("User-Agent")});
            }
            // The names are out of order on purpose of the check below, which expects them sorted.
            response.set_content(R"({"collectionIds":["posts","likes"]})", "application/json");
        });
        // A project named "stall" gives a path that matches this pattern, which is how a test
        // picks the handler that does not answer.
        s.Get(".*/stall/.*", [gate, arrivals](const httplib::Request&, httplib::Response& response) {
            arrivals->release();
            gate->wait();
            response.set_content("{}", "application/json");
        });
    });
    // Runs before the server stops. A handler still waiting at the gate would otherwise keep its
    // thread from finishing, and the stop would wait for it.
    server.beforeStop([gate] { gate->open(); });

    // Short limits let the stalled request run out within seconds.
    auto session =
        std::make_shared<CurlHTTPSession>(CurlHTTPSession::Options{.requestTimeout = 1s, .resourceTimeout = 5s});
    FirestoreRESTClient client(session, std::make_shared<FixedAccessTokenProvider>("tok"), server.url("/v1"));
    EXPECT_EQ(client.listCollectionIDs("p", "(default)", "/users//a b%#?é/"),
              (std::vector<std::string>{"likes", "posts"}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    // Looks at the target as it came over the wire. The decoded path would hide whether the text
    // had been encoded once or twice.
    EXPECT_EQ(seen[0].target,
              "/v1/projects/p/databases/(default)/documents/users/a%20b%25%23%3F%C3%A9:listCollectionIds");
    EXPECT_EQ(seen[0].body, R"({"pageSize":1000})");
    EXPECT_EQ(seen[0].authorization, "Bearer tok");
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[0].userAgent, "Tamrel/1.0 Linux");

    // A stalled server is a transport failure; a caller who gives up gets the
    // cancellation error.
    std::vector<std::string> ignored;
    auto stalled = failureOf<FirestoreClientError>([&] { ignored = client.listDatabases("stall"); });
    EXPECT_EQ(stalled.kind(), Kind::transport);
    // 28 is curl's code for a time-out, which shows that the limit ended the request and not a
    // refused connection.
    EXPECT_NE(stalled.message().find("curl error 28"), std::string::npos) << stalled.message();

    // Takes the permit left by the request that timed out. Were it still there, the thread below
    // would get it at once and stop the second call before that had reached the server.
    EXPECT_TRUE(arrivals->try_acquire_for(5s));

    std::stop_source source;
    std::thread stopper([&] {
        // Waits until the second request is at the handler, so the stop falls in the middle of a
        // transfer. The limit keeps the thread from waiting for ever if the request does not
        // arrive.
        arrivals->try_acquire_for(5s);
        source.request_stop();
    });
    // The stop has to win over the time limit, or the call would end as a transport error like the
    // one before.
    EXPECT_THROW(client.listDatabases("stall", source.get_token()), CancellationError);
    // The thread uses source by reference and must be done before it goes; destroying a
    // std::thread that was not joined would also end the program.
    stopper.join();
}
