// The developer-tools window: the schema, query code and comparison texts as
// tables, and the window's tabs and panels over a demo or prepared store.

#include "DeveloperTools/DeveloperToolsPresenter.h"
#include "DeveloperTools/DeveloperToolsView.h"
#include "StoreFixture.h"
#include "Values/Presentation.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Tones.h"
#include "Widgets/Appearance.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Full resource name prefix, so that tests can write short paths such as users/a. The last path
// segment is the document ID, which is why the comparison tests pick this document as plain "a".
const std::string kRoot = "projects/demo-project/databases/(default)/documents/";

// The fields are taken by value and moved in, so callers can pass a braced list or hand over a map
// they built. The two trailing optional members stay empty, and nothing checked here depends on
// them.
FirestoreDocument document(const std::string& path, FieldMap fields) {
    return FirestoreDocument{kRoot + path, std::move(fields), std::nullopt, std::nullopt};
}

// A document with `count` integer fields f01, f02, ...
FirestoreDocument documentWithFields(const std::string& path, std::size_t count) {
    // Each field holds the same integer, so an inferred schema has exactly one row per field and
    // no type conflicts. A count of 0 gives a document without fields.
    FieldMap fields;
    for (std::size_t i = 1; i <= count; ++i) {
        // Padding to two digits keeps text order equal to number order: 1 becomes f01 and 12
        // becomes f12. Tests that read row 0 as f01 and row 1 as f02 need this. From 100 on the
        // names grow to three digits and that order no longer holds.
        fields.set(QString("f%1").arg(i, 2, 10, QChar('0')).toStdString(), FirestoreValue::integer(1));
    }
    return document(path, std::move(fields));
}

// A field seen only as a String, so the count for its one type equals the number of documents
// holding it. Occurrence is then documentCount out of sampleCount, for example 2 of 3.
InferredField field(std::int64_t documentCount, std::int64_t sampleCount) {
    return InferredField{"name", {{"String", documentCount}}, documentCount, sampleCount};
}

// Restores the pinned presentation setting after a test changed it.
struct PresentationLocale {
    // The setting is shared by the whole process, so the object must be alive while the texts
    // under test are made. The time zone stays UTC, and only the locale varies.
    explicit PresentationLocale(const std::string& locale) { presentation::setSettings({locale, "UTC"}); }
    // Goes back to the fixed en_US and UTC pair, not to whatever was set before. As a destructor
    // it also runs when a failed check returns early from the test, so later tests still see
    // English number formats.
    ~PresentationLocale() { presentation::setSettings({"en_US", "UTC"}); }
};

