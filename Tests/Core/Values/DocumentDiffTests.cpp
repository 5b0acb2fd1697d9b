/*
 * Checks how DocumentDiffer lists the differences between two FieldMaps, and the JSON form of its
 * entries. Where both sides hold a map under the same key, the comparison goes into it and joins
 * the keys with dots; other differences, arrays included, are reported whole. The entries are
 * sorted by their full path, and equal maps give none. count has to agree with the size of that
 * list.
 */
#include "Values/DocumentDiff.h"

#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <set>

using namespace tamrel;

namespace {

using V = FirestoreValue;

// Order and duplicates are kept, so comparing the result also checks the sort.
std::vector<std::string> pathsOf(const std::vector<DocumentDiffEntry>& entries) {
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry.path);
    return paths;
}

}  // namespace

TEST(DocumentDifferTests, IdenticalAndEmptyMapsGiveNothing) {
    FieldMap fields{{"a", V::string("x")},
                    {"m", V::map({{"n", V::integer(1)}, {"deep", V::map({{"z", V::null()}})}})},
                    {"list", V::array({V::integer(1), V::map({{"k", V::boolean(true)}})})}};
    EXPECT_TRUE(DocumentDiffer::diff(fields, fields).empty());
    EXPECT_TRUE(DocumentDiffer::diff({}, {}).empty());
    // Maps equal in content but built in another order are equal.
    FieldMap reordered =
        FieldMap::fromEntries({{"list", *fields.get("list")}, {"m", *fields.get("m")}, {"a", V::string("x")}});
    EXPECT_TRUE(DocumentDiffer::diff(fields, reordered).empty());
}

TEST(DocumentDifferTests, AddedAndRemovedCarryOnlyTheirSide) {
    FieldMap one{{"a", V::string("x")}};
    EXPECT_EQ(DocumentDiffer::diff({}, one),
              (std::vector<DocumentDiffEntry>{{"a", DiffKind::added, std::nullopt, V::string("x")}}));
    EXPECT_EQ(DocumentDiffer::diff(one, {}),
              (std::vector<DocumentDiffEntry>{{"a", DiffKind::removed, V::string("x"), std::nullopt}}));

    // A field added as null is an addition whose value is null; a whole map
    // added or removed is one entry holding the map.
    FieldMap map{{"m", V::map({{"x", V::integer(1)}})}, {"n", V::null()}};
    // nullopt means that the side has no such field, while V::null() is a field whose value is
    // null. The expected entries stand in path order, m before n.
    EXPECT_EQ(DocumentDiffer::diff({}, map),
              (std::vector<DocumentDiffEntry>{{"m", DiffKind::added, std::nullopt, *map.get("m")},
                                              {"n", DiffKind::added, std::nullopt, V::null()}}));
}

TEST(DocumentDifferTests, NestedMapsGiveEntriesAtDottedPaths) {
    FieldMap before{{"profile", V::map({{"name", V::string("Ann")},
                                        {"age", V::integer(30)},
                                        {"address", V::map({{"city", V::string("Oslo")}})}})},
                    {"title", V::string("same")}};
    FieldMap after{
        {"profile", V::map({{"name", V::string("Bo")},
                            {"address", V::map({{"city", V::string("Bergen")}, {"zip", V::string("5003")}})}})},
        {"title", V::string("same")}};
    // title is equal on both sides and gives nothing; profile and profile.address have no entry of
    // their own, just their differing fields. age exists only before and zip only after, so each
    // carries one value.
    std::vector<DocumentDiffEntry> expected{
        {"profile.address.city", DiffKind::changed, V::string("Oslo"), V::string("Bergen")},
        {"profile.address.zip", DiffKind::added, std::nullopt, V::string("5003")},
        {"profile.age", DiffKind::removed, V::integer(30), std::nullopt},
        {"profile.name", DiffKind::changed, V::string("Ann"), V::string("Bo")},
    };
    EXPECT_EQ(DocumentDiffer::diff(before, after), expected);

    // Two maps that differ completely still give no entry of their own.
    FieldMap emptied{{"profile", V::map({})}, {"title", V::string("same")}};
    // profile is a map on both sides, though empty in the second, so its three fields are listed.
    // address has no counterpart there and is one whole removal, not an entry for
    // profile.address.city.
    auto entries = DocumentDiffer::diff(before, emptied);
    EXPECT_EQ(pathsOf(entries), (std::vector<std::string>{"profile.address", "profile.age", "profile.name"}));
    for (const auto& entry : entries) EXPECT_EQ(entry.kind, DiffKind::removed) << entry.path;
}

