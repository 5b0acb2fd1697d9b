// The document table's derived values and its sort order, without widgets
// or a store: tables of documents in, texts, columns, panels and orders out.

#include "Values/Presentation.h"
#include "Window/DocumentSortComparator.h"
#include "Window/DocumentTablePresenter.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tamrel;
using namespace tamrel::app;
namespace dt = tamrel::app::documenttable;

namespace {

// The full resource name wraps the given ID, so id() later yields that last part alone and ids()
// can list it. The two trailing members stay empty, since nothing tested here depends on them.
FirestoreDocument document(const std::string& id, FieldMap fields = {}) {
    return FirestoreDocument{"projects/p/databases/(default)/documents/items/" + id, std::move(fields), std::nullopt,
                             std::nullopt};
}

// A document holding one field "v", or none when the value is absent.
FirestoreDocument holding(const std::string& id, std::optional<FirestoreValue> value) {
    // An absent value leaves the map without "v", while FirestoreValue::null() stores a "v" that
    // holds null. The sort cases need both kinds of document, because the two must share one place
    // in the order.
    FieldMap fields;
    if (value) fields.set("v", *value);
    return document(id, fields);
}

// Turns a result into words for failure messages. The switch has no default, so a compiler can
// warn when the enumeration gains a value; the return behind it serves a number outside the three
// named ones.
const char* name(ComparisonResult result) {
    switch (result) {
        case ComparisonResult::ascending: return "ascending";
        case ComparisonResult::same: return "same";
        case ComparisonResult::descending: return "descending";
    }
    return "?";
}

// Every comparison with a NaN through the built-in operators is false, even with itself. A
// comparator that relied on them would call NaN equal to all numbers and break the sort, which is
// why so many cases below use it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Makes a double value even for whole numbers: number(2.0) and FirestoreValue::integer(2) differ
// in type, and the cases that mix them check that numbers compare across the two types.
FirestoreValue number(double value) { return FirestoreValue::doubleValue(value); }

// Keeps the documents' order, so the result of a sort can be compared with a plain list of IDs.
std::vector<std::string> ids(const std::vector<FirestoreDocument>& documents) {
    std::vector<std::string> result;
    for (const auto& d : documents) result.push_back(d.id());
    return result;
}

}  // namespace

// Qt Test runs each private slot as one test, in the order of declaration, and initTestCase before
// them all. The tests build their own inputs and share no state but the presentation settings.
class DocumentTablePresenterTests : public QObject {
    Q_OBJECT

private slots:
    // Display texts and name order may depend on locale and time zone. Fixing both once, before
    // the first test, makes the expected values hold on a machine with other settings.
    void initTestCase() { presentation::setSettings({"en_US", "UTC"}); }

    // --- Field columns ---------------------------------------------------------

