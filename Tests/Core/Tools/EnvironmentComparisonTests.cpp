#include "Tools/EnvironmentComparison.h"

#include <gtest/gtest.h>

using namespace tamrel;

namespace {

using V = FirestoreValue;

FirestoreDocument document(std::string name, FieldMap fields, const char* updateTime) {
    return FirestoreDocument{std::move(name), std::move(fields), parseRFC3339("2024-01-01T00:00:00Z"),
                             parseRFC3339(updateTime)};
}

EnvironmentSnapshot sampleSnapshot() {
    WorkspaceContext context{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "demo-project", "(default)",
                             EnvironmentKind::custom("qa")};
    return EnvironmentSnapshot{
        context,
        "users",
        {document("projects/demo-project/databases/(default)/documents/users/b", {{"n", V::integer(2)}},
                  "2024-02-02T10:00:00.5Z"),
         document("projects/demo-project/databases/(default)/documents/users/a", {}, "2024-02-01T10:00:00Z")},
        *parseRFC3339("2024-03-04T05:06:07.123456Z"),
        false};
}

}  // namespace

TEST(EnvironmentDocumentComparisonTests, ComparesFieldsOnly) {
    auto source = document("projects/p/databases/(default)/documents/users/alice",
                           {{"name", V::string("Ann")}, {"age", V::integer(30)}}, "2024-01-02T00:00:00Z");
    auto sameFieldsElsewhere = document("projects/q/databases/other/documents/people/bob",
                                        {{"age", V::integer(30)}, {"name", V::string("Ann")}}, "2025-06-07T00:00:00Z");
    EnvironmentDocumentComparison same{EnvironmentKind::production(), EnvironmentKind::production(), source, source};
    EXPECT_TRUE(same.entries().empty());
    EXPECT_TRUE(same.isIdentical());

    EnvironmentDocumentComparison elsewhere{EnvironmentKind::staging(), EnvironmentKind::production(), source,
                                            sameFieldsElsewhere};
    EXPECT_TRUE(elsewhere.isIdentical());
    EXPECT_NE(same, elsewhere);
}

TEST(EnvironmentDocumentComparisonTests, SwappingSidesMirrorsEntries) {
    auto source = document("users/a", {{"gone", V::string("x")}, {"n", V::integer(1)}, {"s", V::string("a")}},
                           "2024-01-02T00:00:00Z");
    auto target = document("users/a", {{"new", V::boolean(true)}, {"n", V::doubleValue(1)}, {"s", V::string("b")}},
                           "2024-01-02T00:00:00Z");
    EnvironmentDocumentComparison forward{EnvironmentKind::development(), EnvironmentKind::production(), source,
                                          target};
    EnvironmentDocumentComparison backward{EnvironmentKind::production(), EnvironmentKind::development(), target,
                                           source};

    auto there = forward.entries();
    EXPECT_EQ(there, (std::vector<DocumentDiffEntry>{
                         {"gone", DiffKind::removed, V::string("x"), std::nullopt},
                         {"n", DiffKind::typeChanged, V::integer(1), V::doubleValue(1)},
                         {"new", DiffKind::added, std::nullopt, V::boolean(true)},
                         {"s", DiffKind::changed, V::string("a"), V::string("b")},
                     }));
    EXPECT_FALSE(forward.isIdentical());

    auto back = backward.entries();
    ASSERT_EQ(back.size(), there.size());
    for (std::size_t i = 0; i < there.size(); ++i) {
        SCOPED_TRACE(there[i].path);
        EXPECT_EQ(back[i].path, there[i].path);
        EXPECT_EQ(back[i].before, there[i].after);
        EXPECT_EQ(back[i].after, there[i].before);
        DiffKind mirrored = there[i].kind == DiffKind::added     ? DiffKind::removed
                            : there[i].kind == DiffKind::removed ? DiffKind::added
                                                                 : there[i].kind;
        EXPECT_EQ(back[i].kind, mirrored);
    }
}

TEST(EnvironmentSnapshotTests, JSONRoundTripAndRequiredMembers) {
    auto snapshot = sampleSnapshot();
    auto text = json::serialize(snapshot.toJSON());
    EXPECT_EQ(json::decode(text, EnvironmentSnapshot::fromJSON), snapshot) << text;

    auto written = nlohmann::json::parse(text);
    EXPECT_EQ(written["capturedAt"], "2024-03-04T05:06:07.123456Z");
    EXPECT_EQ(written["isComplete"], false);
    EXPECT_EQ(written["collectionPath"], "users");
    EXPECT_EQ(written["context"]["environment"], nlohmann::json::parse(R"({"custom":{"_0":"qa"}})"));
    EXPECT_EQ(written["documents"][0]["name"], "projects/demo-project/databases/(default)/documents/users/b");

    for (const char* key : {"context", "collectionPath", "documents", "capturedAt", "isComplete"}) {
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
    later.capturedAt += std::chrono::microseconds(1);
    EXPECT_NE(snapshot, later);
    auto complete = snapshot;
    complete.isComplete = true;
    EXPECT_NE(snapshot, complete);
    auto reordered = snapshot;
    std::swap(reordered.documents[0], reordered.documents[1]);
    EXPECT_NE(snapshot, reordered);

    // An empty collection read to its end keeps its empty list and its flag.
    EnvironmentSnapshot empty{snapshot.context, "empty", {}, snapshot.capturedAt, true};
    EXPECT_EQ(json::decode(json::serialize(empty.toJSON()), EnvironmentSnapshot::fromJSON), empty);
}
