// Replies of the Firestore REST API, read by the real client over a scripted
// session: database and collection listings, pages of documents, single
// documents, runQuery streams, write replies, batchWrite statuses, and the
// error bodies of every failed status.
//
// Input: one byte chooses the operation, one the status of the first reply;
// the rest is the reply bodies, separated by "\n--\n" (later replies carry
// 200; once they are used up the session answers "{}").
//
// Properties: a reply either decodes or fails with FirestoreClientError, never
// as a transport failure (the session never fails to deliver); a failed
// status ends in the error mapping's cases and keeps its status; every
// document read writes back to a REST text that reads again as the same
// document.

#include "FuzzSupport.h"

#include "Cloud/FirestoreClient.h"
#include "Values/JSON.h"
#include "Values/JSONReading.h"
#include "Values/Models.h"
#include "Values/Query.h"

#include <nlohmann/json.hpp>

#include <memory>

using namespace tamrel;

namespace {

// The document's REST text, which an update would send back.
std::string restText(const FirestoreDocument& document) {
    try {
        return json::serialize(document.toJSON());
    } catch (const std::exception& error) {
        fuzz::fail("a document read from Firestore writes back as JSON", error.what());
    }
}

void requireRoundTrip(const FirestoreDocument& document) {
    const std::string text = restText(document);
    FirestoreDocument again;
    try {
        again = json::decode(text, [](const json::Node& node) { return FirestoreDocument::fromJSON(node); });
    } catch (const std::exception& error) {
        fuzz::fail("a written document reads again", std::string(error.what()) + "\n" + text);
    }
    // Text equality: a NaN double is never equal to itself as a value.
    fuzz::require(restText(again) == text, "a written document reads again unchanged", text);
    fuzz::require(again.name == document.name && again.createTime == document.createTime &&
                      again.updateTime == document.updateTime,
                  "name and times survive the round trip", text);
}

void requireRoundTrip(const std::vector<FirestoreDocument>& documents) {
    for (const auto& document : documents) requireRoundTrip(document);
}

bool isMappedCase(FirestoreClientError::Case kind) {
    using Case = FirestoreClientError::Case;
    return kind == Case::unauthorized || kind == Case::serviceDisabled || kind == Case::permissionDenied ||
           kind == Case::databaseNotFound || kind == Case::missingIndex || kind == Case::http;
}

FirestoreQuery sampleQuery(std::uint8_t choice) {
    std::vector<QueryFilter> filters;
    filters.push_back(QueryFilter{Uuid::random(), "age", QueryOperator::greaterThan, FirestoreValue::integer(3)});
    std::vector<QueryOrder> orders;
    orders.push_back(QueryOrder{Uuid::random(), "age", QueryOrder::Direction::descending});
    return FirestoreQuery(choice % 2 ? "users/u1/orders" : "users", std::move(filters), std::move(orders), 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t operation = input.byte();
    const int status = fuzz::statusFor(input.byte());
    const auto bodies = input.pieces(fuzz::replySeparator, 64);

    auto session = std::make_shared<fuzz::ScriptedSession>();
    for (std::size_t i = 0; i < bodies.size(); ++i) session->reply(i == 0 ? status : 200, bodies[i]);
    if (bodies.empty()) session->reply(status, "");
    FirestoreRESTClient client(session, std::make_shared<FixedAccessTokenProvider>("token-1"),
                               std::string(FirestoreRESTClient::defaultBaseURL));

    const std::string project = "demo-project";
    const std::string database = "(default)";
    const auto created = instantFromUnixSeconds(1'700'000'000);
    try {
        switch (operation % 11) {
            case 0: client.listDatabases(project); break;
            case 1: client.listRootCollections(project, database); break;
            case 2: client.listCollectionIDs(project, database, std::string("users/alice")); break;
            case 3: {
                DocumentPage page = client.listDocuments(project, database, "users", 50, std::nullopt);
                requireRoundTrip(page.documents);
                break;
            }
            case 4: requireRoundTrip(client.getDocument(project, database, "users/alice")); break;
            case 5: requireRoundTrip(client.runQuery(project, database, sampleQuery(operation / 11))); break;
            case 6: {
                FieldMap fields{{"name", FirestoreValue::string("Ada")}};
                requireRoundTrip(client.createDocument(project, database, "users", std::string("ada"), fields));
                break;
            }
            case 7: {
                FieldMap fields{{"age", FirestoreValue::integer(36)}};
                requireRoundTrip(client.updateDocument(project, database, "users/ada", fields, created));
                break;
            }
            case 8: client.deleteDocument(project, database, "users/ada", created); break;
            case 9: {
                FirestoreDocument document;
                document.name = "projects/demo-project/databases/(default)/documents/users/ada";
                document.fields = FieldMap{{"age", FirestoreValue::integer(36)}};
                client.batchWrite(project, database,
                                  {FirestoreBatchWrite::update(document), FirestoreBatchWrite::delete_("users/bob")});
                break;
            }
            case 10: {
                const auto snapshot = client.loadEnvironmentSnapshot(Uuid::random(), project, database,
                                                                     EnvironmentKind::staging(), "users", 10, 100, 5);
                requireRoundTrip(snapshot.documents);
                fuzz::require(snapshot.documents.size() <= 100, "a snapshot keeps to its document limit");
                break;
            }
        }
        fuzz::require(status >= 200 && status <= 299, "a failed status never reads as success");
    } catch (const FirestoreClientError& error) {
        fuzz::require(error.kind() != FirestoreClientError::Case::transport,
                      "a delivered reply never fails as a transport failure", error.message());
        fuzz::require(std::string_view(error.what()).size() > 0, "every error has a sentence");
        if (status >= 100 && status <= 999 && (status < 200 || status > 299)) {
            fuzz::require(isMappedCase(error.kind()), "a failed status maps to one of its cases", error.what());
            if (error.kind() == FirestoreClientError::Case::http) {
                fuzz::require(error.status() == status, "an http error keeps its status");
            }
        }
    } catch (const json::EncodingError&) {
        fuzz::fail("the client's own requests always encode");
    }
    return 0;
}
