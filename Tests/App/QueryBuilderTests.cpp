// The query builder: the query it builds, the sentence that states it, the
// loaded field names it offers and its messages as tables; the sheet in a
// window running, saving and resetting through the store.

#include "Sheets/QueryBuilderPresenter.h"
#include "Sheets/QueryBuilderView.h"
#include "Widgets/Appearance.h"
#include "Widgets/Labels.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/WrappedText.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
namespace qb = tamrel::app::querybuilder;

namespace {

// The texts go into the draft exactly as given, spaces and blanks included, so trimming and
// refusing are left to the functions under test.
qb::FilterDraft row(const QString& field, QueryOperator operation, const QString& value) {
    qb::FilterDraft draft;
    draft.fieldPath = field;
    draft.operation = operation;
    draft.value = value;
    return draft;
}

// The defaults match what a newly opened sheet states: no sort field and a limit of 100. A case
// names only what differs from that. An order field that is left out is an empty string, which the
// builder reads as no sorting, whatever the direction says.
qb::Draft draftOf(std::vector<qb::FilterDraft> filters, const QString& orderField = {},
                  QueryOrder::Direction direction = QueryOrder::Direction::ascending, int limit = 100) {
    qb::Draft draft;
    draft.filters = std::move(filters);
    draft.orderField = orderField;
    draft.orderDirection = direction;
    draft.limit = limit;
    return draft;
}

// Builds a document of the users collection whose fields carry the given names. The value is the
// integer 1 throughout, because the field lists are made from names and never look at what is
// stored under them.
FirestoreDocument withFields(const std::string& id, std::vector<std::string> names) {
    FieldMap fields;
    // The names are taken by value and looped over by non-const reference, so each string can be
    // moved into the map without touching anything of the caller's.
    for (auto& name : names) fields.set(std::move(name), FirestoreValue::integer(1));
    return FirestoreDocument{"projects/p/databases/(default)/documents/users/" + id, fields, std::nullopt,
                             std::nullopt};
}

// Expected both from makeQuery and from the open sheet, for running as well as for saving, so a
// change of wording has to be made here once.
const QString kMissingField =
    "Every filter needs a field path. The saved-query name belongs in the separate Save for later section.";
// The general sentence for a value that the reader gives no line and column for, such as two
// values in one text or a text that is not valid Unicode. Ordinary syntax faults get the reader's
// own sentence instead.
const QString kInvalidValue =
    "Enter each filter value as valid extended JSON, such as \"active\", 42, true, or "
    "{\"$timestamp\": \"2026-01-01T00:00:00Z\"}.";

// Covers empty name parts and unclosed back quotes, in filter rows and in the sort field alike.
const QString kMalformedPath =
    "Enter the field path as field names separated by single dots, such as address.city; put a name that holds a "
    "dot between backquotes, such as `first.last`.";
// Kept apart from the malformed path: here the dots and quotes may be fine, but an unpaired
// surrogate has no UTF-8 form, so the text could not be sent as typed.
const QString kFieldPathNotText = "The field path holds characters that are not valid Unicode (an unpaired surrogate).";

// Takes the place of the browser. QDesktopServices calls a URL handler through the meta-object
// system, so this has to be a QObject with a real slot, and the links it receives are kept in
// order for the test to compare.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // The slot is looked up by the string "open" given to setUrlHandler, so renaming it breaks the
    // link test at run time and not when compiling.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// The first tests call the presenter functions directly with drafts and tables and need no window.
// The later ones open the sheet through the store, drive its widgets by object name and read the
// outcome from both the widgets and the store. Each window test makes its own WindowFixture, so
// rows, errors and saved queries are set up afresh. Qt Test runs the private slots as tests, and
// initTestCase once before them.
class QueryBuilderTests : public QObject {
    Q_OBJECT

    QueryBuilderView* openSheet(WindowFixture& fixture) {
        // Asks the store for the sheet, then waits until a dialog of that name is presented. The
        // cast gives null if the dialog is of another type, which is why several callers check the
        // result before using it.
        fixture.store().showQueryBuilder();
        return qobject_cast<QueryBuilderView*>(fixture.waitForPresentation("query-builder"));
    }

    // Looks the editors up anew at each call, in row order, so index 0 is the first condition.
    // Don't hold a list across adding or removing a row: it would miss new editors and could point
    // at deleted ones.
    static QList<QLineEdit*> fields(QDialog* sheet) { return sheet->findChildren<QLineEdit*>("query-condition-field"); }
    static QList<QLineEdit*> values(QDialog* sheet) { return sheet->findChildren<QLineEdit*>("query-condition-value"); }

private slots:
    void initTestCase() { prepareWindowTests(); }

    void operatorsAndChoices() {
        struct Case {
            QueryOperator operation;
            const char* label;
            bool needsArray;
        };
        const std::vector<Case> cases = {
            {QueryOperator::equal, "Is equal to", false},
            {QueryOperator::notEqual, "Is not equal to", false},
            {QueryOperator::lessThan, "Is less than", false},
            {QueryOperator::lessThanOrEqual, "Is at most", false},
            {QueryOperator::greaterThan, "Is greater than", false},
            {QueryOperator::greaterThanOrEqual, "Is at least", false},
            {QueryOperator::arrayContains, "Array contains", false},
            {QueryOperator::in, "Is one of", true},
            {QueryOperator::notIn, "Is not one of", true},
            {QueryOperator::arrayContainsAny, "Array contains any of", true},
        };
        // Comes before the loop because a failed QCOMPARE leaves the test: the index below can't
        // run past allQueryOperators, and an operator added there without a row here is noticed.
        QCOMPARE(cases.size(), allQueryOperators.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The position is checked too, so the table above fixes the order of the operators as
            // well as their labels.
            QCOMPARE(allQueryOperators[i], cases[i].operation);
            QCOMPARE(qb::label(cases[i].operation), QString(cases[i].label));
            // Three operators need an array: in, notIn and arrayContainsAny. arrayContains looks
            // for one element, so it takes a single value despite its name.
            QCOMPARE(qb::needsArrayValue(cases[i].operation), cases[i].needsArray);
        }
        QCOMPARE(qb::limitChoiceLabel(1000), QString("1000 documents"));
        QCOMPARE(qb::introLine(250),
                 QString("Start simple: leave conditions and sorting empty to load the first 250 documents."));
        QCOMPARE(qb::targetLine("demo-project", "(default)", std::string("users/a/orders")),
                 QString("Target: demo-project / (default) / users/a/orders"));
        // Without a collection the last part of the line becomes a prompt, while project and
        // database are still named.
        QCOMPARE(qb::targetLine("p", "db", std::nullopt), QString("Target: p / db / Choose a collection"));
    }

