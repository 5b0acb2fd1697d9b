/*
 * Checks what FirestoreInspector::inspect measures for a field map: encoded size, depth, field
 * count, type counts and warnings. Small documents have their figures written out by hand, while
 * two helpers build fields of an exact depth or byte size to probe the warning thresholds from
 * both sides. A last test shows that a value without a JSON form makes inspection throw.
 */
#include "Tools/FirestoreTypeAndSize.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tamrel;

namespace {

using V = FirestoreValue;
using Counts = std::map<std::string, std::int64_t>;

// A value `depth` levels deep: maps inside maps around a boolean.
V nestedMaps(int depth) {
    // The boolean is level 1, so nestedMaps(18) is 17 maps around it.
    V value = V::boolean(true);
    for (int level = 1; level < depth; ++level) value = V::map({{"m", value}});
    return value;
}

// One string field whose compact Extended JSON text, {"s":"…"}, is exactly
// `bytes` long.
FieldMap fieldsOfSize(std::size_t bytes) {
    // The overhead is 8 bytes, so a size of 900,000 takes 899,992 letters. bytes must not be below
    // 8, or the unsigned subtraction wraps.
    const std::size_t overhead = std::string(R"({"s":""})").size();
    return {{"s", V::string(std::string(bytes - overhead, 'x'))}};
}

}  // namespace

TEST(FirestoreTypeInspection, MeasuresSizeDepthFieldsAndTypes) {
    // Depth counts a field's own value as level 1, and the {"$integer":"1"} wrapper adds none.
    // fieldCount takes map keys at each level but not array elements: a, k, l and t make 4 in the
    // last case. Containers count among the types.
    struct Case {
        const char* name;
        FieldMap fields;
        const char* encoded;  // the compact Extended JSON text whose length is measured
        std::int64_t depth;
        std::int64_t fieldCount;
        Counts types;
    } cases[] = {
        {"no fields", {}, "{}", 0, 0, {}},
        {"one string", {{"s", V::string("x")}}, R"({"s":"x"})", 1, 1, {{"String", 1}}},
        {"map of two integers",
         {{"m", V::map({{"a", V::integer(1)}, {"b", V::integer(2)}})}},
         R"({"m":{"a":{"$integer":"1"},"b":{"$integer":"2"}}})",
         2,
         3,
         {{"Integer", 2}, {"Map", 1}}},
        {"array inside array",
         {{"a", V::array({V::doubleValue(1), V::array({V::doubleValue(2)})})}},
         R"({"a":[1.0,[2.0]]})",
         3,
         1,
         {{"Array", 2}, {"Double", 2}}},
        {"map inside array",
         {{"a", V::array({V::map({{"k", V::null()}, {"l", V::boolean(false)}})})}, {"t", V::string("")}},
         R"({"a":[{"k":null,"l":false}],"t":""})",
         3,
         4,
         {{"Array", 1}, {"Boolean", 1}, {"Map", 1}, {"Null", 1}, {"String", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirestoreInspection inspection = FirestoreInspector::inspect(c.fields);
        EXPECT_EQ(inspection.encodedBytes, static_cast<std::int64_t>(std::string(c.encoded).size()));
        EXPECT_EQ(inspection.maximumDepth, c.depth);
        EXPECT_EQ(inspection.fieldCount, c.fieldCount);
        EXPECT_EQ(inspection.typeCounts, c.types);
        EXPECT_TRUE(inspection.warnings.empty());
    }
}

TEST(FirestoreTypeInspection, WarnsExactlyAtTheThresholds) {
    const std::string size = "Document is approaching Firestore's 1 MiB document limit.";
    const std::string depth = "Nested values are approaching Firestore's 20-level depth limit.";
    // Both thresholds are inclusive: 900,000 bytes and depth 18 already warn. When both apply, the
    // size warning comes first.
    struct Case {
        const char* name;
        FieldMap fields;
        std::vector<std::string> warnings;
    } cases[] = {
        {"899,999 bytes", fieldsOfSize(899'999), {}},
        {"900,000 bytes", fieldsOfSize(900'000), {size}},
        {"depth 17", {{"d", nestedMaps(17)}}, {}},
        {"depth 18", {{"d", nestedMaps(18)}}, {depth}},
        {"both", {{"d", nestedMaps(18)}, {"s", V::string(std::string(900'000, 'x'))}}, {size, depth}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirestoreInspector::inspect(c.fields).warnings, c.warnings);
    }
    // Confirms that the helpers hit the thresholds exactly; otherwise the cases above would not
    // test the edge.
    EXPECT_EQ(FirestoreInspector::inspect(fieldsOfSize(900'000)).encodedBytes, 900'000);
    EXPECT_EQ(FirestoreInspector::inspect({{"d", nestedMaps(18)}}).maximumDepth, 18);
}

TEST(FirestoreTypeInspection, NonFiniteDoubleFailsWithTheWritersError) {
    // The size comes from the encoded text and NaN has none, so one nested in an array is enough
    // to fail the inspection.
    FieldMap fields{{"n", V::array({V::doubleValue(std::numeric_limits<double>::quiet_NaN())})}};
    EXPECT_THROW(FirestoreInspector::inspect(fields), json::EncodingError);
}
