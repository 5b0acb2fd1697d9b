/*
 * Checks how SchemaInferer turns a sample of documents into one InferredField per path, with
 * counts of documents and value types. Tests go through infer where descent, merging and sorting
 * matter, and build InferredField by hand where only a derived value, such as the percentage or
 * the dominant type, is at stake. Fields are read by index, so those checks rely on the sorted
 * order of the result.
 */
#include "Tools/SchemaInference.h"

#include <gtest/gtest.h>

using namespace tamrel;

namespace {

FirestoreDocument document(std::string id, FieldMap fields) {
    return {"projects/p/databases/(default)/documents/people/" + id, std::move(fields), std::nullopt, std::nullopt};
}

// Keeps the order of its input, so comparing the result checks sorting as well as membership.
std::vector<std::string> paths(const std::vector<InferredField>& fields) {
    std::vector<std::string> result;
    for (const auto& field : fields) result.push_back(field.path);
    return result;
}

}  // namespace

TEST(SchemaInference, SampleGivesOneRowPerPathWithPresenceAndTypeMix) {
    using V = FirestoreValue;
    // With four documents, each is worth 25 percent. The empty one adds no path but still counts
    // in sampleCount, so name, present in the other three, comes out at 75 percent and optional.
    std::vector<FirestoreDocument> sample = {
        document("ada", {{"name", V::string("Ada")},
                         {"address", V::map({{"city", V::string("London")}, {"zip", V::string("N1")}})},
                         {"item10", V::integer(10)},
                         {"tags", V::array({V::map({{"label", V::string("x")}})})},
                         {"nothing", V::null()}}),
        document(
            "bob",
            {{"name", V::string("Bob")}, {"address", V::map({})}, {"item2", V::boolean(true)}, {"nothing", V::null()}}),
        document("cy", {{"name", V::integer(42)}, {"item2", V::boolean(false)}}),
        document("empty", {}),
    };

    struct Row {
        const char* path;
        std::map<std::string, std::int64_t> types;
        // Equals the sum of the counts in types, because a document adds one type per path: for
        // name, 1 + 2 = 3.
        std::int64_t documentCount;
    };
    // Maps are descended (an empty map only counts for itself), arrays are
    // not, null is a present value, and digits sort by value.
    const std::vector<Row> expected = {
        {"address", {{"Map", 2}}, 2},        {"address.city", {{"String", 1}}, 1},
        {"address.zip", {{"String", 1}}, 1}, {"item2", {{"Boolean", 2}}, 2},
        {"item10", {{"Integer", 1}}, 1},     {"name", {{"Integer", 1}, {"String", 2}}, 3},
        {"nothing", {{"Null", 2}}, 2},       {"tags", {{"Array", 1}}, 1},
    };

    auto fields = SchemaInferer::infer(sample);
    // A size mismatch ends the test before the indexed reads below and prints the paths that were
    // found.
    ASSERT_EQ(fields.size(), expected.size()) << ::testing::PrintToString(paths(fields));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(fields[i].path, expected[i].path);
        EXPECT_EQ(fields[i].id(), expected[i].path);
        EXPECT_EQ(fields[i].types, expected[i].types);
        EXPECT_EQ(fields[i].documentCount, expected[i].documentCount);
        EXPECT_EQ(fields[i].sampleCount, 4);
        EXPECT_DOUBLE_EQ(fields[i].occurrencePercentage(), expected[i].documentCount * 25.0);
        // Holds for each row because no path occurs in all four documents.
        EXPECT_TRUE(fields[i].isOptional());
    }

    // Index 5 is name in sorted order. Two strings against one integer make String dominant.
    const InferredField& name = fields[5];
    EXPECT_TRUE(name.hasInconsistentTypes());
    EXPECT_EQ(name.dominantType(), "String");
    EXPECT_FALSE(fields[0].hasInconsistentTypes());
}

TEST(SchemaInference, FieldInEveryDocumentIsNotOptional) {
    using V = FirestoreValue;
    auto fields =
        SchemaInferer::infer({document("a", {{"name", V::string("a")}}), document("b", {{"name", V::string("b")}}),
                              document("c", {{"name", V::integer(3)}})});
    ASSERT_EQ(fields.size(), 1u);
    // Optional depends on presence alone: all three documents hold name, and its mix of types does
    // not matter.
    EXPECT_FALSE(fields[0].isOptional());
    EXPECT_DOUBLE_EQ(fields[0].occurrencePercentage(), 100.0);
    EXPECT_EQ(fields[0].types, (std::map<std::string, std::int64_t>{{"Integer", 1}, {"String", 2}}));
}

TEST(SchemaInference, NoDocumentsGiveNoFields) {
    EXPECT_TRUE(SchemaInferer::infer({}).empty());
    // The last value is the sample count. With zero, the percentage must be 0 rather than the
    // infinity a plain floating-point division of 1 by 0 would give.
    InferredField unsampled{"a", {{"String", 1}}, 1, 0};
    EXPECT_EQ(unsampled.occurrencePercentage(), 0.0);
    // A field without types has nothing to choose from, hence the empty optional.
    EXPECT_EQ(InferredField{}.dominantType(), std::nullopt);
}

TEST(SchemaInference, DottedKeyAndNestedMemberCountOncePerDocument) {
    using V = FirestoreValue;
    // In the first document the literal key a.b and the member b of map a produce the same path.
    // It must count once there, so the total over both documents is 2, not 3.
    auto fields = SchemaInferer::infer({document("a", {{"a.b", V::integer(1)}, {"a", V::map({{"b", V::string("x")}})}}),
                                        document("b", {{"a", V::map({{"b", V::string("y")}})}})});
    ASSERT_EQ(paths(fields), (std::vector<std::string>{"a", "a.b"}));
    EXPECT_EQ(fields[1].documentCount, 2);
    // Summing the counts leaves open whether the first document contributes its integer or its
    // string, and fixes only that it contributes one of them.
    std::int64_t typed = 0;
    for (const auto& [type, count] : fields[1].types) typed += count;
    EXPECT_EQ(typed, 2);
}

TEST(SchemaInference, PathsSortLikeAFileBrowser) {
    using V = FirestoreValue;
    auto fields = SchemaInferer::infer({document("a", {{"item10", V::null()},
                                                       {"b", V::null()},
                                                       {"Item3", V::null()},
                                                       {"a", V::map({{"b", V::null()}})},
                                                       {"item2", V::null()}})});
    // Plain byte order would put Item3 first and item10 before item2. Here case is ignored, runs
    // of digits compare as numbers (2, 3, 10), and a parent comes directly before its member.
    EXPECT_EQ(paths(fields), (std::vector<std::string>{"a", "a.b", "b", "item2", "Item3", "item10"}));
}

TEST(SchemaInference, DominantTypeOfATieIsTheFirstName) {
    // String and Boolean tie at 2, so the count alone cannot decide and the alphabetically first
    // name wins.
    InferredField field{"x", {{"String", 2}, {"Boolean", 2}, {"Integer", 1}}, 5, 5};
    EXPECT_EQ(field.dominantType(), "Boolean");
}
