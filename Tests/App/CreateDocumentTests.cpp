// The new-document sheet: its checks, sentences and sizes as tables, and the
// sheet in a window staging creates through the store.

#include "Sheets/CreateDocumentView.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/ReadableErrorLabel.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
namespace cd = tamrel::app::createdocument;

namespace {

// The three sentences are compared whole, with the error from cd::check and, for the two
// collection ones, with the text of the sheet's error label. Rewording one in the app means
// changing it here too.
const QString kEnterCollection = "Enter a collection ID.";
const QString kSingleCollection = "Use a single root collection ID without slashes.";
// A valid array or number is still reported under the "Invalid JSON: " prefix, because the rule
// broken is about the document root and not about syntax.
const QString kDocumentRoot =
    "Invalid JSON: A document must be a JSON object enclosed in { and }. Arrays and single values are valid inside "
    "fields, but not at the document root.";

// Checks the shape of an ID and not its randomness: exactly 20 characters, letters or digits. The
// cast to unsigned char is needed because isalnum is undefined for negative values, which a plain
// char can hold.
bool isGeneratedID(const std::string& id) {
    if (id.size() != 20) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// The first two slots call the sheet's free functions directly and open no window. The later ones
// build a WindowFixture, open the sheet through the store and drive its widgets by object name, so
// renaming a widget in the sheet breaks the lookups here.
class CreateDocumentTests : public QObject {
    Q_OBJECT

    QDialog* openSheet(WindowFixture& fixture) {
        // The store is asked for the sheet, and the window answers by presenting a dialog with
        // this name. The helper returns a pointer, so it cannot use QVERIFY, which returns without
        // a value; callers check the result themselves.
        fixture.store().requestCreatingDocument();
        return fixture.waitForPresentation("create-document");
    }

private slots:
    void initTestCase() { prepareWindowTests(); }

    void sizesAndTarget() {
        // The flag says whether a collection is open. Without one the sheet is 80 pixels taller,
        // 760 against 680, and shows the collection input.
        QCOMPARE(cd::sheetHeight(true), 680);
        QCOMPARE(cd::sheetHeight(false), 760);
        QCOMPARE(cd::targetLine("demo-project", "(default)", std::string("users")),
                 QString("Target: demo-project / (default) / users"));
        QCOMPARE(cd::targetLine("p", "db2", std::nullopt), QString("Target: p / db2 / new root collection"));
        QCOMPARE(cd::initialJSON(), QString("{\n  \"name\": \"\"\n}"));
        // The count is in QString units: the brace and newline are 2, two spaces 2, the quoted
        // name 6, colon and space 2, the empty quotes 2, newline and closing brace 2, which makes
        // 16.
        QCOMPARE(cd::initialJSON().size(), 16);
    }

    void checksInOrder() {
        const auto users = std::optional<std::string>("users");
        const QString example = cd::initialJSON();
        // One row is one call of cd::check. The label is printed when the collection comparison
        // fails.
        struct Case {
            const char* label;
            std::optional<std::string> open;
            QString collection;
            QString json;
            QString error;  // empty: accepted
            // In an accepted row, nullopt means the request names no collection and leaves the
            // open one to be used. In a refused row the value is not read.
            std::optional<std::string> sentCollection;
        };
        // The rows fix the order of the rules. An open collection makes the typed one irrelevant,
        // even "bad/one". Otherwise the text is trimmed first, so " \t " counts as empty and " . "
        // as a dot, and just "." and ".." are refused while "..." passes. The row with an empty
        // collection and the JSON "[" breaks two rules and must report the collection.
        const std::vector<Case> cases = {
            {"open collection, typed one ignored", users, "bad/one", example, {}, std::nullopt},
            {"typed collection trimmed", std::nullopt, "  users \n", example, {}, std::string("users")},
            {"three dots", std::nullopt, "...", example, {}, std::string("...")},
            {"empty collection", std::nullopt, "", example, kEnterCollection, std::nullopt},
            {"blank collection", std::nullopt, " \t ", example, kEnterCollection, std::nullopt},
            {"collection before JSON", std::nullopt, "", "[", kEnterCollection, std::nullopt},
            {"nested path", std::nullopt, "users/archive", example, kSingleCollection, std::nullopt},
            {"slash at the end", std::nullopt, "users/", example, kSingleCollection, std::nullopt},
            {"dot", std::nullopt, " . ", example, kSingleCollection, std::nullopt},
            {"two dots", std::nullopt, "..", example, kSingleCollection, std::nullopt},
            {"brackets", users, {}, "[]", kDocumentRoot, std::nullopt},
            {"a single value", users, {}, "42", kDocumentRoot, std::nullopt},
        };
        for (const auto& c : cases) {
            const auto checked = cd::check(c.open, c.collection, " id ", c.json);
            QCOMPARE(checked.error, c.error);
            // A result carries either a request or an error, not both and not neither.
            QCOMPARE(checked.request.has_value(), c.error.isEmpty());
            if (checked.request) {
                QVERIFY2(checked.request->collectionID == c.sentCollection, c.label);
                // The ID goes as typed; the store trims it.
                QCOMPARE(checked.request->documentID, std::string(" id "));
            }
        }

        // Fields: the example's one empty name, braces with nothing, and types.
        QVERIFY(*cd::check(users, {}, {}, example).request->fields.get("name") == FirestoreValue::string(""));
        QVERIFY(cd::check(users, {}, {}, "{}").request->fields.empty());
        // A plain JSON number is not used here: the $integer wrapper holds its digits as a string,
        // and "42" must come out as the integer 42.
        const auto typed = cd::check(users, {}, {}, "{\"n\": {\"$integer\": \"42\"}}");
        QVERIFY(*typed.request->fields.get("n") == FirestoreValue::integer(42));

        // The validator's place, counted in the editor's own text.
        struct Fault {
            QString json;
            const char* prefix;
        };
        const std::vector<Fault> faults = {
            {"{\n  \"a\": @\n}", "Invalid JSON: Line 2, column 8: "},
            {"{\u201Ca\u201D: 1}", "Invalid JSON: Line 1, column 2: Smart quotes aren\u2019t valid JSON."},
            {"{\"n\": {\"$integer\": \"4x\"}}", "Invalid JSON: "},
            {QString(QChar(0xDC00)), "Invalid JSON: "},
        };
        for (const auto& fault : faults) {
            const auto checked = cd::check(users, {}, {}, fault.json);
            QVERIFY(!checked.request);
            // fromUtf8 is needed for the curly apostrophe in the smart-quotes sentence.
            QVERIFY2(checked.error.startsWith(QString::fromUtf8(fault.prefix)), qPrintable(checked.error));
            // For the rows that expect the bare prefix, startsWith alone would accept an error
            // with no explanation after it. This asks for at least one more character.
            QVERIFY2(checked.error.size() > QString("Invalid JSON: ").size(), qPrintable(checked.error));
        }
        // The sentence quotes nothing the reader read before the fault.
        QCOMPARE(cd::check(users, {}, {}, "{\n Test}").error,
                 QString("Invalid JSON: Line 2, column 2: Syntax error while parsing object key - invalid literal; "
                         "expected string literal."));

        // An ID with an unpaired surrogate is refused, never sent altered.
        const auto pasted = cd::check(users, {}, QStringLiteral("ad") + QChar(0xD800) + "a", example);
        // 0xD800 is the first half of a surrogate pair, and the "a" after it cannot be the second
        // half. Such a string has no valid UTF-8 form, so converting it would replace the
        // character and name a different document.
        QVERIFY(!pasted.request);
        QCOMPARE(pasted.error,
                 QString("The document ID holds characters that are not valid Unicode (an unpaired surrogate)."));
    }

    // --- The sheet in a window -------------------------------------------------------

    void stagesUnderAGeneratedOrTypedID() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        // The demo window opens with the users collection selected, so the sheet takes the shorter
        // height and hides the collection input.
        QCOMPARE(sheet->size(), QSize(640, 680));
        QVERIFY(!fixture.find("create-document-collection")->isVisible());
        QCOMPARE(fixture.find<QLabel>("create-document-target")->text(),
                 QString("Target: demo-project / (default) / users"));
        auto* json = fixture.find<ui::JSONTextEditor>("create-document-json");
        QCOMPARE(json->rawText(), cd::initialJSON());
        QVERIFY(!fixture.find("create-document-error")->isVisible());

        // The example unchanged, no ID: a generated 20-character ID.
        fixture.find<QLineEdit>("create-document-id")->setText("   ");
        fixture.find<QPushButton>("stage-create-document")->click();
        QVERIFY(fixture.waitForNoPresentation());
        QCOMPARE(store.stagedChanges().size(), std::size_t(1));
        const auto& generated = store.stagedChanges()[0];
        QVERIFY(generated.operation == ChangeOperation::create);
        // The path has the form collection/ID, so cutting off the six characters of "users/"
        // leaves the ID. The next check confirms that the prefix really was there.
        const std::string id = generated.path.substr(std::string("users/").size());
        QVERIFY2(generated.path.starts_with("users/") && isGeneratedID(id), generated.path.c_str());
        QCOMPARE(store.queryStatus(), "Create pending for " + id);
        QVERIFY(*generated.after->fields.get("name") == FirestoreValue::string(""));

        // A typed ID with spaces around it, and fields of several types.
        sheet = openSheet(fixture);
        QVERIFY(sheet);
        fixture.find<QLineEdit>("create-document-id")->setText(" newbie ");
        fixture.find<ui::JSONTextEditor>("create-document-json")
            ->setRawText("{\"age\": {\"$integer\": \"7\"}, \"tags\": [\"a\"]}");
        fixture.find<QPushButton>("stage-create-document")->click();
        QVERIFY(fixture.waitForNoPresentation());
        // The first create is still pending, so the new one is appended and is found at index 1.
        QCOMPARE(store.stagedChanges().size(), std::size_t(2));
        QCOMPARE(store.stagedChanges()[1].path, std::string("users/newbie"));
        QVERIFY(*store.stagedChanges()[1].after->fields.get("age") == FirestoreValue::integer(7));
        QCOMPARE(store.queryStatus(), std::string("Create pending for newbie"));
    }

    // The same widget pointers serve through all the refused clicks, which works because a refusal
    // leaves this very sheet open.
    void refusalsKeepTheDraft() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto* sheet = openSheet(fixture);
        auto* json = fixture.find<ui::JSONTextEditor>("create-document-json");
        auto* id = fixture.find<QLineEdit>("create-document-id");
        auto* error = fixture.find<ui::ReadableErrorLabel>("create-document-error");
        auto* save = fixture.find<QPushButton>("stage-create-document");

        // Invalid JSON: the sentence, the text kept, nothing staged.
        const QString broken = "{\n  \"name\": \"Ada\",\n}";
        json->setRawText(broken);
        save->click();
        QVERIFY2(error->message().startsWith("Invalid JSON: Line 3, column 1: "), qPrintable(error->message()));
        QVERIFY(error->isVisible());
        QCOMPARE(json->rawText(), broken);
        QVERIFY(store.stagedChanges().empty());

        // An ID the store refuses: its sentence, and the draft stays.
        json->setRawText("{\"name\": \"Ada\"}");
        for (const char* refused : {"a/b", ".", ".."}) {
            id->setText(refused);
            save->click();
            // The JSON is valid by now, so the refusal comes from the store. The label must repeat
            // the store's status word for word.
            QCOMPARE(error->message(), QString::fromStdString(store.queryStatus()));
            QVERIFY2(error->message().startsWith("A document ID must be a single path segment"), refused);
            QCOMPARE(fixture.presentation(), sheet);
            QCOMPARE(id->text(), QString(refused));
        }
        QVERIFY(store.stagedChanges().empty());

        // Return in a field does nothing.
        sheet->activateWindow();
        // Window activation is asynchronous, and a widget gets keyboard focus only in the active
        // window. Without this wait the key presses below would not test a focused field.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(sheet));
        // With a valid ID and valid JSON in the sheet, a key press that did trigger the stage
        // button would stage a change, so the empty list below proves something.
        id->setText("ok");
        id->setFocus();
        QTest::keyClick(id, Qt::Key_Return);
        // The keypad's Enter is a different key code from Return, and a QDialog answers both by
        // clicking its default button, so both are tried.
        QTest::keyClick(id, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(fixture.presentation(), sheet);
        QVERIFY(store.stagedChanges().empty());

        // Cancel after a failure: nothing staged, and the next sheet starts afresh.
        fixture.find<QPushButton>("create-document-cancel")->click();
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(store.stagedChanges().empty());
        // The store's own flag must be cleared along with the dialog, since it is the store that
        // is asked to present the next sheet.
        QVERIFY(!store.isCreateDocumentPresented());
        QVERIFY(openSheet(fixture));
        QCOMPARE(fixture.find<ui::JSONTextEditor>("create-document-json")->rawText(), cd::initialJSON());
        QCOMPARE(fixture.find<QLineEdit>("create-document-id")->text(), QString());
        QVERIFY(!fixture.find("create-document-error")->isVisible());
    }

    void withoutAnOpenCollection() {
        WindowFixture fixture;
        fixture.openConnectedWindow();
        auto& store = fixture.store();
        QVERIFY(store.isProjectContextResolved());
        // The connected window has a resolved project but no open collection. The taller sheet and
        // its collection input depend on both.
        QVERIFY(!store.selectedCollection());
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        QCOMPARE(sheet->size(), QSize(640, 760));
        auto* collection = fixture.find<QLineEdit>("create-document-collection");
        QVERIFY(collection->isVisible());
        QCOMPARE(fixture.find<QLabel>("create-document-target")->text(),
                 QString("Target: test-project / (default) / new root collection"));
        auto* error = fixture.find<ui::ReadableErrorLabel>("create-document-error");
        auto* save = fixture.find<QPushButton>("stage-create-document");

        // The collection check comes first.
        fixture.find<ui::JSONTextEditor>("create-document-json")->setRawText("[");
        save->click();
        QCOMPARE(error->message(), kEnterCollection);
        collection->setText("audit/x");
        // The JSON is still the broken "[" here, so this also shows that the slash rule comes
        // before the JSON check.
        save->click();
        QCOMPARE(error->message(), kSingleCollection);
        fixture.find<ui::JSONTextEditor>("create-document-json")->setRawText("{\"n\": 1}");
        collection->setText(" audit ");
        fixture.find<QLineEdit>("create-document-id")->setText("first");
        save->click();
        QVERIFY(fixture.waitForNoPresentation());
        QCOMPARE(store.stagedChanges().size(), std::size_t(1));
        // The typed " audit " is trimmed before it becomes part of the path, and the collection
        // need not exist beforehand.
        QCOMPARE(store.stagedChanges()[0].path, std::string("audit/first"));

        // Height, inputs and target follow the open collection live.
        sheet = openSheet(fixture);
        QVERIFY(sheet);
        store.openCollectionPath("audit");
        // There is no waiting between opening the collection and these checks, so the sheet must
        // adjust within the call to openCollectionPath.
        QCOMPARE(sheet->size(), QSize(640, 680));
        QVERIFY(!fixture.find("create-document-collection")->isVisible());
        QCOMPARE(fixture.find<QLabel>("create-document-target")->text(),
                 QString("Target: test-project / (default) / audit"));
    }
};

// The window tests create widgets, and with QtWidgets included this macro sets up a QApplication.
// The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(CreateDocumentTests)
#include "CreateDocumentTests.moc"
