/*
 * Runs the project listing client against a scripted HTTP session and token provider, so no
 * request leaves the process. A test queues replies, calls listProjects and then checks the
 * projects returned, the error thrown or the requests recorded. Replies are used up in the order
 * they were queued and request indexes keep counting through a test, so its steps can't be
 * reordered freely. The helpers at the top build reply bodies and reduce results to plain ids.
 */
#include "Failures.h"
#include "FakeHTTPSession.h"
#include "Cloud/GoogleCloudClient.h"
#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tamrel;
using tamrel::testing::failureOf;
using tamrel::testing::ScriptedTokenProvider;
using Kind = FirestoreClientError::Case;

namespace {

constexpr const char* projectsURL = "https://crm.test/v1/projects";

// The number is derived from the id, so project("a", "A") carries "1a". It stays a JSON string
// because decoding refuses a numeric projectNumber.
std::string project(const std::string& id, const std::string& name, const std::string& state = "ACTIVE") {
    return nlohmann::json{{"projectId", id}, {"projectNumber", "1" + id}, {"name", name}, {"lifecycleState", state}}
        .dump();
}

// The projects are already serialized and are joined as raw text, while the token goes through
// nlohmann::json to be quoted and escaped. No token leaves the key out; an empty token writes the
// key with "".
std::string page(const std::vector<std::string>& projects, const std::optional<std::string>& next = std::nullopt) {
    std::string body = R"({"projects":[)";
    for (std::size_t i = 0; i < projects.size(); ++i) body += (i ? "," : "") + projects[i];
    body += "]";
    if (next) body += R"(,"nextPageToken":)" + nlohmann::json(*next).dump();
    return body + "}";
}

// Keeps the listing's order, so one comparison checks both which projects came back and how they
// were sorted.
std::vector<std::string> ids(const std::vector<GoogleCloudProject>& projects) {
    std::vector<std::string> result;
    for (const auto& p : projects) result.push_back(p.projectID);
    return result;
}

// FakeNetwork is a base rather than a member because bases are constructed first: session and
// tokens must exist before the client member is built from them.
class GoogleCloudClientTests : public ::testing::Test, protected tamrel::testing::FakeNetwork {
protected:
    GoogleCloudRESTClient client{session, tokens, projectsURL};

    // Replies have to be queued before this is called, one for each page the listing is expected
    // to reach.
    FirestoreClientError listingFailure() {
        return failureOf<FirestoreClientError>([&] { client.listProjects(); });
    }
};

}  // namespace

TEST(GoogleCloudProjectTests, JSONFormAndEquality) {
    GoogleCloudProject demo{"demo-1", "123", "Demo", "ACTIVE"};
    EXPECT_EQ(json::serialize(demo.toJSON()),
              R"({"lifecycleState":"ACTIVE","name":"Demo","projectId":"demo-1","projectNumber":"123"})");
    auto decode = [](const std::string& text) {
        return json::decode(text, [](const json::Node& node) { return GoogleCloudProject::fromJSON(node); });
    };
    EXPECT_EQ(decode(json::serialize(demo.toJSON())), demo);
    // Keys the type doesn't know, here labels and parent, are ignored.
    EXPECT_EQ(decode(R"({"projectId":"demo-1","projectNumber":"123","name":"Demo","lifecycleState":"ACTIVE",
                         "labels":{"a":"b"},"parent":{"type":"folder"}})"),
              demo);
    EXPECT_EQ(demo.id(), "demo-1");

    // A missing projectNumber is an error, not an empty default.
    EXPECT_EQ(failureOf<json::DecodingError>([&] {
                  decode(R"({"projectId":"demo-1","name":"Demo","lifecycleState":"ACTIVE"})");
              }).kind(),
              json::DecodingErrorKind::keyNotFound);
    // A numeric projectNumber isn't converted to text.
    EXPECT_EQ(failureOf<json::DecodingError>([&] {
                  decode(R"({"projectId":"demo-1","projectNumber":123,"name":"Demo","lifecycleState":"ACTIVE"})");
              }).kind(),
              json::DecodingErrorKind::typeMismatch);

    // Each value differs from demo in a single field, so an equality that skipped a field would be
    // caught. "demo" against "Demo" also pins that names compare by case.
    for (auto changed :
         {GoogleCloudProject{"demo-2", "123", "Demo", "ACTIVE"}, GoogleCloudProject{"demo-1", "124", "Demo", "ACTIVE"},
          GoogleCloudProject{"demo-1", "123", "demo", "ACTIVE"},
          GoogleCloudProject{"demo-1", "123", "Demo", "DELETE_REQUESTED"}}) {
        EXPECT_NE(changed, demo);
    }
}