    void previewSentence() {
        struct Case {
            const char* label;
            qb::Draft draft;
            std::optional<std::string> collection;
            const char* sentence;
        };
        // The preview describes the draft without judging it: a value that is no JSON is repeated
        // as typed, and blank parts become "a field" or "a value". A fresh row differs from a
        // blank one, since its value already holds two quotes, the JSON empty string, and so reads
        // as is equal to "".
        const auto users = std::optional<std::string>("users");
        const std::vector<Case> cases = {
            {"nothing chosen", draftOf({}), users, "Read up to 100 documents from users with no conditions."},
            {"one row and a sort",
             draftOf({row("status", QueryOperator::equal, "\"active\"")}, "createdAt",
                     QueryOrder::Direction::descending, 25),
             users,
             "Read up to 25 documents from users where status is equal to \"active\", sorted by createdAt descending."},
            {"a fresh row", draftOf({qb::FilterDraft{}}), users,
             "Read up to 100 documents from users where a field is equal to \"\"."},
            {"trimmed paths and values, blanks named",
             draftOf({row("  score ", QueryOperator::greaterThanOrEqual, " 42 "),
                      row(" ", QueryOperator::arrayContainsAny, "  ")},
                     " name ", QueryOrder::Direction::ascending, 1000),
             users,
             "Read up to 1000 documents from users where score is at least 42 and a field array contains any of a "
             "value, sorted by name ascending."},
            {"a direction without a sort field", draftOf({}, "  ", QueryOrder::Direction::descending), users,
             "Read up to 100 documents from users with no conditions."},
            {"no collection", draftOf({}), std::nullopt,
             "Read up to 100 documents from the selected collection with no conditions."},
            {"the value is not read", draftOf({row("a", QueryOperator::in, "not json")}), users,
             "Read up to 100 documents from users where a is one of not json."},
        };
        for (const auto& c : cases) QCOMPARE(qb::preview(c.draft, c.collection), QString(c.sentence));
    }

    // The sentence shown cuts each part longer than shownPartLength to its
    // first characters and "…" (never half a surrogate pair); the rest is as
    // the whole sentence has it.
    void shownPreviewCutsOnlyLongParts() {
        // Every length below is derived from the limit, so the test holds if the limit changes. A
        // text of exactly that length stays whole; one more character makes it too long, and the
        // result is limit - 1 characters plus the ellipsis, again the limit in total.
        const int most = qb::shownPartLength;
        const QString fits(most, QLatin1Char('v'));
        const QString over = fits + QLatin1Char('w');
        const QString cut = QString(most - 1, QLatin1Char('v')) + QChar(0x2026);
        // A pair that would straddle the cut goes whole after it.
        const QString pair = QString(most - 2, QLatin1Char('v')) + QString::fromUtf16(u"😀") + "tail";
        QCOMPARE(qb::shownPart(fits), fits);
        QCOMPARE(qb::shownPart(over), cut);
        // The emoji takes two UTF-16 units, at positions limit - 2 and limit - 1 counted from
        // zero. Keeping limit - 1 units would leave its first half, so the cut moves back by one
        // and the result is one unit shorter than usual.
        QCOMPARE(qb::shownPart(pair), QString(most - 2, QLatin1Char('v')) + QChar(0x2026));
        const qb::Draft draft =
            draftOf({row(over, QueryOperator::equal, fits), row("b", QueryOperator::in, over)}, over);
        // Field, value, sort field and collection are each cut on their own. The value of the
        // first row just fits and stays whole, and the words between the parts are not counted
        // towards any limit.
        QCOMPARE(qb::shownPreview(draft, std::string(over.toStdString())),
                 "Read up to 100 documents from " + cut + " where " + cut + " is equal to " + fits + " and b is one of " +
                     cut + ", sorted by " + cut + " ascending.");
        // With nothing long to cut, both functions must give the same sentence, also when no
        // collection is chosen.
        QCOMPARE(qb::shownPreview(draftOf({}), std::nullopt), qb::preview(draftOf({}), std::nullopt));
    }