    void visibleFieldNamesRankByCountThenName() {
        struct Case {
            const char* label;
            std::vector<std::vector<std::string>> fieldsPerDocument;
            std::vector<std::string> expected;
        };
        // Names rank by how many documents hold them, and equal counts by name. In the fifth case
        // z is held three times and f twice, so they lead; a to e are held once each, and a, b, c
        // and d fill the four places left, so e drops out. Within names, digit runs count by
        // value, which puts a2 before a10.
        const Case cases[] = {
            {"no documents", {}, {}},
            {"fewer than six", {{"b", "a"}, {"a"}}, {"a", "b"}},
            {"digit runs by value", {{"a10", "a2"}}, {"a2", "a10"}},
            {"case-insensitive names", {{"Banana", "apple"}}, {"apple", "Banana"}},
            {"a name every document holds wins",
             {{"z", "a", "b", "c", "d", "e", "f"}, {"z"}, {"z", "f"}},
             {"z", "f", "a", "b", "c", "d"}},
            {"only six", {{"g", "f", "e", "d", "c", "b", "a"}}, {"a", "b", "c", "d", "e", "f"}},
        };
        for (const auto& c : cases) {
            std::vector<FirestoreDocument> documents;
            int index = 0;
            // Each inner list becomes one document, d0, d1 and so on. The value is the same
            // everywhere because the ranking looks at which names occur and not at what they hold.
            for (const auto& names : c.fieldsPerDocument) {
                FieldMap fields;
                for (const auto& n : names) fields.set(n, FirestoreValue::integer(1));
                documents.push_back(document("d" + std::to_string(index++), fields));
            }
            QCOMPARE(dt::visibleFieldNames(documents), c.expected);
        }
        const std::vector<std::string> names = {"a", "b"};
        // Index 1 is the last of two names; index 2 lies just past the end and must give an empty
        // optional instead of reading outside the vector. Table columns beyond the known names
        // depend on this.
        QCOMPARE(dt::fieldName(names, 1), std::optional<std::string>("b"));
        QCOMPARE(dt::fieldName(names, 2), std::optional<std::string>());
        // The names are joined by the control character 1F with none at the end, and no names give
        // an empty text. The literal is split after each escape because a hex escape takes every
        // hex digit that follows: written in one piece, the b and the c would become part of the
        // escape.
        QCOMPARE(dt::tableSchemaIdentity({"a", "b", "c"}), std::string("a\x1F" "b\x1F" "c"));
        QCOMPARE(dt::tableSchemaIdentity({}), std::string());
    }

    void columnWidthsFollowTheHeading() {
        struct Case {
            // An empty title width stands for a column without a heading, which takes the fixed
            // widths. The expected values are given in the order minimum, ideal, maximum.
            std::optional<double> titleWidth;
            int minimum;
            dt::ColumnWidths expected;
        };
        // Without a title the ideal starts at 140 and the maximum at 260, and each is raised when
        // the minimum passes it, as the 300 case shows. With a title the width is rounded up and
        // 56 is added, and the result serves as both minimum and ideal. The maximum is 420 until
        // the ideal comes close: 400 gives 456, and 456 + 120 = 576.
        const Case cases[] = {
            {std::nullopt, 104, {104, 140, 260}},
            {std::nullopt, 150, {150, 150, 260}},
            {std::nullopt, 300, {300, 300, 300}},
            {80.2, 150, {150, 150, 420}},   // 81 + 56 = 137 is under the minimum
            {100.5, 104, {157, 157, 420}},  // rounded up: 101 + 56
            {400.0, 104, {456, 456, 576}},
        };
        for (const auto& c : cases) QCOMPARE(dt::columnWidths(c.titleWidth, c.minimum), c.expected);
    }

    void textsOfTheTable() {
        // Both texts are computed while the array is built, so the loop only compares. A new
        // sentence needs one more row with its actual call first.
        struct Case {
            QString actual;
            QString expected;
        };
        // An absent value and an empty one must stay apart: an empty string shows as an empty
        // cell, while a missing field gets the dash and its own tooltip. Text passes through
        // unchanged at this level, with no escaping of tags and no doubling of an ampersand. The
        // count takes the singular for 1 alone, and 1000 gets no group separator although the
        // locale is en_US.
        const Case cases[] = {
            {dt::loadedRowsScopeText(0, false), "Showing 0 loaded rows."},
            {dt::loadedRowsScopeText(1, false), "Showing 1 loaded row."},
            {dt::loadedRowsScopeText(1, true), "Showing 1 loaded row; load more to include the next page."},
            {dt::loadedRowsScopeText(1000, true), "Showing 1000 loaded rows; load more to include the next page."},
            {dt::documentAccessibilityLabel(std::string("users/a/posts")), "Documents in users/a/posts"},
            {dt::documentAccessibilityLabel(std::nullopt), "Documents in collection"},
            {dt::windowTitle(std::string("users")), "users"},
            {dt::windowTitle(std::nullopt), "Documents"},
            {dt::fieldColumnTitle(std::string("a&b")), "a&b"},
            {dt::fieldColumnTitle(std::nullopt), ""},
            {dt::fieldColumnToolTip("score"), "Field: score"},
            {dt::fieldColumnToolTip(""), "Unused field column"},
            {dt::fieldCellText(QString("42")), "42"},
            {dt::fieldCellText(QString("")), ""},
            {dt::fieldCellText(std::nullopt), QString::fromUtf8("\u2014")},
            {dt::fieldCellToolTip(QString("<b>x</b>")), "<b>x</b>"},
            {dt::fieldCellToolTip(QString("")), ""},
            {dt::fieldCellToolTip(std::nullopt), "Field is not present"},
            {dt::loadingHeading(std::string("users/orla/posts")), QString::fromUtf8("Loading users/orla/posts\u2026")},
            {dt::loadingHeading(std::nullopt), QString::fromUtf8("Loading documents\u2026")},
            {dt::loadingAccessibilityLabel(std::nullopt), "Loading documents"},
        };
        for (const auto& c : cases) QCOMPARE(c.actual, c.expected);
    }