TEST(DocumentDifferTests, ValuesOfOneOrTwoTypes) {
    auto map = V::map({{"x", V::integer(1)}});
    auto arrayBefore = V::array({V::string("x"), V::string("y")});
    auto arrayAfter = V::array({V::string("x"), V::string("z")});
    auto arrayOfMaps = V::array({V::map({{"k", V::integer(1)}})});
    auto arrayOfMapsChanged = V::array({V::map({{"k", V::integer(2)}})});
    // A difference in type outweighs equal content: integer 1 against double 1.0 is typeChanged,
    // and so is a string against a reference with the same text. A map is entered only when the
    // other side is a map as well; against a string it is one entry.
    struct Case {
        const char* name;
        V before;
        V after;
        DiffKind kind;
    } cases[] = {
        {"integer against double of the same number", V::integer(1), V::doubleValue(1.0), DiffKind::typeChanged},
        {"two doubles", V::doubleValue(1.5), V::doubleValue(2.5), DiffKind::changed},
        {"null against string", V::null(), V::string("x"), DiffKind::typeChanged},
        {"map replaced by a string", map, V::string("none"), DiffKind::typeChanged},
        {"string replaced by a map", V::string("none"), map, DiffKind::typeChanged},
        {"array element", arrayBefore, arrayAfter, DiffKind::changed},
        {"array length", arrayBefore, V::array({V::string("x")}), DiffKind::changed},
        {"map inside an array", arrayOfMaps, arrayOfMapsChanged, DiffKind::changed},
        {"string against reference", V::string("a/b"), V::reference("a/b"), DiffKind::typeChanged},
    };
    for (const auto& c : cases) {
        auto entries = DocumentDiffer::diff({{"f", c.before}}, {{"f", c.after}});
        // Arrays and type changes are reported whole, at the field's own path.
        EXPECT_EQ(entries, (std::vector<DocumentDiffEntry>{{"f", c.kind, c.before, c.after}})) << c.name;
    }
}

TEST(DocumentDifferTests, PathsInFileBrowserOrder) {
    // Case is ignored and digits compare as numbers. Sorting by bytes would put item10 before
    // item2.
    FieldMap before{{"item10", V::integer(1)}, {"item2", V::integer(1)}, {"Item1", V::integer(1)}};
    FieldMap after{{"item10", V::integer(2)}, {"item2", V::integer(2)}, {"Item1", V::integer(2)}};
    EXPECT_EQ(pathsOf(DocumentDiffer::diff(before, after)), (std::vector<std::string>{"Item1", "item2", "item10"}));

    // The sort is global: nested paths fall among top-level ones by their
    // whole text, not after them.
    FieldMap nestedBefore{{"b", V::integer(1)}, {"a", V::map({{"z", V::integer(1)}})}, {"c", V::integer(1)}};
    FieldMap nestedAfter{
        {"b", V::integer(2)}, {"a", V::map({{"z", V::integer(2)}})}, {"a0", V::integer(0)}, {"c", V::integer(2)}};
    EXPECT_EQ(pathsOf(DocumentDiffer::diff(nestedBefore, nestedAfter)),
              (std::vector<std::string>{"a.z", "a0", "b", "c"}));
}

TEST(DocumentDifferTests, DottedKeyAndNestedPathShareAPath) {
    // One field is literally named a.b, the other is b inside the map a, and the path text cannot
    // tell them apart. Both are reported, so a path is no unique key for an entry.
    FieldMap before{{"a.b", V::integer(1)}, {"a", V::map({{"b", V::integer(1)}})}};
    FieldMap after{{"a.b", V::integer(2)}, {"a", V::map({{"b", V::string("x")}})}};
    auto entries = DocumentDiffer::diff(before, after);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "a.b");
    EXPECT_EQ(entries[1].path, "a.b");
    // The order of two entries with equal paths is left open, so the kinds are compared as a
    // multiset: 1 to 2 is changed, 1 to a string is typeChanged.
    std::multiset<DiffKind> kinds{entries[0].kind, entries[1].kind};
    EXPECT_EQ(kinds, (std::multiset<DiffKind>{DiffKind::changed, DiffKind::typeChanged}));
}