    void makeQueryBuildsWhatThePreviewStates() {
        const auto users = std::optional<std::string>("users");
        // Field paths are sent as the preview states them: trimmed.
        auto built = qb::makeQuery(draftOf({row(" status ", QueryOperator::equal, " \"active\" "),
                                            row("roles", QueryOperator::arrayContains, "null"),
                                            row("`a.b`", QueryOperator::in, "[\"admin\", \"editor\"]")},
                                           "  createdAt ", QueryOrder::Direction::descending, 25),
                                   users);
        // Ends the test before the optional is dereferenced and prints the builder's own error,
        // which tells more than a bare failure.
        QVERIFY2(built.query, qPrintable(built.error));
        const FirestoreQuery& query = *built.query;
        QCOMPARE(query.collectionID, std::string("users"));
        QCOMPARE(query.limit, std::int64_t(25));
        QCOMPARE(query.filters.size(), std::size_t(3));
        QCOMPARE(query.filters[0].fieldPath, std::string("status"));
        // The value text is read as JSON after the spaces around it are dropped, so the quotes
        // mark a string and are not part of it.
        QVERIFY(query.filters[0].value == FirestoreValue::string("active"));
        QCOMPARE(query.filters[1].operation, QueryOperator::arrayContains);
        // The text null is a real value, a Firestore null, and not the same as a missing one.
        // arrayContains accepts it because it needs no array.
        QVERIFY(query.filters[1].value.isNull());
        // Back quotes stay in the path that is sent. Without them a.b would mean the field b
        // inside the map a, and not one field whose name holds a dot.
        QCOMPARE(query.filters[2].fieldPath, std::string("`a.b`"));
        QCOMPARE(query.filters[2].value.kind(), FirestoreValue::Kind::array);
        QCOMPARE(query.orderBy.size(), std::size_t(1));
        QCOMPARE(query.orderBy[0].fieldPath, std::string("createdAt"));
        QCOMPARE(query.orderBy[0].direction, QueryOrder::Direction::descending);
        // Each build has filters of its own identity.
        QVERIFY(query.filters[0].id != query.filters[1].id);

        // A blank sort field means no ordering at all, so the descending direction is dropped and
        // not sent on without a field.
        const auto bare = qb::makeQuery(draftOf({}, " ", QueryOrder::Direction::descending), users);
        QVERIFY(bare.query && bare.query->filters.empty() && bare.query->orderBy.empty());
        QCOMPARE(bare.query->limit, std::int64_t(100));
        // A limit outside the choices is kept within 1...1000.
        QCOMPARE(qb::makeQuery(draftOf({}, {}, QueryOrder::Direction::ascending, 0), users).query->limit,
                 std::int64_t(1));
        // Out-of-range limits are brought to the nearest end and not refused: 0 becomes 1 and 5000
        // becomes 1000, and a query is built in both cases.
        QCOMPARE(qb::makeQuery(draftOf({}, {}, QueryOrder::Direction::ascending, 5000), users).query->limit,
                 std::int64_t(1000));
    }

    // The table covers which sentence wins as much as the wording of each one: rows are judged
    // before the collection, and within a row a blank path is reported rather than its value.
    void makeQueryReportsTheFirstFault() {
        const auto users = std::optional<std::string>("users");
        // Used twice below: for a lone IN row, and for the case where a faulty first row has to
        // win over a blank second row and a missing collection.
        const QString inArray = "The IN operator needs a JSON array value, for example [\"admin\", \"editor\"].";
        struct Case {
            const char* label;
            qb::Draft draft;
            std::optional<std::string> collection;
            QString error;
        };
        // The text 1, "x": 2 is refused although it would read well if pasted after a key inside
        // an object, where it would add a second member. One row must stand for exactly one value.
        const std::vector<Case> cases = {
            {"blank field path", draftOf({row(" \t ", QueryOperator::equal, "1")}), users, kMissingField},
            {"a fresh row", draftOf({qb::FilterDraft{}}), users, kMissingField},
            {"IN with one value", draftOf({row("role", QueryOperator::in, "\"admin\"")}), users, inArray},
            {"NOT_IN with a map", draftOf({row("role", QueryOperator::notIn, "{\"a\": 1}")}), users,
             "The NOT_IN operator needs a JSON array value, for example [\"admin\", \"editor\"]."},
            {"ARRAY_CONTAINS_ANY with null", draftOf({row("tags", QueryOperator::arrayContainsAny, "null")}), users,
             "The ARRAY_CONTAINS_ANY operator needs a JSON array value, for example [\"admin\", \"editor\"]."},
            {"two values in one text", draftOf({row("a", QueryOperator::equal, "1, \"x\": 2")}), users, kInvalidValue},
            {"lone surrogate", draftOf({row("a", QueryOperator::equal, QString(QChar(0xD800)))}), users, kInvalidValue},
            // Field paths Firestore could not read, or that would reach it
            // altered, are refused before anything runs.
            {"doubled dot", draftOf({row("a..b", QueryOperator::equal, "1")}), users, kMalformedPath},
            {"trailing dot", draftOf({row(" address. ", QueryOperator::equal, "1")}), users, kMalformedPath},
            {"unclosed back quote", draftOf({row("`a.b", QueryOperator::equal, "1")}), users, kMalformedPath},
            {"field path with a lone surrogate",
             draftOf({row(QStringLiteral("na") + QChar(0xDC00) + "me", QueryOperator::equal, "1")}), users,
             kFieldPathNotText},
            {"sort field", draftOf({row("a", QueryOperator::equal, "1")}, ".createdAt"), users, kMalformedPath},
            {"sort field with a lone surrogate", draftOf({}, QString(QChar(0xD83D))), users, kFieldPathNotText},
            // Rows come first, in order: the first faulty row wins over later
            // ones and over the missing collection.
            {"first row wins", draftOf({row("a", QueryOperator::in, "1"), row("", QueryOperator::equal, "1")}),
             std::nullopt, inArray},
            {"no collection", draftOf({row("a", QueryOperator::in, "[1]")}), std::nullopt,
             "Open a collection before running a query."},
        };
        // A failed build has to leave the query empty and carry one sentence, the first fault
        // found, so a caller can test the query alone to know whether to run it.
        for (const auto& c : cases) {
            const auto built = qb::makeQuery(c.draft, c.collection);
            QVERIFY2(!built.query, c.label);
            QCOMPARE(built.error, c.error);
        }

        // The reader's own sentence, its line and column counted in the text
        // as typed, never in the wrapper the value is read in, and speaking
        // of that text alone.
        struct Fault {
            QString typed;
            const char* error;
        };
        // Columns count from 1 in the typed text. For "  @" two spaces come first, so the fault is
        // at column 3. In the two-line case the second line is two spaces, then t, r, u at columns
        // 3 to 5, so the literal breaks at the bracket in column 6. An input that ends too early
        // is reported one past its last character: "[1," gives column 4.
        const std::vector<Fault> faults = {
            {"active", "Line 1, column 1: Syntax error while parsing value - invalid literal."},
            {"  @", "Line 1, column 3: Syntax error while parsing value - invalid literal."},
            {"", "Line 1, column 1: Syntax error while parsing value - unexpected end of input; expected '[', '{', "
                 "or a literal."},
            {"[1,", "Line 1, column 4: Syntax error while parsing value - unexpected end of input; expected '[', "
                    "'{', or a literal."},
            {"[1,\n  tru]", "Line 2, column 6: Syntax error while parsing value - invalid literal."},
            {"1}", "Line 1, column 2: Syntax error while parsing value - unexpected '}'; expected end of input."},
            {"\u201Cactive\u201D",
             "Line 1, column 1: Smart quotes aren\u2019t valid JSON. Replace the curly quote with a straight double "
             "quote (\")."},
        };
        for (const auto& fault : faults) {
            const auto built = qb::makeQuery(draftOf({row("status", QueryOperator::equal, fault.typed)}), users);
            QVERIFY(!built.query);
            // The expected texts hold curly quotes and apostrophes as UTF-8 bytes, so they are
            // decoded explicitly before comparing.
            QCOMPARE(built.error, QString::fromUtf8(fault.error));
        }

        // Well-formed paths pass as typed, quoted names included.
        for (const QString path : {"address.city", "`a.b`.c", "`first name`"}) {
            // The same path is used for the row and for the sort field, so a path that passes one
            // check but fails the other is caught.
            const auto built = qb::makeQuery(draftOf({row(path, QueryOperator::equal, "1")}, path), users);
            QVERIFY2(built.query, qPrintable(built.error));
            QCOMPARE(QString::fromStdString(built.query->filters.front().fieldPath), path);
        }
    }