    // --- State panels ------------------------------------------------------------

    void panelPrecedence() {
        using P = dt::Panel;
        // The starting point is a table with rows on show, for which no panel is due. Each case
        // changes just the inputs it is about, so its lambda reads as the condition for the panel.
        // Returning a new object keeps one case's changes out of the next.
        auto base = [] {
            dt::PanelInputs in;
            in.selectedCollection = "users";
            in.hasCollections = true;
            in.hasDocuments = true;
            in.hasFilteredRows = true;
            return in;
        };
        struct Case {
            const char* label;
            std::function<void(dt::PanelInputs&)> change;
            P expected;
        };
        // The cases fix which panel wins when several conditions hold at once. To prove a
        // precedence, a case must also set the conditions that should lose; a case that sets a
        // single one would pass in whatever order they were tested.
        const Case cases[] = {
            {"rows", [](auto&) {}, P::none},
            {"listing collections beats everything",
             [](auto& in) {
                 // Document loading, a load error, no documents and no selected collection are all
                 // set too, so the result can be right only if the listing of collections is
                 // looked at before them.
                 in.isLoadingCollections = true;
                 in.isLoadingDocuments = true;
                 in.hasDocuments = false;
                 in.loadError = "boom";
                 in.selectedCollection.reset();
             },
             P::collectionLoading},
            {"first page loading",
             [](auto& in) {
                 // An error from an earlier attempt is still set here. A running first load must
                 // hide it, or the user would see the old failure while the new try is under way.
                 in.isLoadingDocuments = true;
                 in.hasDocuments = false;
                 in.hasFilteredRows = false;
                 in.loadError = "old";
             },
             P::documentLoading},
            {"a further page keeps the rows", [](auto& in) { in.isLoadingDocuments = true; }, P::none},
            {"load error without rows",
             [](auto& in) {
                 // The same error without this line leaves the rows in place, as the next case
                 // shows: it takes the whole table only when there is nothing else to show.
                 in.hasDocuments = false;
                 in.hasFilteredRows = false;
                 in.loadError = "boom";
             },
             P::loadError},
            {"load error with rows keeps the rows", [](auto& in) { in.loadError = "boom"; }, P::none},
            {"no collection",
             [](auto& in) {
                 in.selectedCollection.reset();
                 in.hasDocuments = false;
                 in.hasFilteredRows = false;
             },
             P::noCollection},
            {"filter without match",
             [](auto& in) {
                 // Documents are loaded and a query was run, yet no row passes the filter. The
                 // filter's panel has to win over the query's, because clearing the filter is what
                 // brings the rows back.
                 in.hasFilteredRows = false;
                 in.filterIsEmpty = false;
                 in.hasLastQuery = true;
             },
             P::filterEmpty},
            {"a filter of spaces is a filter",
             [](auto& in) {
                 // Nothing is loaded at all, but the filter text is not empty, so the filter's
                 // panel comes before the one for an empty collection. The text counts as it was
                 // typed, without trimming.
                 in.hasDocuments = false;
                 in.hasFilteredRows = false;
                 in.filterIsEmpty = false;
             },
             P::filterEmpty},
            {"empty query",
             [](auto& in) {
                 // The filter keeps its default here, so the remembered query decides between this
                 // panel and the empty collection's. The next case differs in that one line.
                 in.hasDocuments = false;
                 in.hasFilteredRows = false;
                 in.hasLastQuery = true;
             },
             P::queryEmpty},
            {"empty collection",
             [](auto& in) {
                 in.hasDocuments = false;
                 in.hasFilteredRows = false;
             },
             P::collectionEmpty},
        };
        for (const auto& c : cases) {
            auto in = base();
            c.change(in);
            // The label goes into the failure message, since the comparison alone would not tell
            // which row of the array failed.
            QVERIFY2(dt::panel(in) == c.expected, c.label);
        }
    }

