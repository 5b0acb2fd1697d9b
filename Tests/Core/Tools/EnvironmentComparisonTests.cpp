/*
 * Checks the differences reported between a source and a target document from two environments.
 * The helper builds documents from a name, fields and an update time; each test hands pairs of
 * them to EnvironmentDocumentComparison and reads entries() and isIdentical(). One test shows that
 * names and times do not count as differences, the other that swapping the sides mirrors the
 * entries.
 */
#include "Tools/EnvironmentComparison.h"

#include <gtest/gtest.h>

using namespace tamrel;

namespace {

using V = FirestoreValue;

// The creation time is fixed, so documents built here differ only in name, fields and update time.
FirestoreDocument document(std::string name, FieldMap fields, const char* updateTime) {
    return FirestoreDocument{std::move(name), std::move(fields), parseRFC3339("2024-01-01T00:00:00Z"),
                             parseRFC3339(updateTime)};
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
    // The two objects differ in source environment and target document, so they are unequal
    // although both report identical fields.
    EXPECT_NE(same, elsewhere);
}

TEST(EnvironmentDocumentComparisonTests, SwappingSidesMirrorsEntries) {
    auto source = document("users/a", {{"gone", V::string("x")}, {"n", V::integer(1)}, {"s", V::string("a")}},
                           "2024-01-02T00:00:00Z");
    // n is 1 on both sides, but an integer on one and a double on the other: that is typeChanged,
    // neither equal nor merely changed.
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
    // The loop reads both lists by one index, so their lengths must match. Entries come in path
    // order, which swapping the sides does not alter.
    ASSERT_EQ(back.size(), there.size());
    for (std::size_t i = 0; i < there.size(); ++i) {
        SCOPED_TRACE(there[i].path);
        EXPECT_EQ(back[i].path, there[i].path);
        EXPECT_EQ(back[i].before, there[i].after);
        EXPECT_EQ(back[i].after, there[i].before);
        // Added and removed trade places; changed and typeChanged have no direction and stay.
        DiffKind mirrored = there[i].kind == DiffKind::added     ? DiffKind::removed
                            : there[i].kind == DiffKind::removed ? DiffKind::added
                                                                 : there[i].kind;
        EXPECT_EQ(back[i].kind, mirrored);
    }
}