    void loadedFieldNames() {
        QVERIFY(qb::knownFields({}).empty());
        // The name "a" occurs in two documents and must be listed once, while "b" and "B" are
        // different fields and both stay. The document without fields adds nothing.
        const std::vector<FirestoreDocument> documents = {withFields("1", {"b", "a"}), withFields("2", {"B", "a"}),
                                                          withFields("3", {}),
                                                          withFields("4", {"a.b", "a&b", "\u00e9"})};
        // Code-point order: upper case first, "&" before ".", beyond ASCII last.
        QCOMPARE(qb::knownFields(documents), (std::vector<std::string>{"B", "a", "a&b", "a.b", "b", "\u00e9"}));

        struct Case {
            const char* name;
            const char* path;
            const char* menu;
        };
        // A name goes bare into a path when it starts with a letter or underscore and goes on with
        // letters, digits or underscores, all ASCII. Others are put between back quotes, with a
        // backslash before any back quote or backslash inside: 2fa needs quotes for its leading
        // digit, and tick`s becomes `tick\`s`. The menu text is a separate matter: Qt takes a
        // single & as the mark of a shortcut letter, so it is doubled there.
        const std::vector<Case> cases = {
            {"status", "status", "status"},
            {"_private2", "_private2", "_private2"},
            {"a.b", "`a.b`", "a.b"},
            {"2fa", "`2fa`", "2fa"},
            {"first name", "`first name`", "first name"},
            {"a&b", "`a&b`", "a&&b"},
            {"tick`s", "`tick\\`s`", "tick`s"},
            {"back\\slash", "`back\\\\slash`", "back\\slash"},
            {"\u00e9t\u00e9", "`\u00e9t\u00e9`", "\u00e9t\u00e9"},
        };
        for (const auto& c : cases) {
            QCOMPARE(qb::fieldPathForName(c.name), QString::fromUtf8(c.path));
            QCOMPARE(qb::menuText(c.name), QString::fromUtf8(c.menu));
        }
    }

    void rowsMessagesAndLinks() {
        // Default-made drafts must have ids of their own, since the heading finds its row by id
        // and not by position or content.
        std::vector<qb::FilterDraft> rows(3);
        QCOMPARE(qb::conditionHeading(rows, rows[2].id), QString("Condition 3"));
        rows.erase(rows.begin());
        // Erasing the first row moves the others up, so the former second row is now Condition 1.
        // The number is worked out from the present list at each call and is not stored with the
        // row.
        QCOMPARE(qb::conditionHeading(rows, rows[0].id), QString("Condition 1"));
        QCOMPARE(qb::conditionHeading(rows, rows[1].id), QString("Condition 2"));
        // An id that is not in the list falls back to the first number and does not fail.
        QCOMPARE(qb::conditionHeading(rows, Uuid::random()), QString("Condition 1"));
        QCOMPARE(qb::removeLabel(""), QString("Remove filter"));
        // The path is repeated untrimmed here, unlike in the preview, hence the two spaces before
        // status.
        QCOMPARE(qb::removeLabel(" status"), QString("Remove filter for  status"));

        // A name of nothing but white space counts as empty, line breaks included.
        QVERIFY(qb::canSave("x") && !qb::canSave(" \n ") && !qb::canSave(""));
        QVERIFY(qb::isDirectionEnabled(" a") && !qb::isDirectionEnabled("  "));
        QVERIFY(qb::canRun(false) && !qb::canRun(true));

        using Kind = qb::Message::Kind;
        struct Case {
            std::optional<QString> error;
            std::optional<std::string> storeError;
            std::optional<QString> confirmation;
            Kind kind;
            const char* text;
        };
        // The sheet's own error comes first, then the store's, then the confirmation. A
        // confirmation is therefore never shown over an error, even when all three are set, as in
        // the second case.
        const std::vector<Case> cases = {
            {std::nullopt, std::nullopt, std::nullopt, Kind::none, ""},
            {QString("mine"), std::string("store"), QString("saved"), Kind::error, "mine"},
            {std::nullopt, std::string("store"), QString("saved"), Kind::error, "store"},
            {std::nullopt, std::nullopt, QString("saved"), Kind::confirmation, "saved"},
        };
        for (const auto& c : cases) {
            const auto shown = qb::message(c.error, c.storeError, c.confirmation);
            QCOMPARE(shown.kind, c.kind);
            QCOMPARE(shown.text, QString(c.text));
        }

        const std::string index = "https://console.cloud.google.com/firestore/indexes?create_composite=abc";
        QCOMPARE(qb::indexLinkTarget(index), std::optional<QUrl>(QUrl(QString::fromStdString(index))));
        // A link must have the https scheme and a host. The fourth text has the right scheme but
        // an empty host, so checking the scheme alone would let it through.
        for (const char* refused : {"http://console.cloud.google.com/x", "javascript:alert(1)", "file:///etc/passwd",
                                    "https:///nohost", "not a url"}) {
            QVERIFY2(!qb::indexLinkTarget(std::string(refused)), refused);
        }
        QVERIFY(!qb::indexLinkTarget(std::nullopt));
    }