    void panelTexts() {
        using P = dt::Panel;
        struct Case {
            P panel;
            // Adjusts inputs that are otherwise at their defaults: no selected collection, no
            // known collections, not the demo. It is needed where one panel has two wordings and
            // the inputs pick between them.
            std::function<void(dt::PanelInputs&)> change;
            QString identifier;
            QString title;
            QString symbol;
            QString description;
            QString button;
        };
        // Three panels appear twice. The load error speaks of documents when a collection is
        // selected and of collections otherwise; the panel for no collection asks for a choice
        // only if there is something to choose; the empty collection has its own advice in the
        // demo. An empty button text stands for a panel without a button.
        const Case cases[] = {
            {P::loadError, [](auto& in) { in.selectedCollection = "users"; }, "document-load-error",
             "Could not load documents", "exclamationmark.arrow.triangle.2.circlepath", "Permission <denied>", "Retry"},
            {P::loadError, [](auto&) {}, "document-load-error", "Could not load collections",
             "exclamationmark.arrow.triangle.2.circlepath", "Permission <denied>", "Retry"},
            {P::noCollection, [](auto& in) { in.hasCollections = true; }, "no-collection-state", "Choose a collection",
             "rectangle.stack.badge.questionmark", "Select a collection in the sidebar to load its documents.", ""},
            {P::noCollection, [](auto&) {}, "no-collection-state", "No collections yet",
             "rectangle.stack.badge.questionmark", "This database has no root collections to browse.", ""},
            {P::filterEmpty, [](auto&) {}, "filter-empty-state", "No matching loaded documents",
             "line.3.horizontal.decrease.circle",
             "The local filter searched only the rows currently loaded. Change or clear the filter.", "Clear Filter"},
            {P::queryEmpty, [](auto&) {}, "query-empty-state", "Query returned no documents", "magnifyingglass",
             "No loaded document matched this server or demo query. Adjust the query or return to the collection.",
             "Show Collection"},
            {P::collectionEmpty, [](auto& in) { in.isDemo = true; }, "collection-empty-state",
             "No documents in this collection", "doc",
             "This sample collection is intentionally empty. Choose another demo collection.", ""},
            {P::collectionEmpty, [](auto&) {}, "collection-empty-state", "No documents in this collection", "doc",
             "Create a document after explicitly enabling writes, or choose another collection.", ""},
        };
        for (const auto& c : cases) {
            dt::PanelInputs in;
            // The error is set for every case, including those for other panels, so these also
            // check that their descriptions do not pick it up. Its angle brackets must come
            // through as they are.
            in.loadError = "Permission <denied>";
            c.change(in);
            // The panel is passed in directly instead of being derived by dt::panel, so a change
            // of precedence cannot upset the checks of the wording.
            const auto content = dt::panelContent(c.panel, in);
            QCOMPARE(content.identifier, c.identifier);
            QCOMPARE(content.title, c.title);
            QCOMPARE(content.symbol, c.symbol);
            QCOMPARE(content.description, c.description);
            // A null QString equals an empty one in Qt's comparison, so a panel without a button
            // matches the empty text of its case.
            QCOMPARE(content.button ? content.button->text : QString(), c.button);
        }
        // The two loading states have identifiers too, and the widget tests find the placeholders
        // by these names. No panel gives an empty identifier.
        QCOMPARE(dt::panelIdentifier(P::collectionLoading), QString("collection-loading-state"));
        QCOMPARE(dt::panelIdentifier(P::documentLoading), QString("document-loading-state"));
        QCOMPARE(dt::panelIdentifier(P::none), QString());
    }

