// The developer utilities: the catalogue, search and control rules and every
// tool's run as tables, and the panel's wiring (rows, raw inputs, runs on a
// worker, tool changes, "Use selection", copy and save) over a demo store.

#include "DeveloperTools/DeveloperToolsView.h"
#include "DeveloperTools/DeveloperUtilitiesPanel.h"
#include "DeveloperTools/DeveloperUtilitiesPresenter.h"
#include "Store/AsyncBridge.h"
#include "StoreFixture.h"
#include "Values/ExtendedJSON.h"
#include "Values/Presentation.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/Tones.h"
#include "Widgets/Appearance.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using utilities::UtilityKind;
using utilities::UtilityRequest;

namespace {

// Ends in a slash because document() joins the short path straight onto it: "users/x" becomes the
// full resource name ending in "documents/users/x". The tests then select that document by its
// last segment, "x".
const std::string kRoot = "projects/demo-project/databases/(default)/documents/";

// Builds a stored document from a short path and its fields, moving the fields in. The last two
// optional members stay unset, as none of these tests reads them.
FirestoreDocument document(const std::string& path, FieldMap fields) {
    return FirestoreDocument{kRoot + path, std::move(fields), std::nullopt, std::nullopt};
}

// Sets the kind and the two texts and leaves the rest of the request at its defaults, which the
// tables below rely on: "format pretty" sets no print option yet expects indented output, and
// "convert to lines" sets no formats yet expects one JSON object per line.
UtilityRequest request(UtilityKind kind, const QString& input, const QString& secondary = {}) {
    UtilityRequest r;
    r.kind = kind;
    r.input = input;
    r.secondaryInput = secondary;
    return r;
}

// Gives the filter a fresh random identifier, so two calls with equal arguments do not build
// identical filters. A test that compares whole queries should therefore compare against the same
// query object, as controlsPerTool does with users.
QueryFilter filter(const std::string& path, QueryOperator operation, FirestoreValue value) {
    return QueryFilter{Uuid::random(), path, operation, std::move(value)};
}

// Ascending order on one path, again with a random identifier, so the same care applies when whole
// queries are compared.
QueryOrder order(const std::string& path) { return QueryOrder{Uuid::random(), path, QueryOrder::Direction::ascending}; }

// Expected from two tools, the Firestore inspector and the schema validator, when there is neither
// typed input nor a selected document. The validator checks this before it reads its rules: the
// row with "not rules" as its rules text still expects this message.
const QString kNoDocument = "Select a document or provide Firestore Extended JSON input.";
// Expected both for a rules text that is an object and for an array holding something other than
// objects, such as [1].
const QString kNotRules = "Rules must be a JSON array of objects.";

// The panel of a developer-tools window opened on its Utilities tab.
struct UtilitiesWindow {
    // Switches the store to the Utilities tab and hands the same store back, so that it can run
    // inside the constructor's initialiser list. The tab is thus set before the view is built from
    // the store, and currentPanel() can be the utilities panel from the start.
    static WorkspaceStore& onUtilitiesTab(WorkspaceStore& store) {
        store.setDeveloperToolTab(DeveloperToolTab::utilities);
        return store;
    }
    // Ends the program through qFatal when the window or panel is not there. QVERIFY would merely
    // return from this constructor, and the calling test would go on with a null panel. The store
    // is held by the view, so a test declares its store before this window and the window is
    // destroyed first.
    explicit UtilitiesWindow(WorkspaceStore& store) : view(onUtilitiesTab(store)) {
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) qFatal("the developer tools were not exposed");
        panel = qobject_cast<DeveloperUtilitiesPanel*>(view.currentPanel());
        if (!panel) qFatal("no utilities panel");
    }
    // Looks a widget up by object name among the view's descendants, however deep. T must fit the
    // widget's real class, or the search finds nothing; the QWidget default serves where just
    // visibility is checked. A miss ends the program, so callers use the result without a null
    // check.
    template <typename T = QWidget>
    T* find(const QString& identifier) const {
        auto* found = view.findChild<T*>(identifier);
        if (!found) qFatal("no widget %s", qPrintable(identifier));
        return found;
    }
    // Clicks the tool's row in the sidebar.
    bool choose(UtilityKind kind) const {
        // Makes the row current through the tree instead of sending a mouse event; the selection
        // signal runs before setCurrentItem() returns, so the panel can be asked at once. The
        // iterator also passes over the group headings, and the identifier stored on the item
        // tells the tool rows apart. The result is false when no listed row carries the
        // identifier, and true when the tool was already selected.
        auto* list = find<QTreeWidget>("utility-list");
        for (QTreeWidgetItemIterator it(list); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole + 2).toString() == QString(utilities::info(kind).identifier)) {
                list->setCurrentItem(*it);
                return panel->selected() == kind;
            }
        }
        return false;
    }
    // The status line's text, whichever identifier it carries now.
    QString statusText() const {
        // The label's object name changes with the error state, so the name to look for is chosen
        // from isError() at each call. A label that is not found gives an empty text, which makes
        // the caller's comparison fail instead of ending the program.
        auto* label = view.findChild<QLabel*>(panel->isError() ? "utility-error" : "utility-status");
        return label ? label->text() : QString();
    }
    // Presses Preview and waits for the run to end.
    bool runPreview() const {
        // The click has to start the run before it returns, so a panel that is not running right
        // afterwards means that nothing was started, and the result is false. A run that ends in
        // an error still counts as ended: callers check isError() or the status for the outcome.
        find<QPushButton>("utility-preview")->click();
        if (!panel->isRunning()) return false;
        // The spy can be attached after the click because no event loop runs between the
        // isRunning() check and wait(), so the end of the run is not reported unseen. The count
        // covers a signal that has been recorded although wait() itself returned false. After 30
        // seconds without a signal the run counts as failed.
        QSignalSpy finished(panel, &DeveloperUtilitiesPanel::runFinished);
        return finished.wait(30000) || finished.count() > 0;
    }
    DeveloperToolsView view;
    // Points at a widget that belongs to the view and is not deleted here, so it is valid for as
    // long as the view member lives.
    DeveloperUtilitiesPanel* panel = nullptr;
};

}  // namespace

class DeveloperUtilitiesTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once, before the first test, so the shared window setup is in place
    // when the panel tests open their windows.
    void initTestCase() { prepareWindowTests(); }

    // --- Presenters ---------------------------------------------------------------

    void searchFindsToolsByTitleSummaryAndGroup() {
        struct Case {
            QString search;
            std::vector<UtilityKind> expected;
        };
        // The expected lists are compared as vectors, so the order of the matches counts as well
        // as their membership. The upper-case and mixed-case rows show that letter case is
        // ignored, and the last row that a search without matches gives an empty list.
        const std::vector<Case> cases = {
            {"", {utilities::allUtilityKinds.begin(), utilities::allUtilityKinds.end()}},
            {"firestore", {UtilityKind::inspectFirestore, UtilityKind::validateSchema, UtilityKind::preflightQuery}},
            {"FIRESTORE", {UtilityKind::inspectFirestore, UtilityKind::validateSchema, UtilityKind::preflightQuery}},
            {"bAsE64", {UtilityKind::inspectString}},
            {"json",
             {UtilityKind::formatJSON, UtilityKind::validateJSON, UtilityKind::compareJSON, UtilityKind::jsonPath,
              UtilityKind::convertData, UtilityKind::inspectFirestore}},
            {"nothing like it", {}},
        };
        for (const auto& c : cases) {
            QVERIFY2(utilities::matchingUtilities(c.search) == c.expected, qPrintable(c.search));
        }
        // Six, three and one tools per group, in catalogue order.
        std::map<std::string, int> groups;
        // A group name that does not occur reads as zero from the map, so a renamed group fails
        // the comparison below. The three counts add up to the ten tools that the panel test
        // expects to see listed.
        for (const auto kind : utilities::allUtilityKinds) ++groups[utilities::info(kind).group];
        QCOMPARE(groups["Data"], 6);
        QCOMPARE(groups["Firestore"], 3);
        QCOMPARE(groups["Inspect"], 1);
        for (const auto kind : utilities::allUtilityKinds) {
            // Going from kind to title and back works only if no two tools share a title, so this
            // also guards the titles' uniqueness.
            QVERIFY(utilities::utilityFromTitle(utilities::title(kind)) == kind);
        }
    }

    // Expects the group headings to take the secondary tone of the palette in force. An item's
    // foreground is a stored brush, not something the tree derives from the palette, so the panel
    // has to set it again whenever the palette changes.
    void groupHeadingsFollowTheAppearance() {
        StoreFixture stores;
        auto store = stores.demoStore();
        UtilitiesWindow window(*store);
        auto* list = window.find<QTreeWidget>("utility-list");
        // Without this check an empty list would let the loops below pass with nothing compared.
        QVERIFY(list->topLevelItemCount() > 1);
        // Dark comes round a second time so that a colour taken once and kept, or changed just on
        // the first switch, is caught. No wait is needed after setPalette(), since the view gets
        // its palette change event before the call returns.
        for (const auto scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
            window.view.setPalette(schemePalette(scheme));
            const QColor secondary = ui::toneColor(ui::Tone::Secondary, schemePalette(scheme));
            for (int group = 0; group < list->topLevelItemCount(); ++group) {
                QCOMPARE(list->topLevelItem(group)->foreground(0).color(), secondary);
            }
        }
    }

    void controlsPerTool() {
        // One row per tool and selection state. The field selected is the given condition, whether
        // a document is selected; input, second and useSelection are the expected answers on
        // showing the first editor, showing the second one and enabling "Use selection".
        struct Case {
            UtilityKind kind;
            bool selected;
            bool input;
            bool second;
            bool useSelection;
        };
        // Selecting a document hides the Firestore inspector's editor, while the formatter and the
        // schema validator keep theirs. "Use selection" needs a selected document but is refused
        // to the preflight even then, since that tool takes a query and not a document. The second
        // editor depends on the tool alone, which is why needsSecondInput() takes no selection.
        const std::vector<Case> cases = {
            {UtilityKind::formatJSON, false, true, false, false},
            {UtilityKind::formatJSON, true, true, false, true},
            {UtilityKind::compareJSON, true, true, true, true},
            {UtilityKind::inspectFirestore, false, true, false, false},
            {UtilityKind::inspectFirestore, true, false, false, true},
            {UtilityKind::validateSchema, true, true, true, true},
            {UtilityKind::preflightQuery, true, false, false, false},
            {UtilityKind::inspectString, false, true, false, false},
        };
        for (const auto& c : cases) {
            // Names the failing row; the suffix separates the two rows that a tool can have, one
            // with and one without a selection.
            const QByteArray label = utilities::title(c.kind).toUtf8() + (c.selected ? " selected" : "");
            QVERIFY2(utilities::needsInput(c.kind, c.selected) == c.input, label);
            QVERIFY2(utilities::needsSecondInput(c.kind) == c.second, label);
            QVERIFY2(utilities::canUseSelection(c.kind, c.selected) == c.useSelection, label);
        }
        QCOMPARE(utilities::secondInputLabel(UtilityKind::compareJSON), QString("Comparison JSON"));
        QCOMPARE(utilities::secondInputLabel(UtilityKind::validateSchema),
                 QString("Rules JSON (array of path, required, types, enum, min, max)"));

        // Two filters, one order and a limit of 100, which are the numbers the caption has to
        // report.
        const FirestoreQuery users("users",
                                   {filter("age", QueryOperator::greaterThan, FirestoreValue::integer(1)),
                                    filter("role", QueryOperator::equal, FirestoreValue::string("a"))},
                                   {order("age")}, 100);
        QCOMPARE(utilities::preflightCaption(users),
                 QString("Current query: users, 2 filter(s), 1 order(s), limit 100."));
        QCOMPARE(utilities::preflightCaption(std::nullopt),
                 QString("No query has run yet; Tamrel will preflight the open collection's default query."));
        // Checks the order of choice for the query to preflight. With neither a last query nor an
        // open collection, a placeholder collection is used; an open collection gives its default
        // read with limit 100; a last query wins over both, so "other" is ignored in the third
        // check.
        QVERIFY(utilities::preflightQuery(std::nullopt, std::nullopt) == FirestoreQuery("collection", {}, {}, 100));
        QVERIFY(utilities::preflightQuery(std::nullopt, std::string("users/a/orders")) ==
                FirestoreQuery("users/a/orders", {}, {}, 100));
        QVERIFY(utilities::preflightQuery(users, std::string("other")) == users);
    }

    // Calls runUtility() directly on the test's own thread, without a panel or store, so each row
    // depends on its request alone. What the panel would take from the store, such as the selected
    // fields, is put into the request by the small helpers below.
    void runsGiveTheirPreviewAndStatus() {
        // One document that breaks three rules at once: age 15 is below the minimum of 18, role
        // "x" is not among the allowed values, and the required email is absent. That accounts for
        // the three lines of the "schema issues" row.
        const FieldMap fields{{"age", FirestoreValue::integer(15)}, {"role", FirestoreValue::string("x")}};
        // This helper and the next three take the request by value and return the changed copy, so
        // they can be nested inside the table's initialiser.
        const auto withFields = [&](UtilityRequest r) {
            r.selectedFields = fields;
            return r;
        };
        const auto withFormats = [](UtilityRequest r, StructuredDataFormat from, StructuredDataFormat to) {
            r.sourceFormat = from;
            r.destinationFormat = to;
            return r;
        };
        const auto minified = [](UtilityRequest r) {
            r.prettyPrinted = false;
            return r;
        };
        const auto withPath = [](UtilityRequest r, const QString& path) {
            r.path = path;
            return r;
        };
        // The local time depends on the machine's zone, so the expected text comes from the same
        // formatter instead of being written out. The ISO and Unix lines in that row do not depend
        // on the zone and are fixed text.
        const QString timestampLocal =
            QString::fromStdString(presentation::formatMediumDateLongTime(instantFromUnixSeconds(1'700'000'000)));
        // The numbers are chosen to show a round trip through a double: 1.50 would come back as
        // 1.5 and 2e3 as 2000. The keys are out of alphabetical order, so sorting them would show
        // as well.
        const QString objectText = "{\"b\":1.50,\"a\":[1,2e3],\"c\":{}}";
        const QString inspected = "{\"name\":\"Ann\",\"tags\":[\"a\"]}";
        // The inspector reports the size of the compact Extended JSON encoding, not of the typed
        // text, so the expected size is found by decoding the input and encoding it again without
        // indentation.
        const auto inspectedBytes = ExtendedJSON::encode(ExtendedJSON::decode(inspected.toStdString()), false).size();
        const QString rules =
            "[{\"path\":\"age\",\"min\":18,\"types\":[\"Integer\"]},"
            "{\"path\":\"email\",\"required\":true},{\"path\":\"role\",\"enum\":[\"admin\"]}]";
        const QString allClear =
            "[INFORMATION] No obvious client-side query conflicts found. Security rules and "
            "index availability are verified only by Firebase.";

        struct Case {
            const char* label;
            UtilityRequest request;
            QString preview;
            QString status;
            bool isError;
        };
        // An error means that the input could not be used or would lose data: duplicate keys are
        // one, while differing JSON values and broken schema rules are ordinary results. Some rows
        // fix the order of checks: equal formats are refused before "not json" is parsed. Others
        // fix the readings: 1 equals 1.0 in a comparison, "required" given as text counts as
        // false, and a maximum of true is read as 1, so age 15 lies above it. A lone surrogate has
        // no UTF-8 form and is refused.
        const std::vector<Case> cases = {
            {"format pretty", request(UtilityKind::formatJSON, objectText),
             "{\n  \"b\": 1.50,\n  \"a\": [\n    1,\n    2e3\n  ],\n  \"c\": {}\n}",
             "Formatted locally. Numeric lexemes are preserved.", false},
            {"format minified", minified(request(UtilityKind::formatJSON, " {\"b\" : 1.50, \"a\":[1, 2e3] } ")),
             "{\"b\":1.50,\"a\":[1,2e3]}", "Minified locally. Numeric lexemes are preserved.", false},
            {"format duplicate keys", request(UtilityKind::formatJSON, "{\"a\":1,\"a\":2}"), "",
             "Duplicate object keys: $.a.", true},
            {"validate duplicate keys",
             request(UtilityKind::validateJSON, "{\"a\":1,\"x\":[{\"k\":1,\"k\":2}],\"a\":2}"), "$.a\n$.x[0].k",
             "Valid syntax, but duplicate keys would overwrite earlier values.", true},
            {"validate valid", request(UtilityKind::validateJSON, "[1]"), "Valid JSON. No duplicate object keys found.",
             "Valid JSON. No duplicate object keys found.", false},
            {"timestamp seconds", request(UtilityKind::timestamp, "1700000000"),
             "ISO 8601\n2023-11-14T22:13:20.000Z\n\nUnix seconds\n1700000000\n\nUnix milliseconds\n1700000000000"
             "\n\nLocal time\n" +
                 timestampLocal,
             "Converted locally using the current system time zone for the display value.", false},
            {"timestamp empty", request(UtilityKind::timestamp, ""), "",
             "Enter an ISO 8601 date or Unix timestamp in seconds or milliseconds.", true},
            {"compare key order", request(UtilityKind::compareJSON, "{\"a\":1,\"b\":[1,2]}", "{\"b\":[1,2],\"a\":1.0}"),
             "Equal", "The JSON values are semantically equal.", false},
            {"compare array order", request(UtilityKind::compareJSON, "[1,2]", "[2,1]"), "Different",
             "The JSON values differ. Array order is significant.", false},
            {"path", withPath(request(UtilityKind::jsonPath, "{\"a\":{\"b\":[10,{\"c\":true}]}}"), "$.a.b[0]"), "10",
             "Extracted locally. No database query or write occurred.", false},
            {"path unreadable", withPath(request(UtilityKind::jsonPath, "{\"a\":1}"), "a"), "",
             "Unsupported JSONPath: a. Use $.field, [index], or ['field'].", true},
            {"convert same formats",
             withFormats(request(UtilityKind::convertData, "not json"), StructuredDataFormat::csv,
                         StructuredDataFormat::csv),
             "", "Choose different source and destination formats.", true},
            {"convert to lines", request(UtilityKind::convertData, "[{\"b\":1,\"a\":\"x\"},{\"a\":\"y\"}]"),
             "{\"a\":\"x\",\"b\":1}\n{\"a\":\"y\"}", "2 row(s) previewed.", false},
            {"convert to csv",
             withFormats(request(UtilityKind::convertData, "{\"a\":\"x\"}"), StructuredDataFormat::json,
                         StructuredDataFormat::csv),
             "a\nx",
             "1 row(s) previewed. CSV cells do not retain JSON number, boolean, or string types when re-imported.",
             false},
            {"inspect typed input", withFields(request(UtilityKind::inspectFirestore, inspected)),
             "Encoded Extended JSON bytes: " + QString::number(inspectedBytes) +
                 "\nMaximum nested depth: 2\nFields including nested maps: 2\n\nTypes\nArray: 1\nString: 2",
             "No size or depth warnings in this local estimate.", false},
            {"inspect blank input uses the selection", withFields(request(UtilityKind::inspectFirestore, " \n\t ")),
             "Encoded Extended JSON bytes: " + QString::number(ExtendedJSON::encode(fields, false).size()) +
                 "\nMaximum nested depth: 1\nFields including nested maps: 2\n\nTypes\nInteger: 1\nString: 1",
             "No size or depth warnings in this local estimate.", false},
            {"inspect without a document", request(UtilityKind::inspectFirestore, "  "), "", kNoDocument, true},
            {"schema issues", withFields(request(UtilityKind::validateSchema, "", rules)),
             "age: Value is below 18.0.\nemail: Required field is missing.\nrole: Value is not in the allowed enum.",
             "3 schema issue(s) found.", false},
            {"schema empty rules", withFields(request(UtilityKind::validateSchema, "", "[]")), "No violations",
             "All local schema rules passed.", false},
            {"schema object instead of array", withFields(request(UtilityKind::validateSchema, "", "{\"path\":\"a\"}")),
             "", kNotRules, true},
            {"schema array of a number", withFields(request(UtilityKind::validateSchema, "", "[1]")), "", kNotRules,
             true},
            {"schema rule without path", withFields(request(UtilityKind::validateSchema, "", "[{}]")), "",
             "Every schema rule needs a non-empty path.", true},
            {"schema required as text is false",
             withFields(request(UtilityKind::validateSchema, "",
                                "[{\"path\":\"email\",\"required\":\"yes\"},"
                                "{\"path\":\"age\",\"max\":true}]")),
             "age: Value is above 1.0.", "1 schema issue(s) found.", false},
            {"schema document before rules", request(UtilityKind::validateSchema, "", "not rules"), "", kNoDocument,
             true},
            {"preflight default read", request(UtilityKind::preflightQuery, "ignored"), allClear,
             "Client-side preflight only. Firebase remains authoritative for indexes and rules.", false},
            {"string with a no-break space", request(UtilityKind::inspectString, QString::fromUtf8("a\u00A0b")),
             "Characters: 3\nUnicode scalars: 3\nUTF-8 bytes: 4\nUTF-16 units: 3\n\nBase64\nYcKgYg==\n\n"
             "Percent encoded\na%C2%A0b\n\nScalars\nU+0061 U+00A0 U+0062",
             "Inspected locally without changing the clipboard.", false},
            {"string empty", request(UtilityKind::inspectString, ""),
             "Characters: 0\nUnicode scalars: 0\nUTF-8 bytes: 0\nUTF-16 units: 0\n\nBase64\n\n\nPercent encoded\n\n\n"
             "Scalars\n",
             "Inspected locally without changing the clipboard.", false},
            {"string with a lone surrogate", request(UtilityKind::inspectString, QString(QChar(0xD800)) + "x"), "",
             "Input is not valid UTF-8.", true},
            {"rules with a lone surrogate",
             withFields(request(UtilityKind::validateSchema, "", QString(QChar(0xDC00)))), "",
             "Input is not valid UTF-8.", true},
        };
        // The first mismatch leaves the test, so later rows do not run after a failure. The
        // preview is compared first, and the message holds the row's label and the actual text.
        for (const auto& c : cases) {
            const auto result = utilities::runUtility(c.request);
            QVERIFY2(result.preview == c.preview, qPrintable(QString(c.label) + ": " + result.preview));
            QVERIFY2(result.status == c.status, qPrintable(QString(c.label) + ": " + result.status));
            QVERIFY2(result.isError == c.isError, c.label);
        }

        // Empty input is invalid JSON, reported with the reader's own sentence.
        for (const auto kind : {UtilityKind::formatJSON, UtilityKind::compareJSON, UtilityKind::jsonPath}) {
            // The second input is valid JSON, so in the comparison it can only be the empty first
            // input that fails. Just the prefix is compared, because the rest of the sentence
            // belongs to the JSON reader.
            const auto result = utilities::runUtility(request(kind, "", "[]"));
            QVERIFY(result.status.startsWith("Invalid JSON: "));
            QVERIFY(result.isError);
        }
        const auto empty = utilities::runUtility(request(UtilityKind::validateJSON, ""));
        QVERIFY(empty.isError);
        // The validator shows the reader's message in both places, as the message is itself the
        // result of a validation. The check after it rules out two empty texts that would compare
        // equal.
        QCOMPARE(empty.preview, empty.status);
        QVERIFY(!empty.status.isEmpty());

        // The preflight of the last query run.
        UtilityRequest preflight = request(UtilityKind::preflightQuery, "");
        // The limit of 900 tells which query was used. The default read of "users" would have a
        // limit of 100, and the table's default read gives no warning, so the warning can only
        // come from the last query.
        preflight.lastQuery = FirestoreQuery("orders", {}, {}, 900);
        preflight.selectedCollection = "users";
        QCOMPARE(utilities::runUtility(preflight).preview,
                 QString("[WARNING] A high limit can increase latency and billed document reads."));
    }

    void rulesAreReadAsTheirKeysSay() {
        // The keys are read loosely: a number or boolean serves for the other, a value of the
        // wrong shape counts as absent, and unknown keys such as "other" are skipped. The path " "
        // is accepted here because just an empty path is refused, and blanks are not trimmed
        // first.
        const auto rules = utilities::schemaRules(
            "[{\"path\":\" \",\"required\":1,\"types\":[\"String\",\"Integer\"],\"enum\":[\"a\",2],"
            "\"min\":false,\"max\":2.5,\"other\":1},{\"path\":\"b\",\"required\":0,\"types\":\"String\"}]");
        QCOMPARE(rules.size(), std::size_t(2));
        QCOMPARE(rules[0].path, std::string(" "));
        QVERIFY(rules[0].required);
        QCOMPARE(rules[0].allowedTypes, (std::set<std::string>{"Integer", "String"}));
        // An array holding anything but strings allows any value.
        QVERIFY(rules[0].allowedValues.empty());
        // False is read as the number 0, so this rule does have a minimum. An absent key leaves
        // the optional unset instead, as the last check on the second rule shows.
        QCOMPARE(rules[0].minimum, std::optional<double>(0.0));
        QCOMPARE(rules[0].maximum, std::optional<double>(2.5));
        QVERIFY(!rules[1].required);
        // The text "String" is not an array, so it sets no type restriction, and it is not taken
        // as a list of one type either.
        QVERIFY(rules[1].allowedTypes.empty());
        QVERIFY(!rules[1].minimum);
    }

    // --- The panel -----------------------------------------------------------------

    // Each row shows its summary whole or cut to two lines with an ellipsis,
    // never wider than the list nor taller than the row.
    void rowSummariesFitTheirRows() {
        StoreFixture stores;
        auto store = stores.demoStore();
        UtilitiesWindow window(*store);
        auto* list = window.find<QTreeWidget>("utility-list");
        const auto summaries = list->findChildren<QLabel*>("utility-row-summary");
        // One summary label per tool, so that the loop below covers the whole catalogue and does
        // not pass over an empty list.
        QCOMPARE(summaries.size(), int(utilities::allUtilityKinds.size()));
        // Works from the label's two texts: the accessible name holds the whole summary, and the
        // visible text is what was fitted, with its line breaks written in as newlines. A failed
        // check inside the lambda returns from the lambda alone, so the caller has to ask
        // currentTestFailed() before going on.
        const auto checkShown = [](QLabel* label) {
            const QString full = label->accessibleName();
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            QVERIFY2(lines.size() <= 2, qPrintable(label->text()));
            for (const QString& line : lines) {
                QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(), qPrintable(line));
            }
            // A line break stands where the summary has a space, so joining the lines with spaces
            // gives the whole summary back when nothing was cut.
            if (lines.join(QLatin1Char(' ')) == full) return;
            // Cut: the shown words are the summary's first ones.
            QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
            // Removes the ellipsis, and then any blank left before it, so that "Format and…" and
            // "Format and …" would both be checked as "Format and", the start of the summary.
            QString shown = lines.join(QLatin1Char(' '));
            shown.chop(1);
            QVERIFY2(full.startsWith(shown.trimmed()), qPrintable(shown));
        };
        for (QLabel* label : summaries) {
            // A label gets its text once it has a width to fit it to, which may come after the
            // window is shown. The macro keeps the event loop running until the text is there.
            QTRY_VERIFY(!label->text().isEmpty());
            checkShown(label);
            if (QTest::currentTestFailed()) return;
            // Both lines are drawn inside the row, and the row is its item's height.
            QWidget* row = label->parentWidget();
            // Measures the text with the label's own font and area, newlines included, so a second
            // line that reached below the label would make the rectangle fall outside.
            const QRect drawn = label->fontMetrics().boundingRect(label->contentsRect(), Qt::AlignLeading | Qt::AlignTop,
                                                                  label->text());
            QVERIFY(label->contentsRect().contains(drawn));
            // Translates the label's area into the row's coordinates: the check above keeps the
            // text inside the label, and this one keeps the label inside its row.
            QVERIFY(row->rect().contains(QRect(label->mapTo(row, QPoint(0, 0)), label->size())));
        }
        // In a narrow row a long summary is cut.
        QLabel* narrow = summaries.front();
        // The row is on screen, so the resize event arrives within this call and the text is
        // fitted anew before the next line reads it. No event loop runs in between that would let
        // the layout restore the old width.
        narrow->resize(90, narrow->height());
        QVERIFY(narrow->text().endsWith(QChar(0x2026)));
        checkShown(narrow);
    }

    void panelRunsToolsOverRawInputs() {
        StoreFixture stores;
        auto store = stores.demoStore();
        // Cleared before the window opens, so that the first tools work on typed input alone and
        // the panel starts without a selected document.
        store->setSelectedDocumentID(std::nullopt);
        UtilitiesWindow window(*store);
        auto* panel = window.panel;
        QCOMPARE(panel->selected(), UtilityKind::formatJSON);
        QCOMPARE(window.statusText(), utilities::initialStatus());
        QCOMPARE(panel->listedUtilities().size(), std::size_t(10));
        auto* copy = window.find<QPushButton>("utility-copy-preview");
        auto* save = window.find<QPushButton>("utility-save-preview");
        QVERIFY(!copy->isEnabled());
        QVERIFY(!save->isEnabled());

        // A no-break space reaches the inspector as typed.
        QVERIFY(window.choose(UtilityKind::inspectString));
        // One editor serves the different tools, so this pointer and the text in the editor remain
        // valid after a tool change. The later steps depend on that.
        auto* input = window.find<ui::JSONTextEditor>("utility-input");
        input->insertPlainText(QString::fromUtf8("a\u00A0b"));
        QVERIFY(window.runPreview());
        QCOMPARE(window.statusText(), QString("Inspected locally without changing the clipboard."));
        auto* preview = window.find<QPlainTextEdit>("utility-preview-text");
        // The no-break space takes two bytes in UTF-8, C2 A0, which with the two letters makes
        // four. Had it turned into an ordinary space on the way, the count would be three.
        QVERIFY(preview->toPlainText().contains("UTF-8 bytes: 4"));
        QVERIFY(preview->toPlainText().contains("U+0061 U+00A0 U+0062"));
        QVERIFY(copy->isEnabled());

        // Another tool: preview and status reset, the input stays.
        QVERIFY(window.choose(UtilityKind::convertData));
        QCOMPARE(window.statusText(), utilities::readyStatus());
        QVERIFY(preview->toPlainText().isEmpty());
        QVERIFY(!copy->isEnabled());
        // Read through rawText() because Qt's toPlainText() returns an ordinary space for a
        // no-break space, which would hide what the editor really holds.
        QCOMPARE(input->rawText(), QString::fromUtf8("a\u00A0b"));

        // The same format on both sides fails first, in red.
        window.find<QComboBox>("utility-from")->setCurrentIndex(1);
        // Index 1 above makes the source format equal to the preset destination. The refused run
        // still reports its end, so this line passes and the checks below look at the error.
        QVERIFY(window.runPreview());
        QVERIFY(panel->isError());
        QCOMPARE(window.find<QLabel>("utility-error")->text(),
                 QString("Choose different source and destination formats."));
        QCOMPARE(window.find<QLabel>("utility-error")->property("tone").toString(), QString("red"));
        QVERIFY(!save->isEnabled());

        // Schema rules over the selected document; the typed input is cleared first.
        store->setDocuments({document("users/x", {{"age", FirestoreValue::integer(15)}})});
        store->setSelectedDocumentID(std::string("x"));
        QVERIFY(window.choose(UtilityKind::validateSchema));
        // With blank input the validator works on the selected document's fields. The text left
        // over from the inspector step is not a JSON document and would stand in their way.
        input->setRawText("");
        auto* rules = window.find<ui::JSONTextEditor>("utility-secondary-input");
        QVERIFY(rules->isVisible());
        QCOMPARE(window.find<QLabel>("utility-secondary-input-label")->text(),
                 utilities::secondInputLabel(UtilityKind::validateSchema));
        // Two issues are expected: age 15 is below 18, and the document has no name field.
        rules->setRawText("[{\"path\":\"age\",\"min\":18},{\"path\":\"name\",\"required\":true}]");
        QVERIFY(window.runPreview());
        QCOMPARE(window.statusText(), QString("2 schema issue(s) found."));
        QCOMPARE(preview->toPlainText(), QString("age: Value is below 18.0.\nname: Required field is missing."));

        // Searching the preview selects the match.
        auto* find = window.find<ui::PlainLineEdit>("utility-preview-search");
        find->setText("required");
        // The search text is lower case and the match is not, so the search ignores case. The
        // match is read from the text cursor because it is shown as the preview's selection.
        QCOMPARE(preview->textCursor().selectedText(), QString("Required"));

        // Pasted text reaches the inspector as pasted, with the characters
        // Qt's text document makes line breaks of.
        QVERIFY(window.choose(UtilityKind::inspectString));
        input->setRawText(QString());
        // The paragraph separator, the CR LF pair and U+FDD0 have a meaning of their own inside
        // Qt's text document, so an ordinary text edit would hand them back as line breaks. The
        // inspector has to list each as its own scalar, with CR and LF kept as two.
        const QString pasted = QString::fromUtf16(u"a\u2029b\r\nc\uFDD0");
        auto* data = new QMimeData;
        data->setText(pasted);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        input->setFocus();
        input->paste();
        QCOMPARE(input->rawText(), pasted);
        QVERIFY(window.runPreview());
        QVERIFY2(preview->toPlainText().contains("U+0061 U+2029 U+0062 U+000D U+000A U+0063 U+FDD0"),
                 qPrintable(preview->toPlainText()));
    }

    void panelFollowsTheSelectionAndTheLastQuery() {
        StoreFixture stores;
        auto store = stores.demoStore();
        const auto doc = document("users/x", {{"age", FirestoreValue::integer(15)}});
        store->setDocuments({doc});
        // Set before the window is built, so "Use selection" starts disabled and can be seen to
        // follow the later selection.
        store->setSelectedDocumentID(std::nullopt);
        UtilitiesWindow window(*store);
        auto* useSelection = window.find<QPushButton>("utility-use-selection");
        auto* input = window.find<ui::JSONTextEditor>("utility-input");
        QVERIFY(!useSelection->isEnabled());

        QVERIFY(window.choose(UtilityKind::inspectFirestore));
        QVERIFY(input->isVisible());
        // The panel has to react within this call: the checks below run without an event loop in
        // between. The outcome matches the inspector's two rows in controlsPerTool, with its
        // editor shown without a selection and hidden with one.
        store->setSelectedDocumentID(std::string("x"));
        QVERIFY(!input->isVisible());
        QVERIFY(useSelection->isEnabled());

        useSelection->click();
        // "Use selection" loads the indented Extended JSON form of the fields, hence the true
        // here; the byte estimates in the table use the compact form.
        QCOMPARE(input->rawText(), QString::fromStdString(ExtendedJSON::encode(doc.fields, true)));
        QCOMPARE(window.statusText(), QString("Loaded x into the local input editor. No database write occurred."));
        // Switching keeps the loaded input.
        QVERIFY(window.choose(UtilityKind::formatJSON));
        QVERIFY(input->isVisible());
        QCOMPARE(input->rawText(), QString::fromStdString(ExtendedJSON::encode(doc.fields, true)));

        // The preflight shows neither editor and follows the store's last query.
        QVERIFY(window.choose(UtilityKind::preflightQuery));
        QVERIFY(!input->isVisible());
        QVERIFY(!window.find<QWidget>("utility-secondary-input")->isVisible());
        QVERIFY(!useSelection->isEnabled());
        auto* caption = window.find<QLabel>("utility-preflight-caption");
        QVERIFY(caption->isVisible());
        // The caption has to change while the tool is open, without choosing it again. One filter,
        // no order and a limit of 100 give the numbers below.
        store->setLastQuery(
            FirestoreQuery("users", {filter("age", QueryOperator::equal, FirestoreValue::integer(1))}, {}, 100));
        QCOMPARE(caption->text(), QString("Current query: users, 1 filter(s), 0 order(s), limit 100."));

        // A search that hides the selected tool keeps it selected.
        window.find<ui::PlainLineEdit>("utility-search")->setText("base64");
        // Narrowing the list and choosing a tool are separate states: the list now shows just the
        // string inspector, while the selected tool and its title stay with the preflight.
        QCOMPARE(window.panel->listedUtilities(), std::vector<UtilityKind>{UtilityKind::inspectString});
        QCOMPARE(window.panel->selected(), UtilityKind::preflightQuery);
        QCOMPARE(window.find<QLabel>("utility-title")->text(), utilities::title(UtilityKind::preflightQuery));
    }

    void copyAndSave() {
        StoreFixture stores;
        auto store = stores.demoStore();
        UtilitiesWindow window(*store);
        QVERIFY(window.choose(UtilityKind::formatJSON));
        window.find<ui::JSONTextEditor>("utility-input")->setRawText("{\"a\":[1,2]}");
        QVERIFY(window.runPreview());
        // Kept as the reference for the clipboard, for the saved file and for the preview after a
        // failed save.
        const QString preview = window.panel->preview();
        QVERIFY(!preview.isEmpty());

        // Other text is put on the clipboard first, so the comparison can pass only if the click
        // really replaces it.
        QGuiApplication::clipboard()->setText("stale");
        window.find<QPushButton>("utility-copy-preview")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), preview);
        QCOMPARE(window.statusText(), QString("Preview copied after your explicit action."));

        QTemporaryDir folder;
        const QString target = folder.filePath("saved.txt");
        {
            // The old file is far longer than the preview, so a save that wrote over it without
            // shortening it would leave x characters at the end and fail the comparison. The block
            // closes the file before the panel saves to it.
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(4096, 'x'));
        }
        // Stands in for the file chooser: each save takes an answer pushed beforehand, where an
        // unset one means that the user cancelled, and the suggested file name is recorded for the
        // test to read.
        auto& panels = *stores.filePanels();
        auto* save = window.find<QPushButton>("utility-save-preview");

        // A cancelled chooser changes nothing.
        panels.plainTextChoices.push_back(std::nullopt);
        save->click();
        // The status is still that of the copy, which shows that a cancelled save writes no
        // message of its own.
        QCOMPARE(window.statusText(), QString("Preview copied after your explicit action."));
        QCOMPARE(panels.plainTextSuggestedNames.back(), QString("tamrel-utility-preview.txt"));

        // The file is replaced whole; no temporary file stays behind.
        panels.plainTextChoices.push_back(target);
        save->click();
        QCOMPARE(window.statusText(), QString("Preview saved to the location you selected."));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), preview);
        // Lists the files left in the folder; a temporary file used while saving would appear
        // beside saved.txt.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"saved.txt"}));

        // A folder that does not exist: the red status, the preview kept.
        panels.plainTextChoices.push_back(folder.filePath("missing/saved.txt"));
        save->click();
        QVERIFY(window.panel->isError());
        QVERIFY(window.statusText().startsWith("Could not save preview: "));
        // Some reason has to follow the prefix. Its wording comes from outside the panel, so it is
        // not compared.
        QVERIFY(window.statusText().size() > QString("Could not save preview: ").size());
        QCOMPARE(window.panel->preview(), preview);
    }

    void aLargeRunLeavesTheWindowFreeAndAToolChangeDropsIt() {
        StoreFixture stores;
        auto store = stores.demoStore();
        UtilitiesWindow window(*store);
        QVERIFY(window.choose(UtilityKind::formatJSON));
        // About 3 MB of JSON, one element a line.
        QString big = "[";
        // Each element ends with a comma, the last one too, so the closing text adds a final 0 to
        // keep the array valid. The last run in this test needs that to report valid JSON.
        for (int i = 0; i < 150'000; ++i) big += QStringLiteral("{\"n\":%1,\"s\":\"x\"},\n").arg(i);
        big += "0]";
        window.find<ui::JSONTextEditor>("utility-input")->setRawText(big);

        // Clicked directly instead of through runPreview(), which would wait for the end of the
        // run and leave nothing to observe while it is under way.
        window.find<QPushButton>("utility-preview")->click();
        // The run is on a worker: the panel answers while it works.
        QVERIFY(window.panel->isRunning());
        QVERIFY(window.find<QWidget>("utility-progress")->isVisible());
        auto* search = window.find<ui::PlainLineEdit>("utility-search");
        // The search text also has to suit the next step: "json" matches the validator, so its row
        // is still listed when choose() looks for it.
        QTest::keyClicks(search, "json");
        QCOMPARE(search->text(), QString("json"));

        // Choosing another tool drops the run's result.
        QVERIFY(window.choose(UtilityKind::validateJSON));
        // The panel stops counting the run as its own at once, although the worker may still be
        // busy with the old text.
        QVERIFY(!window.panel->isRunning());
        QVERIFY(!window.find<QWidget>("utility-progress")->isVisible());
        // Waits until the worker has really finished, and the short wait after it lets a result
        // queued for the window's thread be delivered. Without both, the status could be checked
        // before the stale result had its chance to overwrite it.
        QTRY_COMPARE_WITH_TIMEOUT(WorkerPool::shared().activeThreadCount(), 0, 60000);
        QTest::qWait(50);
        QCOMPARE(window.statusText(), utilities::readyStatus());
        QVERIFY(window.panel->preview().isEmpty());

        // Run to its end, it validates the whole text.
        QVERIFY(window.runPreview());
        QCOMPARE(window.statusText(), QString("Valid JSON. No duplicate object keys found."));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// it because the test class, with its Q_OBJECT, is declared in a source file and not in a header.
QTEST_MAIN(DeveloperUtilitiesTests)
#include "DeveloperUtilitiesTests.moc"