    // --- The sheet in a window -------------------------------------------------------

    void conditionCardsFollowTheDarkAppearance() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        // The appearance is set before the sheet opens, so the card is made while the dark scheme
        // is already in force.
        fixture.store().setAppearance("Dark");
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        fixture.find<QPushButton>("add-query-condition")->click();
        auto* card = sheet->findChild<QFrame*>("query-condition");
        QVERIFY(card);
        // The card fills with the window's own base colour, and its texts
        // read on it.
        const QPalette dark = schemePalette(ColorScheme::dark);
        // Without this flag a widget does not paint its palette's background itself, and the
        // colour compared below would say nothing about the screen.
        QVERIFY(card->autoFillBackground());
        const QColor fill = card->palette().color(card->backgroundRole());
        QCOMPARE(fill, dark.color(QPalette::Base));
        auto* heading = card->findChild<QLabel*>("query-condition-heading");
        QVERIFY(heading);
        const QColor text = heading->palette().color(heading->foregroundRole());
        // Lightness runs from 0 to 255. The signed difference asks for text well lighter than the
        // card, so dark text on a light card fails as surely as two similar shades do.
        QVERIFY2(text.lightness() - fill.lightness() > 100, qPrintable(text.name() + " on " + fill.name()));
        // What is drawn: the card's inside is dark.
        const QImage drawn = card->grab().toImage();
        // The palette checks show what was asked for; this samples a rendered pixel, just inside
        // the right edge at half height, to show that the dark fill was in fact painted.
        QVERIFY(drawn.pixelColor(card->width() - 4, card->height() / 2).lightness() < 80);
    }

    void opensFreshAndStatesTheQuery() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        QCOMPARE(sheet->size(), QSize(820, 700));
        // The pointer is kept for the whole test, so the later checks also show that the same
        // widget follows every change without being opened again.
        auto* preview = fixture.find<ui::WrappedText>("query-preview");
        QCOMPARE(preview->text(), QString("Read up to 100 documents from users with no conditions."));
        QCOMPARE(fixture.find<QLabel>("query-target")->text(), QString("Target: demo-project / (default) / users"));
        QVERIFY(fixture.find("query-no-conditions")->isVisible());
        QVERIFY(!fixture.find("query-builder-error")->isVisible());
        QVERIFY(!fixture.find("cancel-query")->isVisible());
        QVERIFY(!fixture.find("query-missing-index")->isVisible());
        // The direction has no meaning until a sort field is typed, and saving needs a name, so
        // both start disabled.
        QVERIFY(!fixture.find<QComboBox>("query-direction")->isEnabled());
        QVERIFY(!fixture.find<QPushButton>("query-save")->isEnabled());

        // Three rows; removing the first renumbers the others.
        auto* add = fixture.find<QPushButton>("add-query-condition");
        for (int i = 0; i < 3; ++i) add->click();
        QVERIFY(!fixture.find("query-no-conditions")->isVisible());
        QCOMPARE(preview->text(),
                 QString("Read up to 100 documents from users where a field is equal to \"\" and a field "
                         "is equal to \"\" and a field is equal to \"\"."));
        // The second and third rows are told apart by their paths, so after the first is removed
        // it is clear which ones are left.
        fields(sheet)[1]->setText("status");
        fields(sheet)[2]->setText("score");
        sheet->findChildren<QPushButton*>("query-condition-remove")[0]->click();
        // The count is polled, because the removed row's widgets need not be gone the moment the
        // click returns.
        QTRY_COMPARE(fields(sheet).size(), 2);
        QStringList headings;
        for (auto* label : sheet->findChildren<QLabel*>("query-condition-heading")) headings << label->text();
        QCOMPARE(headings, (QStringList{"Condition 1", "Condition 2"}));
        // The button's name follows its row: status was in the second row and is now in the first.
        QCOMPARE(sheet->findChildren<QPushButton*>("query-condition-remove")[0]->accessibleName(),
                 QString("Remove filter for status"));