TEST_F(GoogleCloudClientTests, PagesAreRequestedWithFilterSizeAndToken) {
    // The token on the first page causes the second request; the second page has none, which ends
    // the listing.
    session->reply(200, page({project("a", "A")}, "next page/1")).reply(200, page({project("b", "B")}));
    EXPECT_EQ(ids(client.listProjects()), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(session->requestCount(), 2u);
    auto first = session->request(0);
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.url, "https://crm.test/v1/projects?filter=lifecycleState%3AACTIVE&pageSize=500");
    EXPECT_EQ(first.headers, (HTTPHeaders{{"Authorization", "Bearer tok-1"}, {"Accept", "application/json"}}));
    EXPECT_EQ(first.body, std::nullopt);
    EXPECT_EQ(first.timeout, std::chrono::seconds(30));
    auto second = session->request(1);
    // The token is escaped as a query value: the space of "next page/1" becomes %20 and the slash
    // %2F. Decoding it below must give back the original.
    EXPECT_EQ(second.url,
              "https://crm.test/v1/projects?filter=lifecycleState%3AACTIVE&pageSize=500&pageToken=next%20page%2F1");
    EXPECT_EQ(tamrel::testing::queryValue(second.url, "pageToken"), "next page/1");
    EXPECT_EQ(tamrel::testing::queryValue(second.url, "filter"), "lifecycleState:ACTIVE");
    EXPECT_EQ(tamrel::testing::urlPath(second.url), "/v1/projects");
    // The provider is asked again for the second page, so the token isn't held for the whole
    // listing.
    EXPECT_EQ(second.header("Authorization"), "Bearer tok-2");

    // A query the address carried is replaced.
    GoogleCloudRESTClient withQuery(session, tokens, "https://crm.test/v1/projects?pageSize=3&filter=x");
    // A body without a projects key counts as an empty last page.
    session->reply(200, "{}");
    EXPECT_TRUE(withQuery.listProjects().empty());
    EXPECT_EQ(session->request(2).url, first.url);
}

TEST_F(GoogleCloudClientTests, OnlyActiveProjectsInFileBrowserOrderOfTheirNames) {
    // Names are spread over both pages so that sorting page by page would fail. The client filters
    // states itself, whatever the query asked for: "gone" is dropped, and so is "odd", because
    // "active" isn't exactly "ACTIVE". The empty token on the second page ends the listing like a
    // missing one.
    session
        ->reply(200, page({project("b", "beta"), project("n10", "item 10"),
                           project("gone", "Aardvark", "DELETE_REQUESTED"), project("dup1", "Same")},
                          "t1"))
        .reply(200, page({project("a", "Alpha"), project("n9", "item 9"), project("empty", ""),
                          project("odd", "Zed", "active"), project("dup2", "Same")},
                         ""));
    // An empty name sorts first, "beta" comes before "Same" although plain byte order would put
    // capitals first, and "item 9" precedes "item 10" because digits compare as numbers. The two
    // projects named "Same" come out in arrival order.
    EXPECT_EQ(ids(client.listProjects()), (std::vector<std::string>{"empty", "a", "b", "n9", "n10", "dup1", "dup2"}));

    session->reply(200, "{}");
    EXPECT_TRUE(client.listProjects().empty());
}

TEST_F(GoogleCloudClientTests, RepeatedPageTokenEndsTheListingAfterExactlyThatPage) {
    // The tokens run t1, t2, t1. The repeat isn't next to its first use, so comparing with only
    // the previous token would miss it and the listing could loop.
    session->reply(200, page({project("a", "A")}, "t1"))
        .reply(200, page({project("b", "B")}, "t2"))
        .reply(200, page({project("c", "C")}, "t1"));
    // Would answer a fourth request with a valid page, so a client that went on shows up in the
    // request count.
    session->setFallback([](const HTTPRequest&, std::stop_token) {
        return tamrel::testing::jsonReply(200, page({project("z", "Z")}, "t9"));
    });
    EXPECT_EQ(listingFailure(), FirestoreClientError::decoding("Google Cloud repeated a project page token."));
    EXPECT_EQ(session->requestCount(), 3u);
}