    // --- Sort order ------------------------------------------------------------------

    void comparisonsOfTwoDocuments() {
        using R = ComparisonResult;
        const auto forward = SortOrder::forward;
        const auto reverse = SortOrder::reverse;
        const auto at = [](std::int64_t seconds) { return FirestoreValue::timestamp(instantFromUnixSeconds(seconds)); };
        // The left document has the smaller ID. Equal values therefore come out ascending in
        // forward order and descending in reverse, which is how the cases marked "by ID" tell a
        // tie from a difference.
        struct Case {
            const char* label;
            std::optional<FirestoreValue> left;   // document "d1"
            std::optional<FirestoreValue> right;  // document "d2"
            SortOrder order;
            R expected;
        };
        // Kinds rank as boolean, number, timestamp, string, reference, geo point, bytes, array,
        // map, with null and missing together at the end. Integers and doubles compare as doubles:
        // 2^53 + 1 rounds to 9007199254740992, equals the right side, and the ID decides. NaN
        // comes after infinity but still among the numbers, and its sign does not matter. Arrays
        // and bytes are checked by length: 2 elements precede 10 although 9 is greater than 0.
        const Case cases[] = {
            {"missing after present", std::nullopt, FirestoreValue::integer(1), forward, R::descending},
            {"missing before present in reverse", std::nullopt, FirestoreValue::integer(1), reverse, R::ascending},
            {"null after present", FirestoreValue::null(), FirestoreValue::string(""), forward, R::descending},
            {"present before missing", FirestoreValue::array({}), std::nullopt, forward, R::ascending},
            {"both missing: by ID", std::nullopt, std::nullopt, forward, R::ascending},
            {"missing and null: by ID", std::nullopt, FirestoreValue::null(), forward, R::ascending},
            {"both null: by ID, reversed", FirestoreValue::null(), FirestoreValue::null(), reverse, R::descending},
            {"2 equals 2.0: by ID", FirestoreValue::integer(2), number(2.0), forward, R::ascending},
            {"equal values in reverse: greater ID first", FirestoreValue::integer(2), number(2.0), reverse,
             R::descending},
            {"3 after 2.5", FirestoreValue::integer(3), number(2.5), forward, R::descending},
            {"beyond 2^53 by rounded value", FirestoreValue::integer((1LL << 53) + 1), number(9007199254740992.0),
             forward, R::ascending},
            {"-0 equals 0", number(-0.0), FirestoreValue::integer(0), reverse, R::descending},
            {"false before true", FirestoreValue::boolean(false), FirestoreValue::boolean(true), forward, R::ascending},
            {"earlier timestamp first", at(200), at(100), forward, R::descending},
            {"boolean before number", FirestoreValue::boolean(true), FirestoreValue::integer(-5), forward,
             R::ascending},
            {"number before timestamp", number(1e300), at(0), forward, R::ascending},
            {"timestamp before string", at(0), FirestoreValue::string("a"), forward, R::ascending},
            {"string before reference", FirestoreValue::string("zzz"), FirestoreValue::reference("a/b"), forward,
             R::ascending},
            {"reference before geo point", FirestoreValue::reference("z/z"), FirestoreValue::geoPoint(0, 0), forward,
             R::ascending},
            {"geo point before bytes", FirestoreValue::geoPoint(90, 0), FirestoreValue::bytes({1}), forward,
             R::ascending},
            {"bytes before array", FirestoreValue::bytes({}), FirestoreValue::array({}), forward, R::ascending},
            {"array before map", FirestoreValue::array({}), FirestoreValue::map({}), forward, R::ascending},
            {"map after string", FirestoreValue::map({}), FirestoreValue::string("x"), forward, R::descending},
            {"item2 before item10", FirestoreValue::string("item2"), FirestoreValue::string("item10"), forward,
             R::ascending},
            {"apple before Banana", FirestoreValue::string("apple"), FirestoreValue::string("Banana"), forward,
             R::ascending},
            {"equal strings: by ID", FirestoreValue::string("same"), FirestoreValue::string("same"), forward,
             R::ascending},
            {"2 elements before 10",
             FirestoreValue::array({FirestoreValue::integer(9), FirestoreValue::integer(9)}),
             FirestoreValue::array(std::vector<FirestoreValue>(10, FirestoreValue::integer(0))), forward,
             R::ascending},
            {"shorter bytes first", FirestoreValue::bytes(Bytes(20, 0)), FirestoreValue::bytes(Bytes(3, 0)), forward,
             R::descending},
            {"NaN after a number", number(notANumber), FirestoreValue::integer(1), forward, R::descending},
            {"NaN before a number in reverse", number(notANumber), FirestoreValue::integer(1), reverse, R::ascending},
            {"a number before NaN", number(1e308), number(notANumber), forward, R::ascending},
            {"infinity before NaN", number(infinity), number(notANumber), forward, R::ascending},
            {"NaN after infinity in reverse", number(notANumber), number(-infinity), reverse, R::ascending},
            {"NaN equals NaN: by ID", number(notANumber), number(-notANumber), forward, R::ascending},
            {"NaN equals NaN: by ID, reversed", number(notANumber), number(notANumber), reverse, R::descending},
            {"NaN after a boolean", number(notANumber), FirestoreValue::boolean(true), forward, R::descending},
            {"NaN before a string", number(notANumber), FirestoreValue::string("a"), forward, R::ascending},
            {"NaN before missing", number(notANumber), std::nullopt, forward, R::ascending},
        };
        for (const auto& c : cases) {
            // The field name must be the one holding() uses. With another name both sides would
            // count as missing and each case would fall back to the IDs.
            const auto comparator = DocumentSortComparator::field("v", c.order);
            const auto result = comparator.compare(holding("d1", c.left), holding("d2", c.right));
            QVERIFY2(result == c.expected, (std::string(c.label) + ": " + name(result)).c_str());
            // Swapping the documents swaps the result.
            const auto swapped = comparator.compare(holding("d2", c.right), holding("d1", c.left));
            // This relies on ascending and descending being opposite numbers in the enumeration.
            // The IDs move along with the values, so a tie decided by ID has to turn round as
            // well.
            QVERIFY2(static_cast<int>(swapped) == -static_cast<int>(c.expected), c.label);
        }
    }