        // An example replaces the whole value; the operator and sort follow.
        values(sheet)[1]->setText("42");
        auto* examples = sheet->findChildren<QPushButton*>("query-condition-examples")[1]->menu();
        // The examples are picked by position; the fourth is the array, which fits the operator Is
        // one of chosen next.
        examples->actions()[3]->trigger();
        QCOMPARE(values(sheet)[1]->text(), QString("[\"admin\", \"editor\"]"));
        auto* operation = sheet->findChildren<QComboBox*>("query-condition-operator")[1];
        operation->setCurrentIndex(operation->findText("Is one of"));
        // The spaces are deliberate: they must not keep the direction disabled, and the preview
        // below shows the sort field without them.
        fixture.find<QLineEdit>("query-sort-field")->setText(" score ");
        QVERIFY(fixture.find<QComboBox>("query-direction")->isEnabled());
        fixture.find<QComboBox>("query-direction")->setCurrentIndex(1);
        auto* limit = fixture.find<QComboBox>("query-limit");
        QCOMPARE(limit->itemText(0), QString("25 documents"));
        // Each choice carries its plain number as item data, so it is found by 250 and does not
        // depend on the label's wording.
        limit->setCurrentIndex(limit->findData(250));
        QCOMPARE(preview->text(), QString("Read up to 250 documents from users where status is equal to \"\" and score "
                                          "is one of [\"admin\", \"editor\"], sorted by score descending."));
        QCOMPARE(fixture.find<QLabel>("query-builder-intro")->text(),
                 QString("Start simple: leave conditions and sorting empty to load the first 250 documents."));
        QCOMPARE(sheet->draft().filters.size(), std::size_t(2));
    }

    void runsAndShowsFaultsInOrder() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto* sheet = openSheet(fixture);
        fixture.find<QPushButton>("add-query-condition")->click();
        auto* error = fixture.find<ui::ReadableErrorLabel>("query-builder-error");
        auto* run = fixture.find<QPushButton>("query-run");

        // A blank path, then an unquoted text: each shown, nothing run, the rows kept.
        fields(sheet)[0]->setText("  ");
        run->click();
        QCOMPARE(error->message(), kMissingField);
        QVERIFY(error->isVisible());
        fields(sheet)[0]->setText(" status ");
        values(sheet)[0]->setText("active");
        run->click();
        QVERIFY2(error->message().startsWith("Line 1, column 1: "), qPrintable(error->message()));
        // Neither faulty run got as far as the store, which would otherwise hold a last query.
        QVERIFY(!store.lastQuery());

        // The sheet's own error wins over the store's; the store's shows alone.
        store.setQueryBuilderError(std::string("Firestore rejected this query: bad"));
        QVERIFY(error->message().startsWith("Line 1, column 1: "));
        // Reset has to clear both errors, the sheet's and the store's. If the store's were left,
        // it would show as soon as the sheet's own was gone.
        fixture.find<QPushButton>("query-reset")->click();
        QVERIFY(!store.queryBuilderError());
        QVERIFY(!error->isVisible());
        store.setQueryBuilderError(std::string("Firestore rejected this query: bad"));
        QCOMPARE(error->message(), QString("Firestore rejected this query: bad"));

        // A valid run: the path is sent trimmed and the results close the sheet.
        fixture.find<QPushButton>("add-query-condition")->click();
        fields(sheet)[0]->setText(" status ");
        values(sheet)[0]->setText("\"inactive\"");
        run->click();
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(store.lastQuery());
        QCOMPARE(store.lastQuery()->filters.at(0).fieldPath, std::string("status"));
        // The result is compared with the one demo document that matches, so the filter is known
        // to have reached the data and not just the store's record of the last query.
        QCOMPARE(documentIDs(store.documents()), std::vector<std::string>{"joran"});
    }

    void keysRunOnlyWithControl() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto* sheet = openSheet(fixture);
        // Keys go to the active window: the sheet, not the workspace window.
        sheet->activateWindow();
        // Activation is carried out by the window system and may come later, so it is waited for;
        // keys sent earlier could miss the sheet.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(sheet));
        fixture.find<QPushButton>("add-query-condition")->click();
        auto* field = fields(sheet)[0];
        field->setFocus();
        field->setText("status");
        // With this the draft is valid and could run. Had it been faulty, a stray Return could
        // fail to run for that reason and the test would prove nothing.
        values(sheet)[0]->setText("\"active\"");

        // Return in any field runs nothing and closes nothing.
        for (auto* input : {field, values(sheet)[0], fixture.find<QLineEdit>("query-sort-field"),
                            fixture.find<QLineEdit>("saved-query-name")}) {
            input->setFocus();
            QTest::keyClick(input, Qt::Key_Return);
            // The Enter key of the number pad is another key code than Return and comes with a
            // modifier of its own. It must not be taken for the Ctrl combination, nor press a
            // default button as dialogs do by habit.
            QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
        }
        QCOMPARE(fixture.presentation(), static_cast<QDialog*>(sheet));
        QVERIFY(!store.lastQuery());

        // Ctrl+Return does nothing while documents load, and runs otherwise.
        field->setFocus();
        // The loading state is set directly on the store, so no real load has to be timed. The
        // shortcut must obey it by itself, as a disabled button does not stop a key from being
        // handled.
        store.setIsLoadingDocuments(true);
        QVERIFY(!fixture.find<QPushButton>("query-run")->isEnabled());
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!store.lastQuery());
        store.setIsLoadingDocuments(false);
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(store.lastQuery());
        // The three demo documents whose status is active come back, so the shortcut ran the whole
        // draft and not an empty query.
        QCOMPARE(store.documents().size(), std::size_t(3));
    }

    void chooseALoadedField() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        // Emptied before the sheet opens, because the demo window already has documents and the
        // menus would have names to offer from the start.
        store.setDocuments({});
        auto* sheet = openSheet(fixture);
        fixture.find<QPushButton>("add-query-condition")->click();
        auto* rowMenu = sheet->findChildren<QPushButton*>("query-condition-loaded-fields")[0];
        auto* sortMenu = fixture.find<QPushButton>("query-sort-loaded-fields");
        QVERIFY(!rowMenu->isVisible() && !sortMenu->isVisible());

        store.setDocuments({withFields("1", {"b", "a.b"}), withFields("2", {"B", "a&b", "a"})});
        // The documents changed while the sheet was open, so the menus have to follow the store
        // and not just its state at opening.
        QVERIFY(rowMenu->isVisible() && sortMenu->isVisible());
        // Sending the signal by hand lets the menu prepare its entries as it does on opening,
        // without a real popup that would take over mouse and keyboard.
        Q_EMIT rowMenu->menu()->aboutToShow();
        QStringList texts;
        QStringList names;
        for (auto* action : rowMenu->menu()->actions()) {
            texts << action->text();
            // The name travels in the action's data. The text can't serve for that, as it may hold
            // a doubled &, as in a&&b for the field a&b.
            names << action->data().toString();
        }
        QCOMPARE(texts, (QStringList{"B", "a", "a&&b", "a.b", "b"}));
        QCOMPARE(names, (QStringList{"B", "a", "a&b", "a.b", "b"}));

        // A top-level "a.b" is back-quoted, and the query sends that path.
        rowMenu->menu()->actions()[3]->trigger();
        QCOMPARE(fields(sheet)[0]->text(), QString("`a.b`"));
        Q_EMIT sortMenu->menu()->aboutToShow();
        // Index 2 is a&b in the sorted list. The path gets a single &, which shows that it is made
        // from the data and not from the menu text.
        sortMenu->menu()->actions()[2]->trigger();
        QCOMPARE(fixture.find<QLineEdit>("query-sort-field")->text(), QString("`a&b`"));
        QCOMPARE(
            fixture.find<ui::WrappedText>("query-preview")->text(),
            QString("Read up to 100 documents from users where `a.b` is equal to \"\", sorted by `a&b` ascending."));
        fixture.find<QPushButton>("query-run")->click();
        QTRY_VERIFY(store.lastQuery());
        QCOMPARE(store.lastQuery()->filters.at(0).fieldPath, std::string("`a.b`"));
        QCOMPARE(store.lastQuery()->orderBy.at(0).fieldPath, std::string("`a&b`"));
    }

    void saveForLater() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto* sheet = openSheet(fixture);
        fixture.find<QPushButton>("add-query-condition")->click();
        fields(sheet)[0]->setText("status");
        values(sheet)[0]->setText("\"active\"");
        auto* name = fixture.find<QLineEdit>("saved-query-name");
        auto* save = fixture.find<QPushButton>("query-save");
        // Spaces alone are no name, so the button stays disabled until there is something to save
        // under.
        name->setText("   ");
        QVERIFY(!save->isEnabled());
        name->setText("  Active users  ");
        QVERIFY(save->isEnabled());
        save->click();
        auto* confirmation = fixture.find<ui::SymbolTextLabel>("query-builder-confirmation");
        // Saving finishes later than the click, so the confirmation is polled; the checks below
        // rely on it having ended.
        QTRY_VERIFY(confirmation->isVisible());
        QCOMPARE(confirmation->text(),
                 QString("Saved \u201CActive users\u201D locally. You can run it from Saved Queries in the sidebar."));
        // Emptying the name also disables Save, so a second click can't store the same query
        // twice.
        QCOMPARE(name->text(), QString());
        QVERIFY(!save->isEnabled());
        QCOMPARE(store.savedQueries().size(), std::size_t(1));
        QCOMPARE(store.savedQueries()[0].name, std::string("Active users"));
        QCOMPARE(store.savedQueries()[0].query.filters.at(0).fieldPath, std::string("status"));
        // Saving neither runs nor closes, and keeps the rows.
        QVERIFY(!store.lastQuery());
        QCOMPARE(fixture.presentation(), static_cast<QDialog*>(sheet));
        QCOMPARE(fields(sheet)[0]->text(), QString("status"));

        // A faulty row is reported before anything is saved; the
        // confirmation gives way to the error.
        fields(sheet)[0]->setText("");
        name->setText("Broken");
        save->click();
        QCOMPARE(fixture.find<ui::ReadableErrorLabel>("query-builder-error")->message(), kMissingField);
        QVERIFY(!confirmation->isVisible());
        QCOMPARE(store.savedQueries().size(), std::size_t(1));
        // After a refused save the name stays, so the reader can mend the row and press Save again
        // without retyping it. The last step of this test relies on it.
        QCOMPARE(name->text(), QString("Broken"));

        // A save that ends after the sheet closed completes in the store and
        // touches no sheet.
        fields(sheet)[0]->setText("score");
        // The sheet is closed right after the click with no event loop run between, so the save
        // may still be under way. It must belong to the store and not to the sheet, or closing
        // would lose it.
        save->click();
        sheet->reject();
        QVERIFY(fixture.waitForNoPresentation());
        QTRY_COMPARE(store.savedQueries().size(), std::size_t(2));
        QCOMPARE(store.queryStatus(), std::string("Saved query Broken"));
    }

    // A long value pasted into a condition (as long as a line field holds)
    // and a long name leave the sheet its width: the sentences that repeat
    // them wrap, with a part too long to read cut with "…" (the whole
    // sentence in the tooltip and the accessible name), and every control
    // stays in sight.
    void aLongPastedValueLeavesTheSheetItsWidth() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        fixture.find<QPushButton>("add-query-condition")->click();
        // With its two quotes the value has 30002 characters, below the 32767 that a QLineEdit
        // holds by default, so nothing is cut off when it is pasted. The quotes make it valid
        // JSON, which the save further down needs.
        const QString value = QLatin1Char('"') + QString(30000, QLatin1Char('x')) + QLatin1Char('"');
        auto* data = new QMimeData;
        data->setText(value);
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        // A fresh row already holds two quotes. They are selected so that the paste replaces them;
        // otherwise the value would end up beside or between them and no longer match.
        values(sheet)[0]->selectAll();
        values(sheet)[0]->setFocus();
        QTest::keyClick(values(sheet)[0], Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(values(sheet)[0]->text(), value);
        auto* name = fixture.find<QLineEdit>("saved-query-name");
        name->setText(QString(5000, QLatin1Char('n')));
        fields(sheet)[0]->setText("status");
        fixture.find<QPushButton>("query-save")->click();
        auto* confirmation = fixture.find<ui::SymbolTextLabel>("query-builder-confirmation");
        QTRY_VERIFY(confirmation->isVisible());
        QCOMPARE(confirmation->text(), querybuilder::savedConfirmation(QString(5000, QLatin1Char('n'))));
        // Lets pending layout work finish, so the sizes measured below are the final ones.
        QCoreApplication::processEvents();

        QCOMPARE(sheet->size(), QSize(820, 700));
        const QRect inside = sheet->rect();
        for (const char* identifier : {"query-condition-value", "query-condition-operator", "query-condition-remove",
                                       "query-save", "query-run", "query-builder-confirmation", "query-preview"}) {
            QWidget* widget = fixture.find(identifier);
            QVERIFY2(widget && widget->isVisible(), identifier);
            // Widgets lie at different depths, some inside the scroll area, so their positions are
            // brought into the sheet's coordinates before they are compared.
            const QRect area(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
            // Only left and right are checked, as sections may well scroll up and down.
            // QRect::right() is the last column inside the rectangle for both, so equality still
            // means the widget fits.
            QVERIFY2(inside.left() <= area.left() && area.right() <= inside.right(),
                     qPrintable(QStringLiteral("%1 at %2..%3 of %4")
                                    .arg(identifier)
                                    .arg(area.left())
                                    .arg(area.right())
                                    .arg(inside.right())));
        }
        // The sections are no wider than the area that scrolls them.
        auto* scroll = sheet->findChild<QScrollArea*>();
        // Were the content wider than the viewport, its right part would be reachable only by
        // scrolling sideways, even with the sheet at its proper size.
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());

        const QString whole = querybuilder::preview(sheet->draft(), std::string("users"));
        QVERIFY(whole.contains(value));
        auto* preview = fixture.find<ui::WrappedText>("query-preview");
        QCOMPARE(preview->text(), querybuilder::shownPreview(sheet->draft(), std::string("users")));
        // The cut value is limit - 1 characters and the ellipsis; its opening quote counts and its
        // closing one is lost. The full stop after it belongs to the sentence.
        QVERIFY(preview->text().contains(" is equal to " + value.left(querybuilder::shownPartLength - 1) + "…."));
        QVERIFY(preview->text().size() < 400);
        // The full text stays reachable for screen readers and in the tooltip, although the label
        // shows the short form.
        QCOMPARE(preview->accessibleName(), whole);
        QCOMPARE(preview->toolTip(), ui::plainToolTip(whole));

        // A fault in such a value: its sentence (which quotes none of it)
        // wraps in the sheet's width.
        for (const QString& faulty : {"{\"$timestamp\": \"" + QString(3000, QLatin1Char('z')) + "\"}",
                                      "\"" + QString(3000, QLatin1Char('q'))}) {
            // The first value is sound JSON whose timestamp is no time, the second a string that
            // never ends, so two different kinds of fault are tried with long input.
            values(sheet)[0]->setText(faulty);
            fixture.find<QPushButton>("query-run")->click();
            auto* error = fixture.find<ui::ReadableErrorLabel>("query-builder-error");
            QVERIFY(error->isVisible());
            // The value has over 3000 characters, so a message that quoted it could not stay under
            // 300.
            QVERIFY(error->message().size() < 300);
            QCoreApplication::processEvents();
            const QRect area(error->mapTo(sheet, QPoint(0, 0)), error->size());
            QVERIFY2(area.right() <= inside.right(), qPrintable(error->message()));
        }
    }

    void cancelResetAndTheIndexLink() {
        WindowFixture fixture;
        auto client = reachableFirestore();
        fixture.openConnectedWindow(client);
        auto& store = fixture.store();
        store.openCollectionPath("items-test-project");
        // The collection's first load ends before the script below is installed, so what waits at
        // the gate later is the run started from the sheet.
        QTRY_VERIFY(!store.isLoadingDocuments());
        auto gate = std::make_shared<Gate>();
        const std::string link = "https://console.cloud.google.com/firestore/indexes?create_composite=xyz";
        // Shared between the test and the script: turning it over changes how the next run ends
        // without installing a new script. The script holds its own share, so flag and gate stay
        // alive for a run that ends late.
        auto failing = std::make_shared<bool>(false);
        client->runQueryScript = [gate, failing, link](const FirestoreQuery&, std::stop_token stop) {
            if (*failing) throw FirestoreClientError::missingIndex("The query requires an index.", link);
            // The wait is given the stop token, so a cancelled run can leave the gate without the
            // gate being opened.
            gate->wait(stop);
            return std::vector<FirestoreDocument>{};
        };
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        auto* cancel = fixture.find<QPushButton>("cancel-query");
        auto* run = fixture.find<QPushButton>("query-run");

        // While a query runs: no second run, and Cancel Query keeps the sheet.
        run->click();
        // Waits until the query has reached the client. Cancelling sooner might only stop a run
        // that had not begun.
        QTRY_VERIFY(gate->hasWaiter());
        QVERIFY(cancel->isVisible());
        QVERIFY(!run->isEnabled());
        cancel->click();
        QVERIFY(!cancel->isVisible());
        QVERIFY(run->isEnabled());
        QCOMPARE(store.queryStatus(), std::string("Query cancelled"));
        QCOMPARE(fixture.presentation(), static_cast<QDialog*>(sheet));

        // A run that needs an index: the store's sentence and the link.
        *failing = true;
        run->click();
        auto* indexLink = fixture.find<QPushButton>("query-missing-index");
        // The failure travels from the client through the store before the link appears, so it is
        // polled. The error text checked next is then in place as well.
        QTRY_VERIFY(indexLink->isVisible());
        auto* error = fixture.find<ui::ReadableErrorLabel>("query-builder-error");
        QVERIFY2(error->message().contains("The query requires an index."), qPrintable(error->message()));
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        // http is caught too, so a link wrongly let through further down would be counted here and
        // not open a real browser.
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        indexLink->click();
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QString::fromStdString(link))}));
        // Only https goes to the browser.
        store.setMissingIndexURL(std::string("http://example.com/index"));
        indexLink->click();
        // URL handlers are set for the whole process, while the catcher lives in this function;
        // left in place they would outlast it and affect later tests.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
        // One link in all: the https one from before. The http link added nothing.
        QCOMPARE(catcher.opened.size(), 1);
        // The valid link is put back, so the following steps on Reset and the next run start from
        // the usual state.
        store.setMissingIndexURL(link);

        // Reset clears the rows and messages but keeps the link; the next run drops it.
        fixture.find<QPushButton>("add-query-condition")->click();
        fixture.find<QPushButton>("query-reset")->click();
        // The row's editors may be gone already or merely hidden until they are deleted, so either
        // is accepted. The draft checked next says for certain that the row has left the query.
        QVERIFY(fields(sheet).isEmpty() || !fields(sheet)[0]->isVisible());
        QVERIFY(sheet->draft().filters.empty());
        QVERIFY(!error->isVisible());
        QVERIFY(indexLink->isVisible());
        *failing = false;
        run->click();
        // Checked while the new run is still held at the gate, which shows that the link goes when
        // a run starts and not when it succeeds.
        QVERIFY(!indexLink->isVisible());
        // Opening the gate lets the script return an empty result. That is still a success, so the
        // sheet closes.
        gate->open();
        QVERIFY(fixture.waitForNoPresentation());
    }
};

// Supplies main with an application object and runs the test class. The include after it brings in
// the code moc makes for the Q_OBJECT classes of a .cpp file; without it the program would not
// link.
QTEST_MAIN(QueryBuilderTests)
#include "QueryBuilderTests.moc"