TEST_F(GoogleCloudClientTests, StatusesMapToTheirCases) {
    struct Row {
        int status;
        std::string body;
        FirestoreClientError expected;
    } rows[] = {
        {401, R"({"error":{"message":"Request had invalid authentication credentials."}})",
         FirestoreClientError::unauthorized()},
        {403, R"({"error":{"code":403,"message":"The caller does not have permission"}})",
         FirestoreClientError::permissionDenied("The caller does not have permission")},
        {403, "", FirestoreClientError::permissionDenied("Forbidden")},
        {403, R"({"error":{"message":" "}})", FirestoreClientError::permissionDenied("Forbidden")},
        {403, R"({"error":{"message":"\u0000No\u0000 access"}})", FirestoreClientError::permissionDenied("No access")},
        {403, R"({"error":{"message":"Cloud Resource Manager API has not been used in project 1"}})",
         FirestoreClientError::permissionDenied("Cloud Resource Manager API has not been used in project 1")},
        {404, R"({"error":{"message":"The database (default) does not exist"}})",
         FirestoreClientError::http(404, "The database (default) does not exist")},
        {500, "not json", FirestoreClientError::http(500, "Internal Server Error")},
        {429, R"({"error":{"status":"RESOURCE_EXHAUSTED"}})", FirestoreClientError::http(429, "Too Many Requests")},
        {302, "", FirestoreClientError::http(302, "Found")},
    };
    for (const auto& row : rows) {
        session->reply(row.status, row.body);
        EXPECT_EQ(listingFailure(), row.expected) << row.status << " " << row.body;
    }
    // Status 0 is no HTTP status, so the reply is refused even though its body is readable JSON.
    session->reply(HTTPResponse{0, {}, "{}"});
    EXPECT_EQ(listingFailure(), FirestoreClientError::invalidResponse());
}

TEST_F(GoogleCloudClientTests, OneBadProjectOrPageFailsTheWholeListing) {
    // The second page's project lacks lifecycleState. The good project of the first page must not
    // be returned as a partial result.
    session->reply(200, page({project("a", "A")}, "t1"))
        .reply(200, R"({"projects":[{"projectId":"b","projectNumber":"2","name":"B"}]})");
    auto error = listingFailure();
    EXPECT_EQ(error.kind(), Kind::decoding);
    EXPECT_NE(error.message().find("lifecycleState"), std::string::npos) << error.message();

    session->reply(200, page({project("a", "A")}, "t1")).reply(503, "");
    EXPECT_EQ(listingFailure(), FirestoreClientError::http(503, "Service Unavailable"));
    // Valid JSON, but an array where an object is needed.
    session->reply(200, "[]");
    EXPECT_EQ(listingFailure().kind(), Kind::decoding);
}

TEST_F(GoogleCloudClientTests, FailuresComeInOrderAndCancellationIsSilent) {
    // The address is tested before a token is requested, which the call count of zero shows.
    GoogleCloudRESTClient broken(session, tokens, "::not a url::");
    EXPECT_EQ(failureOf<FirestoreClientError>([&] { broken.listProjects(); }), FirestoreClientError::invalidURL());
    EXPECT_EQ(tokens->callCount(), 0u);

    // A token failure keeps its own type instead of being wrapped in a FirestoreClientError, and
    // nothing is sent.
    tokens->failWith(std::make_exception_ptr(AuthenticationError::invalidCredential()));
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.listProjects(); }), AuthenticationError::invalidCredential());
    EXPECT_EQ(session->requestCount(), 0u);

    // The shared provider now fails, so a second one supplies a known token to search for in the
    // error text.
    auto fresh = std::make_shared<ScriptedTokenProvider>(std::vector<std::string>{"secret-token"});
    GoogleCloudRESTClient working(session, fresh, projectsURL);
    // The transport's own text quotes the bearer token, which must not reach the error message.
    session->fail(HTTPTransportError(HTTPTransportError::Code::cannotConnect, "refused; Bearer secret-token"));
    auto transport = failureOf<FirestoreClientError>([&] { working.listProjects(); });
    EXPECT_EQ(transport.kind(), Kind::transport);
    EXPECT_EQ(transport.message().find("secret-token"), std::string::npos) << transport.message();

    session->fail(HTTPTransportError(HTTPTransportError::Code::cancelled, "aborted"));
    EXPECT_THROW(working.listProjects(), CancellationError);

    std::stop_source source;
    // The stop arrives while a good first page is being answered. That page names a next one, so
    // without a check after the reply a second request would follow.
    session->handle([&](const HTTPRequest&, std::stop_token) {
        source.request_stop();
        return tamrel::testing::jsonReply(200, page({project("a", "A")}, "t1"));
    });
    auto before = session->requestCount();
    EXPECT_THROW(working.listProjects(source.get_token()), CancellationError);
    EXPECT_EQ(session->requestCount(), before + 1);
}