    void documentIDOrderComparesDigitRunsByValue() {
        using R = ComparisonResult;
        struct Case {
            const char* left;
            const char* right;
            SortOrder order;
            R expected;
        };
        // Digit runs compare as numbers, so 010 is 10 and follows 9. Letters compare without
        // regard to case first, and case decides only between IDs otherwise equal, with the lower
        // case in front: a before A. Identical IDs are the one way to get "same", since there is
        // nothing further to break the tie.
        const Case cases[] = {
            {"doc9", "doc10", SortOrder::forward, R::ascending},
            {"doc9", "doc10", SortOrder::reverse, R::descending},
            {"doc010", "doc9", SortOrder::forward, R::descending},
            {"apple", "Banana", SortOrder::forward, R::ascending},
            {"a", "A", SortOrder::forward, R::ascending},
            {"A", "a", SortOrder::forward, R::descending},
            {"same", "same", SortOrder::forward, R::same},
            {"item2", "item10", SortOrder::forward, R::ascending},
        };
        for (const auto& c : cases) {
            // The field values would order the other way: the key is the ID.
            const auto result = DocumentSortComparator::documentID(c.order).compare(
                holding(c.left, FirestoreValue::integer(2)), holding(c.right, FirestoreValue::integer(1)));
            QVERIFY2(result == c.expected, (std::string(c.left) + " vs " + c.right + ": " + name(result)).c_str());
        }
    }

