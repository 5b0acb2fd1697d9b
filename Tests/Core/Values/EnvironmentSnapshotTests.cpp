/*
 * Checks that a snapshot of a collection survives the trip through JSON, that its members are
 * mandatory when read, and that equality notices small differences. The tests start from one
 * sample snapshot and change copies of it. The written text is also parsed with nlohmann::json
 * alone, so its form is checked without help from the reader under test.
 */
#include "Values/EnvironmentSnapshot.h"

#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tamrel;

namespace {

// Document b comes before a on purpose: a reader or writer that sorted the list would fail the
// comparisons. The times mix whole seconds, half a second and microseconds.
EnvironmentSnapshot sampleSnapshot() {
    WorkspaceContext context{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "demo-project", "(default)",
                             EnvironmentKind::custom("qa")};
    const auto created = parseRFC3339("2024-01-01T00:00:00Z");
    return EnvironmentSnapshot{
        context,
        "users",
        {FirestoreDocument{"projects/demo-project/databases/(default)/documents/users/b",
                           {{"n", FirestoreValue::integer(2)}}, created, parseRFC3339("2024-02-02T10:00:00.5Z")},
         FirestoreDocument{"projects/demo-project/databases/(default)/documents/users/a", {}, created,
                           parseRFC3339("2024-02-01T10:00:00Z")}},
        *parseRFC3339("2024-03-04T05:06:07.123456Z"),
        false};
}

}  // namespace

TEST(EnvironmentSnapshotTests, JSONRoundTripAndRequiredMembers) {
    auto snapshot = sampleSnapshot();
    auto text = json::serialize(snapshot.toJSON());
    EXPECT_EQ(json::decode(text, EnvironmentSnapshot::fromJSON), snapshot) << text;

    auto written = nlohmann::json::parse(text);
    EXPECT_EQ(written["capturedAt"], "2024-03-04T05:06:07.123456Z");
    EXPECT_EQ(written["isComplete"], false);
    EXPECT_EQ(written["collectionPath"], "users");
    EXPECT_EQ(written["context"]["environment"], nlohmann::json::parse(R"({"custom":{"_0":"qa"}})"));
    // The first document is still b, so the list keeps its order in the text.
    EXPECT_EQ(written["documents"][0]["name"], "projects/demo-project/databases/(default)/documents/users/b");

    for (const char* key : {"context", "collectionPath", "documents", "capturedAt", "isComplete"}) {
        // A fresh copy for each key, so that exactly one member is missing at a time. Even
        // "isComplete" has no default: a snapshot of unknown completeness is refused.
        auto missing = written;
        missing.erase(key);
        try {
            json::decode(json::serialize(missing), EnvironmentSnapshot::fromJSON);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingErrorKind::keyNotFound) << key;
        }
    }
}

TEST(EnvironmentSnapshotTests, EqualityWeighsEveryMember) {
    auto snapshot = sampleSnapshot();
    auto later = snapshot;
    // One microsecond, the last digit of the written time, already makes a different snapshot.
    later.capturedAt += std::chrono::microseconds(1);
    EXPECT_NE(snapshot, later);
    auto complete = snapshot;
    complete.isComplete = true;
    EXPECT_NE(snapshot, complete);
    auto reordered = snapshot;
    // The same documents in another order are a different snapshot, unlike the entries of a field
    // map.
    std::swap(reordered.documents[0], reordered.documents[1]);
    EXPECT_NE(snapshot, reordered);

    // An empty collection read to its end keeps its empty list and its flag.
    EnvironmentSnapshot empty{snapshot.context, "empty", {}, snapshot.capturedAt, true};
    EXPECT_EQ(json::decode(json::serialize(empty.toJSON()), EnvironmentSnapshot::fromJSON), empty);
}