TEST(DocumentDifferTests, CountAgreesWithTheEntries) {
    const FieldMap nested{{"m", V::map({{"a", V::integer(1)}, {"deep", V::map({{"z", V::null()}})}})},
                          {"t", V::string("x")}};
    const FieldMap nestedChanged{{"m", V::map({{"a", V::integer(2)}, {"b", V::boolean(true)},
                                               {"deep", V::map({{"z", V::string("now")}})}})},
                                 {"u", V::string("x")}};
    const FieldMap mapToArray{{"m", V::array({V::integer(1)})}, {"t", V::string("x")}};
    const FieldMap withNaN{{"n", V::doubleValue(std::numeric_limits<double>::quiet_NaN())}};
    const std::pair<FieldMap, FieldMap> cases[] = {
        {{}, {}},           {nested, nested},        {{}, nested},     {nested, {}},
        {nested, nestedChanged}, {nested, mapToArray}, {mapToArray, nested},
        // NaN equals nothing, itself included: one change either way.
        {withNaN, withNaN},
    };
    // count must follow the rules of diff: a whole map added or removed counts once, and so does a
    // map replaced by an array.
    for (const auto& [before, after] : cases) {
        EXPECT_EQ(DocumentDiffer::count(before, after), DocumentDiffer::diff(before, after).size());
    }
    // m.a changed, m.b added, m.deep.z turned from null into a string, t removed and u added make
    // 5.
    EXPECT_EQ(DocumentDiffer::count(nested, nestedChanged), 5u);
    EXPECT_EQ(DocumentDiffer::count(withNaN, withNaN), 1u);
}

TEST(DocumentDiffEntryTests, JSONForm) {
    DocumentDiffEntry changed{"profile.age", DiffKind::typeChanged, V::integer(30), V::doubleValue(30.5)};
    // The integer is written as a string and the double as a number, each under the name of its
    // type, so the entry can be read back with the same types. Sorted keys make the text
    // comparable as a whole.
    EXPECT_EQ(
        json::serialize(changed.toJSON()),
        R"({"after":{"doubleValue":30.5},"before":{"integerValue":"30"},"kind":"typeChanged","path":"profile.age"})");
    // With no value on that side, before is left out altogether, while after is present and holds
    // the encoded null. That difference lets the reader tell nullopt from null.
    DocumentDiffEntry added{"n", DiffKind::added, std::nullopt, V::null()};
    EXPECT_EQ(added.toJSON(), (nlohmann::json{{"after", V::null().toJSON()}, {"kind", "added"}, {"path", "n"}}));

    for (const auto& entry : {changed, added}) {
        auto text = json::serialize(entry.toJSON());
        EXPECT_EQ(json::decode(text, DocumentDiffEntry::fromJSON), entry) << text;
    }
    EXPECT_EQ(changed.id(), "profile.age");

    // An unknown kind or a value without a type is corrupt data, while a missing path is a missing
    // key. The kind is matched by case, so Added is not added.
    struct Failure {
        const char* text;
        json::DecodingErrorKind kind;
    } failures[] = {
        {R"({"path":"a","kind":"Added"})", json::DecodingErrorKind::dataCorrupted},
        {R"({"kind":"added"})", json::DecodingErrorKind::keyNotFound},
        {R"({"path":"a","kind":"added","after":{}})", json::DecodingErrorKind::dataCorrupted},
    };
    for (const auto& failure : failures) {
        try {
            json::decode(failure.text, DocumentDiffEntry::fromJSON);
            // Decoding without an exception would otherwise pass unnoticed. ADD_FAILURE records it
            // and lets the loop go on to the next text.
            ADD_FAILURE() << failure.text << " decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), failure.kind) << failure.text << ": " << error.what();
        }
    }
}