    void sortingWithNaNsIsAStrictWeakOrderBothWays() {
        // The list mixes three plain NaNs, a negated one, both infinities and other kinds, in no
        // useful order. All IDs differ, so no two documents tie and std::sort, which is not
        // stable, has just one correct result.
        const std::vector<FirestoreDocument> documents = {
            holding("n3", number(notANumber)),
            holding("one", FirestoreValue::integer(1)),
            holding("n1", number(notANumber)),
            holding("flag", FirestoreValue::boolean(true)),
            holding("text", FirestoreValue::string("x")),
            holding("low", number(-infinity)),
            holding("gone", std::nullopt),
            holding("n10", number(-notANumber)),
            holding("half", number(2.5)),
            holding("nil", FirestoreValue::null()),
            holding("when", FirestoreValue::timestamp(instantFromUnixSeconds(5))),
            holding("n2", number(notANumber)),
            holding("high", number(infinity)),
        };
        // The boolean leads, then the numbers from minus infinity up, then the four NaNs by ID
        // with n10 after n3, then the timestamp and the string. The missing field and the null
        // share the last rank, so gone precedes nil by ID.
        const std::vector<std::string> forward = {"flag", "low", "one", "half", "high", "n1",  "n2",
                                                  "n3",   "n10", "when", "text", "gone", "nil"};
        for (auto order : {SortOrder::forward, SortOrder::reverse}) {
            const auto comparator = DocumentSortComparator::field("v", order);
            // Only ascending counts as less. std::sort has undefined behaviour when its predicate
            // is not a strict weak order, so the loops below test the predicate before it is
            // handed over; 13 documents make 2197 triples for each direction.
            const auto less = [&](const FirestoreDocument& a, const FirestoreDocument& b) {
                return comparator.compare(a, b) == ComparisonResult::ascending;
            };
            // Irreflexive, asymmetric and transitive over every pair and triple.
            for (const auto& a : documents) {
                QVERIFY(!less(a, a));
                for (const auto& b : documents) {
                    if (less(a, b)) QVERIFY(!less(b, a));
                    for (const auto& c : documents) {
                        if (less(a, b) && less(b, c)) QVERIFY(less(a, c));
                    }
                }
            }
            auto sorted = documents;
            std::sort(sorted.begin(), sorted.end(), less);
            auto expected = forward;
            // Reverse order must be the exact mirror of forward order, ties by ID and missing
            // values included, so one expected list is enough for both.
            if (order == SortOrder::reverse) std::reverse(expected.begin(), expected.end());
            QCOMPARE(ids(sorted), expected);
        }
    }

    void headingClicksPutTheClickedColumnFirst() {
        using C = DocumentSortComparator;
        struct Case {
            const char* label;
            std::vector<C> before;
            C::Key clicked;
            std::vector<C> after;
        };
        // The clicked column ends up first and the others keep their order behind it. If it was
        // already first, its direction flips; if it came later, it moves up and starts forward
        // again, even from reverse as the ID column does here. Moving instead of adding keeps a
        // column from standing in the order twice. An empty field name is a key like any other.
        const Case cases[] = {
            {"another column goes first", {C::documentID()}, C::Field{"a"}, {C::field("a"), C::documentID()}},
            {"the first column flips", {C::field("a"), C::documentID()}, C::Field{"a"},
             {C::field("a", SortOrder::reverse), C::documentID()}},
            {"flips back", {C::field("a", SortOrder::reverse)}, C::Field{"a"}, {C::field("a")}},
            {"a later column moves up, forward",
             {C::field("a"), C::documentID(SortOrder::reverse)},
             C::DocumentID{},
             {C::documentID(), C::field("a")}},
            {"an empty order", {}, C::Field{""}, {C::field("")}},
        };
        for (const auto& c : cases) QVERIFY2(sortOrderAfterClicking(c.before, c.clicked) == c.after, c.label);
    }
};

// The guiless main creates a QCoreApplication, which is enough because no widget is built here.
// The .moc include after it is required for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(DocumentTablePresenterTests)
#include "DocumentTablePresenterTests.moc"