// Each call draws a new random ID, so two filters built from the same arguments are still
// different objects. A test that compares whole queries should copy one query instead of building
// it twice.
QueryFilter filter(const std::string& path, QueryOperator operation, FirestoreValue value) {
    return QueryFilter{Uuid::random(), path, operation, std::move(value)};
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. The presenter
// tests call free functions in devtools with values built on the spot; the window tests each
// create their own fixture and store, so they do not rely on an earlier test. What they do share
// is process-wide: the presentation setting and the clipboard.
class DeveloperToolsTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name once, before the first test, so the preparation is done
    // before a window is created.
    void initTestCase() { prepareWindowTests(); }

    // --- Presenters ---------------------------------------------------------------

    void schemaTextsFollowTheFieldCount() {
        struct Case {
            std::size_t count;
            const char* header;
            const char* footer;
            int height;
        };
        // The heights fit 44 plus 36 per field, held between 150 and 420. Two fields would need
        // 116 and are raised to 150, three give 152, ten give 404, and eleven would need 440 and
        // are cut to 420. The counts sit on both sides of each limit. The singular wording belongs
        // to 1 alone; 0 takes the plural.
        const std::vector<Case> cases = {
            {0, "Inferred from the 0 loaded documents. Firestore remains schemaless.",
             "Showing 0 inferred fields from the rows currently loaded. Nested map fields use dot paths.", 150},
            {1, "Inferred from the 1 loaded document. Firestore remains schemaless.",
             "Showing 1 inferred field from the rows currently loaded. Nested map fields use dot paths.", 150},
            {2, "Inferred from the 2 loaded documents. Firestore remains schemaless.",
             "Showing 2 inferred fields from the rows currently loaded. Nested map fields use dot paths.", 150},
            {3, "Inferred from the 3 loaded documents. Firestore remains schemaless.",
             "Showing 3 inferred fields from the rows currently loaded. Nested map fields use dot paths.", 152},
            {10, "Inferred from the 10 loaded documents. Firestore remains schemaless.",
             "Showing 10 inferred fields from the rows currently loaded. Nested map fields use dot paths.", 404},
            {11, "Inferred from the 11 loaded documents. Firestore remains schemaless.",
             "Showing 11 inferred fields from the rows currently loaded. Nested map fields use dot paths.", 420},
            {250, "Inferred from the 250 loaded documents. Firestore remains schemaless.",
             "Showing 250 inferred fields from the rows currently loaded. Nested map fields use dot paths.", 420},
        };
        for (const auto& c : cases) {
            // QVERIFY2 prints this text on failure, which tells which row of the table broke,
            // since the checks for all rows share the same source lines.
            const QByteArray label = QByteArray::number(qulonglong(c.count));
            QVERIFY2(devtools::schemaHeaderSentence(c.count) == QString(c.header), label);
            QVERIFY2(devtools::schemaFooterSentence(c.count) == QString(c.footer), label);
            QVERIFY2(devtools::schemaTableHeight(c.count) == c.height, label);
        }
    }

    void occurrenceIsAWholePercentageInTheLocale() {
        struct Case {
            const char* locale;
            std::int64_t present;
            std::int64_t sample;
            QString text;
            QString accessible;
        };
        // Shares are rounded to the nearest whole percent: 2 of 3 is 66.7 and shows 67%, while 1
        // of 1000 is 0.1 and shows 0%. An empty sample, 0 of 0, must give 0% and not divide by
        // zero. The accessible text spells out "percent" and stays the same in the German case.
        const std::vector<Case> cases = {
            {"en_US", 3, 3, "100%", "Occurs in 100 percent of loaded documents"},
            {"en_US", 2, 3, "67%", "Occurs in 67 percent of loaded documents"},
            {"en_US", 1, 3, "33%", "Occurs in 33 percent of loaded documents"},
            {"en_US", 1, 1000, "0%", "Occurs in 0 percent of loaded documents"},
            {"en_US", 0, 0, "0%", "Occurs in 0 percent of loaded documents"},
            // German writes a no-break space before the sign.
            {"de_DE", 2, 3, QString::fromUtf8("67\u00A0%"), "Occurs in 67 percent of loaded documents"},
        };
        for (const auto& c : cases) {
            // Constructed inside the loop so that each case gets its own locale and the default
            // returns before the next one begins.
            PresentationLocale locale(c.locale);
            const auto f = field(c.present, c.sample);
            const QByteArray label = QByteArray(c.locale) + " " + QByteArray::number(qlonglong(c.present));
            QVERIFY2(devtools::occurrenceText(f) == c.text, label + ": " + devtools::occurrenceText(f).toUtf8());
            QVERIFY2(devtools::occurrenceAccessibleLabel(f) == c.accessible, label);
        }
    }

    void inferredRowsShowTypesAndPaths() {
        // Two strings and an integer under "age"; a map with a member; an array.
        const std::vector<FirestoreDocument> documents = {
            document("users/a", {{"age", FirestoreValue::string("x")},
                                 {"address", FirestoreValue::map({{"city", FirestoreValue::string("Oslo")}})},
                                 {"tags", FirestoreValue::array({FirestoreValue::string("t")})}}),
            document("users/b", {{"age", FirestoreValue::string("y")}}),
            document("users/c", {{"age", FirestoreValue::integer(3)}}),
        };
        // Three documents give four rows: the map adds one for itself and one for its member under
        // a dot path, while the array adds only itself and none for its elements.
        const auto fields = SchemaInferer::infer(documents);
        // Checked before the loop below because a failed QCOMPARE leaves the test, which keeps
        // fields[i] in range for the four expected rows.
        QCOMPARE(fields.size(), std::size_t(4));
        struct Row {
            const char* path;
            const char* observed;
            const char* types;
            bool inconsistent;
            const char* occurrence;
        };
        // Rows come in path order. For "age" the observed type is the more frequent one, String
        // with two of three documents, while the types column names both in alphabetical order and
        // the row counts as inconsistent. The other paths occur in one document of three, hence
        // 33%.
        const std::vector<Row> rows = {
            {"address", "Map", "Map", false, "33%"},
            {"address.city", "String", "String", false, "33%"},
            {"age", "String", "Integer, String", true, "100%"},
            {"tags", "Array", "Array", false, "33%"},
        };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(fields[i].path, std::string(rows[i].path));
            QCOMPARE(devtools::observedTypeText(fields[i]), QString(rows[i].observed));
            QCOMPARE(devtools::typesText(fields[i]), QString(rows[i].types));
            QCOMPARE(fields[i].hasInconsistentTypes(), rows[i].inconsistent);
            QCOMPARE(devtools::occurrenceText(fields[i]), QString(rows[i].occurrence));
            QCOMPARE(devtools::occurrenceIdentifier(fields[i]), "schema-occurrence-" + QString(rows[i].path));
        }
        // A field without any type counts has no most frequent type to name, so a dash stands in
        // for it.
        QCOMPARE(devtools::observedTypeText(InferredField{"x", {}, 0, 0}), QString::fromUtf8("\u2014"));
    }

    void codeSubtitleAndTextFollowTheCurrentQuery() {
        const FirestoreQuery orders("orders", {filter("total", QueryOperator::greaterThan, FirestoreValue::integer(5))},
                                    {}, 25);
        struct Case {
            const char* label;
            std::optional<FirestoreQuery> lastQuery;
            std::optional<std::string> collection;
            QString subtitle;
            std::optional<FirestoreQuery> expected;
        };
        // A query that was run wins over the open collection. Without one, the open collection
        // becomes a plain query with limit 100, and with neither there is no query at all. The
        // last case uses copies of the same orders object on both sides, so the random filter ID
        // matches too.
        const std::vector<Case> cases = {
            {"nothing open", std::nullopt, std::nullopt, "No query selected", std::nullopt},
            {"root collection", std::nullopt, "users", QString::fromUtf8("(users) \u00B7 limit (100)"),
             FirestoreQuery("users", {}, {}, 100)},
            {"nested collection", std::nullopt, "users/alice/orders",
             QString::fromUtf8("(users/alice/orders) \u00B7 limit (100)"),
             FirestoreQuery("users/alice/orders", {}, {}, 100)},
            {"query run", orders, "orders", QString::fromUtf8("(orders) \u00B7 limit (25)"), orders},
        };
        for (const auto& c : cases) {
            const auto query = devtools::currentQuery(c.lastQuery, c.collection);
            QVERIFY2(query == c.expected, c.label);
            QVERIFY2(devtools::codeSubtitle(query) == c.subtitle, c.label);
            // The expected code comes from the generator itself, so this checks that the presenter
            // passes query, language, project and database through unchanged, not what the code
            // looks like. Without a query, the same hint appears for each language.
            for (const auto language : allQueryCodeLanguages) {
                const QString code = devtools::generatedCode(query, language, "demo-project", "(default)");
                const QString expected = c.expected ? QString::fromStdString(QueryCodeGenerator::generate(
                                                          *c.expected, language, "demo-project", "(default)"))
                                                    : QString("Open a collection or run a query to generate code.");
                QVERIFY2(code == expected, c.label);
            }
        }
        // The REST body of a geo point with a non-finite coordinate has no JSON form.
        const FirestoreQuery broken(
            "places",
            {filter("at", QueryOperator::equal, FirestoreValue::geoPoint(std::numeric_limits<double>::infinity(), 0))},
            {}, 10);
        QCOMPARE(devtools::generatedCode(broken, QueryCodeLanguage::rest, "p", "(default)"),
                 QString("Unable to generate code."));
        // The failure depends on the language, not only on the query: the same filter that has no
        // REST body still yields Swift code.
        QVERIFY(devtools::generatedCode(broken, QueryCodeLanguage::swift, "p", "(default)") !=
                "Unable to generate code.");
        QCOMPARE(devtools::languageLabel(QueryCodeLanguage::typeScript), QString("JavaScript / TS"));
    }

    void comparisonDefaultPicks() {
        const auto a = document("users/a", {});
        const auto b = document("users/b", {});
        const auto c = document("users/c", {});
        struct Case {
            const char* label;
            std::vector<FirestoreDocument> documents;
            devtools::ComparisonPicks picks;
            bool reset;
            devtools::ComparisonPicks expected;
        };
        // A pick is kept while its document is loaded; otherwise the source falls back to the
        // first document and the target to the second, or to the first if only one is loaded. With
        // a and b loaded, picks c and a become a and a: only the missing source is replaced, even
        // though both sides then match. Reset ignores the old picks, and an empty page leaves both
        // sides empty.
        const std::vector<Case> cases = {
            {"none loaded", {}, {"a", "b"}, false, {"", ""}},
            {"one loaded", {a}, {}, false, {"a", "a"}},
            {"first two", {a, b, c}, {}, false, {"a", "b"}},
            {"loaded picks stay", {a, b, c}, {"c", "a"}, false, {"c", "a"}},
            {"a vanished pick is replaced on its side", {a, b}, {"c", "a"}, false, {"a", "a"}},
            {"a cleared target is chosen again", {a, b, c}, {"c", ""}, false, {"c", "b"}},
            {"reset replaces loaded picks", {a, b, c}, {"c", "a"}, true, {"a", "b"}},
            {"reset with nothing loaded", {}, {"c", "a"}, true, {"", ""}},
        };
        for (const auto& k : cases) {
            // The picks are passed in and the new ones returned, so each case can be checked
            // without a panel or a store.
            QVERIFY2(devtools::selectDefaults(k.picks, k.documents, k.reset) == k.expected, k.label);
        }
    }

    void comparisonRowsAndSummary() {
        const auto source = document("users/a", {{"age", FirestoreValue::integer(3)},
                                                 {"name", FirestoreValue::string("Ann")},
                                                 {"old", FirestoreValue::boolean(true)}});
        const auto target = document("users/b", {{"age", FirestoreValue::string("3")},
                                                 {"name", FirestoreValue::string("Bo")},
                                                 {"new", FirestoreValue::integer(1)}});
        const std::vector<FirestoreDocument> documents = {source, target};
        // The first pick is the source and supplies "before", the second is the target and
        // supplies "after". Swapping them would turn Added into Removed.
        const auto result = devtools::comparison(documents, {"a", "b"});
        // The result is optional and is dereferenced next, so the test has to stop here if there
        // is none.
        QVERIFY(result);
        const auto entries = result->entries();
        struct Row {
            const char* path;
            const char* source;
            const char* target;
            const char* change;
            const char* symbol;
        };
        // Entries come in path order. Integer 3 and string "3" both display as 3, so only the
        // "Type changed" label reveals the difference in that row. A side that lacks the field
        // shows a dash: "new" exists only in the target and "old" only in the source.
        const std::vector<Row> rows = {
            {"age", "3", "3", "Type changed", "exclamationmark.triangle"},
            {"name", "Ann", "Bo", "Changed", "pencil.circle"},
            {"new", "\u2014", "1", "Added", "plus.circle"},
            {"old", "true", "\u2014", "Removed", "minus.circle"},
        };
        QCOMPARE(entries.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(entries[i].path, std::string(rows[i].path));
            QCOMPARE(devtools::sideValueText(entries[i].before), QString::fromUtf8(rows[i].source));
            QCOMPARE(devtools::sideValueText(entries[i].after), QString::fromUtf8(rows[i].target));
            QCOMPARE(devtools::changeLabel(entries[i].kind), QString(rows[i].change));
            QCOMPARE(devtools::changeSymbol(entries[i].kind), QString(rows[i].symbol));
        }
        const auto many = devtools::comparisonSummary(entries);
        QCOMPARE(many.text, QString("4 differences"));
        QCOMPARE(many.symbol, QString("arrow.left.arrow.right"));
        QCOMPARE(many.tone, ui::Tone::Orange);
        // One entry is enough to check the singular form; the list above has four and takes the
        // plural.
        QCOMPARE(devtools::comparisonSummary({entries.front()}).text, QString("1 difference"));
        // Comparing a document with itself is allowed and gives an empty list of entries, which
        // the summary reports as identical. That differs from having no comparison at all, checked
        // next.
        const auto same = devtools::comparisonSummary(devtools::comparison(documents, {"a", "a"})->entries());
        QCOMPARE(same.text, QString("Documents are identical"));
        QCOMPARE(same.symbol, QString("checkmark.circle.fill"));
        QCOMPARE(same.tone, ui::Tone::Green);
        // A pick that names no loaded document gives no comparison.
        QVERIFY(!devtools::comparison(documents, {"a", ""}));
        QVERIFY(!devtools::comparison(documents, {"zz", "a"}));

        // With no collection open, the literal word "collection" fills the third place so the
        // caption keeps its three parts.
        QCOMPARE(devtools::comparisonTargetCaption("p", "(default)", std::nullopt),
                 QString("p / (default) / collection"));
        QCOMPARE(devtools::comparisonTargetCaption("p", "db", std::string("users/u1/orders")),
                 QString("p / db / users/u1/orders"));
    }

    // --- The window -----------------------------------------------------------------

    void opensOnTheStoreTabAndSwitchesPanels() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        // The tab is chosen in the same call that presents the window, so the window has to come
        // up on Code without a later tab change.
        store.openDeveloperTools(DeveloperToolTab::code);
        auto* view = qobject_cast<DeveloperToolsView*>(fixture.waitForPresentation("developer-tools-window"));
        QVERIFY(view);
        QVERIFY(view->minimumSize() == DeveloperToolsView::minimumContentSize);
        QVERIFY(qobject_cast<QueryCodePanel*>(view->currentPanel()));
        QVERIFY(fixture.find<QWidget>("developer-tool-tabs"));
        QCOMPARE(fixture.find<QLabel>("developer-tools-title")->text(), QString("Developer Tools"));
        // Exactly the Code button may be checked, and its tone property must agree with the
        // checked state; both are tested because they are set separately on the button.
        for (const auto tab : allDeveloperToolTabs) {
            auto* button = fixture.find<QPushButton>(devtools::tabIdentifier(tab));
            QVERIFY(button);
            const bool selected = tab == DeveloperToolTab::code;
            QCOMPARE(button->isChecked(), selected);
            QCOMPARE(button->property("tone").toString(), QString(selected ? "accent" : "secondary"));
            QCOMPARE(button->accessibleName(), devtools::tabTitle(tab));
        }

        // A typed choice survives a click on its own tab; the store is not written.
        QSignalSpy tabChanges(&store, &WorkspaceStore::developerToolTabChanged);
        auto* picker = fixture.find<QComboBox>("query-code-language");
        // Index 2 is Kotlin, which differs from the default Swift at index 0. A panel rebuilt by
        // the click below would therefore show up as a language that fell back.
        picker->setCurrentIndex(2);
        // QPointer turns null when the widget is destroyed. A raw pointer would dangle after the
        // tab switch and could not show that the old panel is gone.
        QPointer<QWidget> codePanel = view->currentPanel();
        fixture.find<QPushButton>("developer-tab-code")->click();
        QCOMPARE(view->currentPanel(), codePanel.data());
        QCOMPARE(picker->currentText(), QString("Kotlin"));
        QCOMPARE(tabChanges.count(), 0);

        // Two real changes notify twice; the left panel is gone.
        fixture.find<QPushButton>("developer-tab-compare")->click();
        QVERIFY(qobject_cast<EnvironmentComparisonPanel*>(view->currentPanel()));
        fixture.find<QPushButton>("developer-tab-utilities")->click();
        // The spy was created after the window opened, so the count holds only the moves to
        // Compare and to Utilities, not the opening or the click on the current tab.
        QCOMPARE(tabChanges.count(), 2);
        QCOMPARE(store.developerToolTab(), DeveloperToolTab::utilities);
        // Retries while events are processed, because the old panel need not be destroyed by the
        // time the click returns.
        QTRY_VERIFY(!codePanel);
        QCOMPARE(fixture.find<QPushButton>("developer-tab-utilities")->property("tone").toString(), QString("accent"));
        QCOMPARE(fixture.find<QPushButton>("developer-tab-code")->property("tone").toString(), QString("secondary"));

        // Back on Code: a new panel at its default language.
        fixture.find<QPushButton>("developer-tab-code")->click();
        // The combo box is looked up again, as the earlier picker belonged to the panel that was
        // destroyed. The Kotlin choice went with it.
        QCOMPARE(fixture.find<QComboBox>("query-code-language")->currentText(), QString("Swift"));

        fixture.find<QPushButton>("developer-tools-done")->click();
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(!store.isDeveloperToolsPresented());
        // Closing leaves the last chosen tab in the store; only the presented state is cleared.
        QCOMPARE(store.developerToolTab(), DeveloperToolTab::code);
    }

    void schemaPanelFollowsTheDocumentsOnly() {
        StoreFixture stores;
        auto store = stores.demoStore();
        // The documents are set before the view is built, so the first checks cover what the panel
        // reads on construction, not a change notification.
        store->setDocuments({documentWithFields("users/a", 3)});
        DeveloperToolsView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // No tab is set in this test, so the cast also checks that a demo store starts on the
        // schema tab.
        auto* panel = qobject_cast<SchemaInferencePanel*>(view.currentPanel());
        QVERIFY(panel);
        auto* table = view.findChild<QTableView*>("schema-table");
        QCOMPARE(table->model()->rowCount(), 3);
        QCOMPARE(table->height(), 152);
        QCOMPARE(view.findChild<QLabel*>("schema-panel-summary")->text(),
                 QString("Inferred from the 1 loaded document. Firestore remains schemaless."));
        QCOMPARE(view.findChild<QLabel*>("schema-footer")->text(),
                 QString("Showing 3 inferred fields from the rows currently loaded. Nested map fields use dot paths."));
        // Column 2 holds the occurrence. One index serves three roles: the visible text, an
        // identifier built from the field path, and the spoken form.
        const QModelIndex occurrence = table->model()->index(0, 2);
        QCOMPARE(occurrence.data().toString(), QString("100%"));
        QCOMPARE(occurrence.data(kCellIdentifierRole).toString(), QString("schema-occurrence-f01"));
        QCOMPARE(occurrence.data(Qt::AccessibleTextRole).toString(),
                 QString("Occurs in 100 percent of loaded documents"));

        // An unrelated change infers nothing; a new page infers once.
        const int before = panel->inferenceCount();
        store->setQueryStatus("Something else happened");
        store->setSelectedDocumentID(std::string("a"));
        // The counter shows work that the table contents cannot: a needless second inference would
        // give the same rows.
        QCOMPARE(panel->inferenceCount(), before);
        store->setDocuments({documentWithFields("users/a", 12), documentWithFields("users/b", 1)});
        // No events are processed after setDocuments, so the panel has to infer before that call
        // returns, and just once for the whole page.
        QCOMPARE(panel->inferenceCount(), before + 1);
        QCOMPARE(table->model()->rowCount(), 12);
        // Twelve rows would need 476, so the height stops at 420.
        QCOMPARE(table->height(), 420);
        // f01 is in both documents, 2 of 2, while f02 is only in the first, 1 of 2, which gives
        // 50% in the next row.
        QCOMPARE(table->model()->index(0, 2).data().toString(), QString("100%"));
        QCOMPARE(table->model()->index(1, 2).data().toString(), QString("50%"));

        store->setDocuments({});
        // isVisible is true only if the parents are shown as well, which is one reason the view is
        // shown at the start of the test.
        QVERIFY(view.findChild<QWidget*>("schema-empty")->isVisible());
        QVERIFY(!table->isVisible());
        QCOMPARE(view.findChild<QLabel*>("schema-panel-summary")->text(),
                 QString("Inferred from the 0 loaded documents. Firestore remains schemaless."));
    }

    void tableTonesFollowTheWindowsPalette() {
        StoreFixture stores;
        auto store = stores.demoStore();
        // The two values of n differ on purpose: the default picks a and b then give one
        // comparison row, so both tabs have a cell to read.
        store->setDocuments({document("users/a", {{"n", FirestoreValue::integer(1)}}),
                             document("users/b", {{"n", FirestoreValue::integer(2)}})});
        for (const auto tab : {DeveloperToolTab::schema, DeveloperToolTab::compare}) {
            // Set before the view is constructed, so that each pass opens directly on the tab
            // whose table it looks up.
            store->setDeveloperToolTab(tab);
            DeveloperToolsView view(*store);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            auto* table =
                view.findChild<QTableView*>(tab == DeveloperToolTab::schema ? "schema-table" : "comparison-results");
            QVERIFY(table && table->model()->rowCount() > 0);
            // The types or the change, in the secondary tone of the window's
            // palette, not of the application's.
            const QModelIndex cell = table->model()->index(0, 3);
            // Whichever scheme the view begins with, this order forces at least one real change,
            // and going back to dark shows that the colour is worked out anew instead of kept from
            // an earlier palette. The same index is read throughout, so a palette change must not
            // reset the model.
            for (const auto scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
                view.setPalette(schemePalette(scheme));
                QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(),
                         ui::toneColor(ui::Tone::Secondary, schemePalette(scheme)));
            }
        }
    }

    void codePanelCopiesTheCurrentCode() {
        StoreFixture stores;
        auto store = stores.demoStore();
        store->setDeveloperToolTab(DeveloperToolTab::code);
        DeveloperToolsView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* subtitle = view.findChild<QLabel*>("query-code-subtitle");
        auto* code = view.findChild<QPlainTextEdit*>("generated-query-code");
        auto* picker = view.findChild<QComboBox*>("query-code-language");
        QStringList labels;
        for (int i = 0; i < picker->count(); ++i) labels << picker->itemText(i);
        // The order matters as well as the names, since tests select a language by its position: 2
        // for Kotlin and 3 for REST.
        QCOMPARE(labels, QStringList({"Swift", "JavaScript / TS", "Kotlin", "REST"}));
        QVERIFY(code->isReadOnly());

        // Reads the store on each call, so the expected text follows later changes to the query or
        // the collection.
        const auto expect = [&](QueryCodeLanguage language) {
            return devtools::generatedCode(devtools::currentQuery(store->lastQuery(), store->selectedCollection()),
                                           language, store->projectID(), store->databaseID());
        };
        // The demo store has users open and no query run, so the limit of 100 is the one given to
        // a plain collection.
        QCOMPARE(subtitle->text(), QString::fromUtf8("(users) \u00B7 limit (100)"));
        QCOMPARE(code->toPlainText(), expect(QueryCodeLanguage::swift));

        picker->setCurrentIndex(3);
        QCOMPARE(code->toPlainText(), expect(QueryCodeLanguage::rest));
        QVERIFY(code->toPlainText().startsWith("POST "));

        // A query run elsewhere shows at once.
        store->setLastQuery(FirestoreQuery("users", {}, {}, 25));
        QCOMPARE(subtitle->text(), QString::fromUtf8("(users) \u00B7 limit (25)"));
        // The new query must not reset the picker: the code is still REST, now with limit 25.
        QCOMPARE(code->toPlainText(), expect(QueryCodeLanguage::rest));

        auto* copy = view.findChild<QPushButton*>("copy-generated-query");
        // A known wrong text first, so the check cannot pass on something an earlier copy left
        // behind. Copying twice must replace the text, not add to it.
        QGuiApplication::clipboard()->setText("stale");
        copy->click();
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), expect(QueryCodeLanguage::rest));

        store->setLastQuery(std::nullopt);
        // Both have to be cleared. With the collection still open, the panel would fall back to a
        // query on it with limit 100.
        store->setSelectedCollection(std::nullopt);
        QCOMPARE(subtitle->text(), QString("No query selected"));
        copy->click();
        // The button copies whatever the panel shows, so without a query the hint itself lands on
        // the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Open a collection or run a query to generate code."));
    }

    void comparisonPanelPicksAndCompares() {
        StoreFixture stores;
        auto store = stores.demoStore();
        const auto a = document("users/a", {{"n", FirestoreValue::integer(1)}});
        const auto b = document("users/b", {{"n", FirestoreValue::integer(2)}, {"x", FirestoreValue::boolean(true)}});
        const auto c = document("users/c", {{"n", FirestoreValue::integer(1)}});
        store->setDocuments({a, b, c});
        store->setDeveloperToolTab(DeveloperToolTab::compare);
        DeveloperToolsView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* panel = qobject_cast<EnvironmentComparisonPanel*>(view.currentPanel());
        QVERIFY(panel);
        auto* source = view.findChild<QComboBox*>("comparison-source");
        auto* target = view.findChild<QComboBox*>("comparison-target");
        auto* results = view.findChild<QTableView*>("comparison-results");
        auto* summary = view.findChild<ui::SymbolTextLabel*>("comparison-summary");
        QCOMPARE(source->currentText(), QString("a"));
        QCOMPARE(target->currentText(), QString("b"));
        QCOMPARE(source->itemText(0), QString("Choose document"));
        // From a to b, n goes from 1 to 2 and x exists only in b, which makes one change and one
        // addition.
        QCOMPARE(summary->text(), QString("2 differences"));
        QCOMPARE(summary->property("tone").toString(), QString("orange"));
        QCOMPARE(results->model()->rowCount(), 2);
        // Row 1 is x, after n in path order. Column 0 carries the symbol for an added field, and
        // column 1 is the source side, where x has no value.
        QCOMPARE(results->model()->index(1, 0).data(kCellSymbolRole).toString(), QString("plus.circle"));
        QCOMPARE(results->model()->index(1, 1).data().toString(), QString::fromUtf8("\u2014"));
        QCOMPARE(
            view.findChild<QLabel*>("comparison-target-caption")->text(),
            devtools::comparisonTargetCaption(store->projectID(), store->databaseID(), store->selectedCollection()));

        // Choosing in a picker; the same page reloaded keeps the choice.
        target->activated(3);
        // The signal is emitted directly because setCurrentIndex does not emit activated, which
        // stands for a choice by the user. Entry 0 is "Choose document", so 3 is the third
        // document, c. Its only field equals that of a, so the two count as identical although
        // their paths differ.
        QCOMPARE(panel->picks(), (devtools::ComparisonPicks{"a", "c"}));
        QCOMPARE(summary->text(), QString("Documents are identical"));
        QCOMPARE(summary->property("tone").toString(), QString("green"));
        QCOMPARE(results->model()->rowCount(), 0);
        store->setDocuments({c, b, a});
        // Picks are held by document ID, not by position. The page now has the reverse order, and
        // a pick kept as an index would have moved to another document.
        QCOMPARE(panel->picks(), (devtools::ComparisonPicks{"a", "c"}));

        // An unrelated change compares nothing again.
        const int before = panel->comparisonCount();
        store->setQueryStatus("unrelated");
        QCOMPARE(panel->comparisonCount(), before);

        // "Choose document" clears a side: the placeholder shows.
        target->activated(0);
        // An empty target ID names no loaded document, so there is no comparison to show. Clearing
        // one side leaves the other pick alone.
        QVERIFY(view.findChild<QWidget*>("comparison-empty")->isVisible());
        QCOMPARE(panel->picks().sourceID, std::string("a"));

        // Another collection: both sides go back to the first two loaded documents.
        store->setSelectedCollection(std::string("people"));
        // Document a is still loaded, so an ordinary update would have kept it as the source; a
        // change of collection resets both sides. The page was last set as c, b, a, so its first
        // two are c and b.
        QCOMPARE(panel->picks(), (devtools::ComparisonPicks{"c", "b"}));
        QCOMPARE(source->currentText(), QString("c"));
        QVERIFY(view.findChild<QLabel*>("comparison-target-caption")->text().endsWith("/ people"));
    }
};

// Supplies main with an application object and runs the slots. The moc file is included after it
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// translation unit.
QTEST_MAIN(DeveloperToolsTests)
#include "DeveloperToolsTests.moc"
