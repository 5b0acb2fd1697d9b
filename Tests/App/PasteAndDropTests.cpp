// What the desktop hands the editors (the clipboard, drops): every editor
// class the program builds, and Qt's own text widgets under the program's
// guard, given data that holds no text (no format at all, only an image, only
// a format Tamrel does not read) or text (plain text, a list of files), by
// Ctrl+V, Shift+Insert, the context menu's Paste and a drop. Data without
// text changes nothing and ends nothing; text is pasted as Qt's widgets
// paste it, the program's editors keeping every character as given, and a
// list of files as the paths of those on this computer. A drop from another
// program is a copy.
// Read-only views take nothing. A large paste goes in the background and is
// one step to undo. (The X selection's middle-click paste needs a real X
// server: Display/DesktopTextWalkThroughTests.cpp.)

#include "Sheets/SettingsView.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/DesktopText.h"
#include "Widgets/DialogFilePanels.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/WrappedText.h"
#include "Window/PresentationCoordinator.h"
#include "WindowFixture.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QUrl>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tamrel::app;

namespace {

// What the data offered holds.
enum class Kind { noFormat, imageOnly, unknownFormatOnly, text, files, remoteFiles };
// How it is handed over.
enum class Way { ctrlV, shiftInsert, menuPaste, drop };
// The editor classes: the program's, and Qt's own under the guard.
enum class Editor { plainEditor, jsonEditor, lineField, qtLineEdit, qtTextEdit, wrappedText, readOnlyJSON };

// Text with the characters the editors keep as given: U+00A0, CR LF, a
// straight quote and a paragraph separator.
const QString kPasted = QString::fromUtf16(u"{\"a\":\u00A0\"x\"}\r\nnext\u2029end");
const QList<QUrl> kFiles = {QUrl::fromLocalFile("/tmp/a b.json"), QUrl::fromLocalFile("/tmp/c.csv")};
// Files on this computer and elsewhere.
const QList<QUrl> kRemoteFiles = {QUrl(QStringLiteral("sftp://host.example/srv/x%20y.json")),
                                  QUrl::fromLocalFile("/tmp/c d.csv")};
const QString kBefore = QStringLiteral("start");

QMimeData* offered(Kind kind) {
    auto* data = new QMimeData;
    switch (kind) {
        case Kind::noFormat: break;
        case Kind::imageOnly: {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            data->setImageData(image);
            break;
        }
        case Kind::unknownFormatOnly: data->setData("application/x-unknown-kind", "\x00\x01raw"); break;
        case Kind::text: data->setText(kPasted); break;
        case Kind::files: data->setUrls(kFiles); break;
        case Kind::remoteFiles: data->setUrls(kRemoteFiles); break;
    }
    return data;
}

bool holdsText(Kind kind) { return kind == Kind::text || kind == Kind::files || kind == Kind::remoteFiles; }

// The text pasted from what is offered: the plain text as given; a list of
// files as the paths of those on this computer and the addresses of the
// others, one a line.
QString textOf(Kind kind) {
    switch (kind) {
        case Kind::text: return kPasted;
        case Kind::files: return QStringLiteral("/tmp/a b.json\n/tmp/c.csv");
        case Kind::remoteFiles: return QStringLiteral("sftp://host.example/srv/x%20y.json\n/tmp/c d.csv");
        default: return {};
    }
}

// One editor of a class, shown in a window of its own, holding kBefore with
// the caret at its end.
struct Made {
    std::unique_ptr<QWidget> window;
    QWidget* editor = nullptr;
    // Where keys go, and where the pointer and drops land.
    QWidget* keys = nullptr;
    QWidget* pointer = nullptr;
    std::function<QString()> text;
    bool editable = true;
    // The text after pasting `pasted` at the caret.
    std::function<QString(const QString& pasted)> expected;
};

Made make(Editor editor) {
    Made made;
    made.window = std::make_unique<QWidget>();
    made.window->resize(420, 260);
    const auto textEditor = [&made](QPlainTextEdit* widget) {
        widget->resize(400, 240);
        made.editor = made.keys = widget;
        made.pointer = widget->viewport();
        made.text = [widget] { return ui::rawText(widget); };
        if (auto* plain = qobject_cast<ui::PlainTextEditor*>(widget)) {
            plain->setRawText(kBefore);
        } else {
            widget->setPlainText(kBefore);
        }
        widget->moveCursor(QTextCursor::End);
    };
    const auto lineEdit = [&made](QLineEdit* widget) {
        widget->resize(400, 30);
        made.editor = made.keys = made.pointer = widget;
        made.text = [widget] { return widget->text(); };
        widget->setText(kBefore);
        widget->end(false);
        // As Qt's line edit inserts a text.
        made.expected = [](const QString& pasted) {
            QLineEdit reference;
            reference.setText(kBefore);
            reference.end(false);
            reference.insert(pasted);
            return reference.text();
        };
    };
    switch (editor) {
        case Editor::plainEditor: textEditor(new ui::PlainTextEditor(made.window.get())); break;
        case Editor::jsonEditor: textEditor(new ui::JSONTextEditor(made.window.get())); break;
        case Editor::lineField: lineEdit(new ui::PlainLineEdit(made.window.get())); break;
        case Editor::qtLineEdit: lineEdit(new QLineEdit(made.window.get())); break;
        case Editor::qtTextEdit: {
            auto* widget = new QPlainTextEdit(made.window.get());
            textEditor(widget);
            // As Qt's editor inserts a plain text.
            made.expected = [](const QString& pasted) {
                QPlainTextEdit reference;
                reference.setPlainText(kBefore);
                reference.moveCursor(QTextCursor::End);
                reference.insertPlainText(pasted);
                return ui::rawText(&reference);
            };
            break;
        }
        case Editor::wrappedText: {
            auto* widget = new ui::WrappedText(made.window.get());
            textEditor(widget);
            widget->setText(kBefore);
            made.editable = false;
            break;
        }
        case Editor::readOnlyJSON: {
            auto* widget = new ui::JSONTextEditor(made.window.get());
            textEditor(widget);
            widget->setReadOnly(true);
            made.editable = false;
            break;
        }
    }
    // The program's editors keep every character as given.
    if (!made.expected) made.expected = [](const QString& pasted) { return kBefore + pasted; };
    made.window->show();
    return made;
}

// The context menu's Paste action of the menu the editor shows now.
QAction* pasteAction() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QStringLiteral("&Paste"))) return action;
    }
    return nullptr;
}

void closeMenus() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// Hands `kind` to the editor `way`; false when the editor refused a drop.
bool handOver(Made& made, Kind kind, Way way) {
    if (way != Way::drop) QGuiApplication::clipboard()->setMimeData(offered(kind));
    switch (way) {
        case Way::ctrlV: QTest::keyClick(made.keys, Qt::Key_V, Qt::ControlModifier); return true;
        case Way::shiftInsert: QTest::keyClick(made.keys, Qt::Key_Insert, Qt::ShiftModifier); return true;
        case Way::menuPaste: {
            const QPoint inside(10, 10);
            QContextMenuEvent request(QContextMenuEvent::Mouse, inside, made.pointer->mapToGlobal(inside));
            QApplication::sendEvent(made.pointer, &request);
            QAction* paste = pasteAction();
            // Paste is offered only where the editor takes text, and enabled
            // only when there is text to paste.
            const bool enabled = paste && paste->isEnabled();
            if (made.editable) {
                if (!paste) QTest::qFail("the context menu has no Paste", __FILE__, __LINE__);
                if (enabled != holdsText(kind)) {
                    QTest::qFail(enabled ? "Paste is enabled for data without text" : "Paste is disabled", __FILE__,
                                 __LINE__);
                }
            } else if (paste) {
                QTest::qFail("a read-only view offers Paste", __FILE__, __LINE__);
            }
            if (enabled) paste->trigger();
            closeMenus();
            return true;
        }
        case Way::drop: {
            std::unique_ptr<QMimeData> data(offered(kind));
            // At the end of the text.
            const QPoint point(made.pointer->width() - 4, made.pointer->height() - 4);
            QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(made.pointer, &enter);
            if (!enter.isAccepted()) return false;
            QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(made.pointer, &move);
            if (!move.isAccepted()) return false;
            QDropEvent drop(QPointF(point), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(made.pointer, &drop);
            return drop.isAccepted();
        }
    }
    return false;
}

const char* wayName(Way way) {
    switch (way) {
        case Way::ctrlV: return "Ctrl+V";
        case Way::shiftInsert: return "Shift+Insert";
        case Way::menuPaste: return "the menu's Paste";
        case Way::drop: return "a drop";
    }
    return "";
}

}  // namespace

Q_DECLARE_METATYPE(Editor)
Q_DECLARE_METATYPE(Kind)

class PasteAndDropTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        testing::prepareWindowTests();
        // Qt's own text widgets go through the program's checks.
        ui::guardDesktopText();
    }

    void cleanup() {
        closeMenus();
        QGuiApplication::clipboard()->clear();
    }

    void everyEditorTakesOnlyText_data() {
        QTest::addColumn<Editor>("editor");
        QTest::addColumn<Kind>("kind");
        const std::pair<const char*, Editor> editors[] = {
            {"plain editor", Editor::plainEditor},   {"JSON editor", Editor::jsonEditor},
            {"line field", Editor::lineField},       {"Qt line edit", Editor::qtLineEdit},
            {"Qt text editor", Editor::qtTextEdit},  {"wrapped text", Editor::wrappedText},
            {"read-only JSON", Editor::readOnlyJSON},
        };
        const std::pair<const char*, Kind> kinds[] = {
            {"no format", Kind::noFormat},  {"image only", Kind::imageOnly},
            {"unknown format only", Kind::unknownFormatOnly},
            {"text", Kind::text},           {"files", Kind::files},
            {"files elsewhere", Kind::remoteFiles},
        };
        for (const auto& [editorName, editor] : editors) {
            for (const auto& [kindName, kind] : kinds) {
                QTest::addRow("%s, %s", editorName, kindName) << editor << kind;
            }
        }
    }

    void everyEditorTakesOnlyText() {
        QFETCH(Editor, editor);
        QFETCH(Kind, kind);
        for (Way way : {Way::ctrlV, Way::shiftInsert, Way::menuPaste, Way::drop}) {
            Made made = make(editor);
            QVERIFY(QTest::qWaitForWindowExposed(made.window.get()));
            made.editor->setFocus();
            const bool taken = handOver(made, kind, way);
            if (QTest::currentTestFailed()) return;
            const bool pastes = made.editable && holdsText(kind);
            const QString expected = pastes ? made.expected(textOf(kind)) : kBefore;
            QVERIFY2(made.text() == expected,
                     qPrintable(QStringLiteral("%1: \"%2\", expected \"%3\"")
                                    .arg(QString::fromLatin1(wayName(way)), made.text(), expected)));
            if (way == Way::drop) QVERIFY2(taken == pastes, wayName(way));
        }
    }

    // A drag from another program that proposes a move (the X server gives
    // only the action that program proposes) is taken as a copy by every
    // editor, so that program keeps its own; what is dropped goes in as a
    // paste puts it. Delivered to the window, as the platform delivers it.
    void aDropFromAnotherProgramIsACopy_data() {
        QTest::addColumn<Editor>("editor");
        QTest::addColumn<Kind>("kind");
        const std::pair<const char*, Editor> editors[] = {
            {"plain editor", Editor::plainEditor}, {"JSON editor", Editor::jsonEditor},
            {"line field", Editor::lineField},     {"Qt line edit", Editor::qtLineEdit},
            {"Qt text editor", Editor::qtTextEdit},
        };
        for (const auto& [editorName, editor] : editors) {
            QTest::addRow("%s, text", editorName) << editor << Kind::text;
            QTest::addRow("%s, files", editorName) << editor << Kind::files;
        }
    }

    void aDropFromAnotherProgramIsACopy() {
        QFETCH(Editor, editor);
        QFETCH(Kind, kind);
        Made made = make(editor);
        QVERIFY(QTest::qWaitForWindowExposed(made.window.get()));
        QWindow* window = made.window->windowHandle();
        QVERIFY(window);
        std::unique_ptr<QMimeData> data(offered(kind));
        const QPoint point =
            made.pointer->mapTo(made.window.get(), QPoint(made.pointer->width() - 4, made.pointer->height() - 4));
        QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &move);
        QVERIFY(move.isAccepted());
        QCOMPARE(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(point), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QCOMPARE(made.text(), made.expected(textOf(kind)));
    }

    // Every widget of the program's windows that could take text from the
    // clipboard or a drop (the workspace window with its JSON tab and field
    // editor, every sheet, the developer tools' four tabs, the settings
    // window) is one of the program's editors or a line edit the guard
    // routes, and data without text, by key or by a drop, changes none of
    // them. Printed: what there is, by class.
    void everyTextWidgetOfTheProgramIsCovered() {
        testing::WindowFixture fixture;
        WorkspaceWindow& window = fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        QStringList inventory;
        // `qtsOwn`: a dialog of Qt's, whose item views may take drops of
        // their own (a file chooser's places take folders).
        const auto check = [&inventory](QWidget* root, const QString& where, bool qtsOwn = false) {
            QList<QWidget*> widgets = root->findChildren<QWidget*>();
            widgets.prepend(root);
            for (QWidget* widget : widgets) {
                const QString name = where + QStringLiteral(": ") + widget->metaObject()->className() +
                                     QStringLiteral(" \"") + widget->objectName() + QLatin1Char('"');
                if (qobject_cast<QTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                    (qobject_cast<QComboBox*>(widget) && static_cast<QComboBox*>(widget)->isEditable())) {
                    QFAIL(qPrintable(name + QStringLiteral(" takes text and is not covered")));
                }
                auto* line = qobject_cast<QLineEdit*>(widget);
                auto* text = qobject_cast<QPlainTextEdit*>(widget);
                if (text && !qobject_cast<ui::PlainTextEditor*>(text)) {
                    QFAIL(qPrintable(name + QStringLiteral(" is a bare QPlainTextEdit")));
                }
                const bool viewport = widget->parentWidget() &&
                                      qobject_cast<QPlainTextEdit*>(widget->parentWidget()) &&
                                      static_cast<QAbstractScrollArea*>(widget->parentWidget())->viewport() == widget;
                if (!line && !text) {
                    if (widget->acceptDrops() && !viewport) {
                        if (!qtsOwn) QFAIL(qPrintable(name + QStringLiteral(" takes drops")));
                        inventory << name + QStringLiteral(" (takes drops of its own)");
                    }
                    continue;
                }
                const auto shown = [line, text] { return line ? line->text() : ui::rawText(text); };
                const bool readOnly = line ? line->isReadOnly() : text->isReadOnly();
                inventory << name + (readOnly ? QStringLiteral(" (read-only)") : QString()) +
                             (line && !qobject_cast<ui::PlainLineEdit*>(line) ? QStringLiteral(" (Qt's, guarded)")
                                                                             : QString());
                const QString before = shown();
                for (const auto& [key, modifiers] :
                     {std::pair{Qt::Key_V, Qt::ControlModifier}, std::pair{Qt::Key_Insert, Qt::ShiftModifier}}) {
                    QGuiApplication::clipboard()->setMimeData(offered(Kind::noFormat));
                    QTest::keyClick(widget, key, modifiers);
                    QVERIFY2(shown() == before, qPrintable(name));
                }
                QMimeData empty;
                QWidget* target = line ? static_cast<QWidget*>(line) : text->viewport();
                QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &enter);
                QVERIFY2(!enter.isAccepted(), qPrintable(name));
                QCOMPARE(text != nullptr && readOnly, text != nullptr && !target->acceptDrops());
            }
        };

        store.setIsInspectorPresented(true);
        store.setInspectorTab(InspectorTab::json);
        QCoreApplication::processEvents();
        check(&window, QStringLiteral("window, JSON tab"));
        store.beginEditingField("name");
        QTRY_VERIFY(store.isFieldEditorPresented());
        QCoreApplication::processEvents();
        check(&window, QStringLiteral("window, field editor"));
        store.setIsFieldEditorPresented(false);
        fixture.forEachSheet(
            [&check](QWidget* sheet, const QString& name) { check(sheet, name); },
            // Opened only by reading a file; its rows are a list.
            [](Presentation presentation) { return presentation != Presentation::importPreview; },
            [&fixture](Presentation presentation) {
                if (presentation == Presentation::queryBuilder) {
                    fixture.find<QPushButton>("add-query-condition")->click();
                }
            });
        if (QTest::currentTestFailed()) return;
        std::unique_ptr<QWidget> settings(showSettingsWindow(store, &window));
        check(settings.get(), QStringLiteral("settings"));
        // A file chooser (Qt's own dialog where the desktop offers none).
        DialogFilePanels panels;
        panels.chooseFileToImport(&window, [](std::optional<QString>) {});
        auto* chooser = window.findChild<QFileDialog*>(QStringLiteral("file-chooser"));
        QVERIFY(chooser);
        check(chooser, QStringLiteral("file chooser"), true);
        chooser->reject();
        inventory.removeDuplicates();
        for (const QString& entry : inventory) qInfo("%s", qPrintable(entry));
    }

    // In the JSON tab, whose history is the draft's: a large paste reaches
    // the store's draft once it is in, "Add to Pending" waits for it, and
    // one press of "Undo Edit" takes it back.
    void aLargePasteInTheJSONTabIsOneUndoEdit() {
        testing::WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        store.setIsInspectorPresented(true);
        store.setInspectorTab(InspectorTab::json);
        ui::JSONTextEditor* editor = nullptr;
        QTRY_VERIFY(editor = fixture.find<ui::JSONTextEditor>("json-editor"));
        QTRY_VERIFY(!editor->isLoadingText() && !editor->rawText().isEmpty());
        const QString before = editor->rawText();
        QCOMPARE(QString::fromStdString(store.jsonDraft()), before);
        QString large = QStringLiteral("\"pasted\": [");
        while (large.size() <= ui::PlainTextEditor::backgroundLoadLength) large += QStringLiteral("\"item\",\n");
        large += QStringLiteral("\"end\"],");
        auto* data = new QMimeData;
        data->setText(large);
        QGuiApplication::clipboard()->setMimeData(data);
        editor->setFocus();
        editor->moveCursor(QTextCursor::Start);
        editor->moveCursor(QTextCursor::NextCharacter);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(editor->isLoadingText());
        QVERIFY(!fixture.find<QPushButton>("json-add-to-pending")->isEnabled());
        QCOMPARE(QString::fromStdString(store.jsonDraft()), before);
        const QString pasted = QString(before).insert(1, large);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isLoadingText(), 20000);
        QCOMPARE(QString::fromStdString(store.jsonDraft()), pasted);
        QVERIFY(fixture.find<QPushButton>("json-add-to-pending")->isEnabled());
        auto* undo = fixture.find<QPushButton>("json-undo");
        QVERIFY(undo->isEnabled());
        undo->click();
        QCOMPARE(QString::fromStdString(store.jsonDraft()), before);
        QTRY_COMPARE(editor->rawText(), before);
    }

    // A large paste goes in as a large text loads, the window answering
    // meanwhile, and one Undo takes the whole of it back; Redo puts it back.
    void aLargePasteGoesInStepsAndIsOneUndo() {
        QWidget window;
        auto* editor = new ui::JSONTextEditor(&window);
        editor->resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString before = QStringLiteral("[\n  \"head\",\n  \"tail\"\n]");
        editor->setRawText(before);
        // The selection "head" is replaced.
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(static_cast<int>(before.indexOf("head")));
        cursor.setPosition(static_cast<int>(before.indexOf("head") + 4), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        // Kept as given: CR LF, a paragraph separator, U+00A0 and a line long
        // enough to be shown in pieces.
        QString large = QString::fromUtf16(u"first\u2029\u00A0") + QString(3 * ui::PlainTextEditor::longLineLength, 'w');
        for (int line = 0; large.size() <= ui::PlainTextEditor::backgroundLoadLength; ++line) {
            large += QStringLiteral("pasted line %1\r\n").arg(line);
        }
        QVERIFY(ui::PlainTextEditor::loadsInBackground(large));
        auto* data = new QMimeData;
        data->setText(large);
        QGuiApplication::clipboard()->setMimeData(data);
        QSignalSpy changes(editor, &QPlainTextEdit::textChanged);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        // Not yet in: the old text stays shown, and a key typed meanwhile
        // goes in after the pasted text once that is in.
        QVERIFY(editor->isLoadingText());
        QCOMPARE(changes.count(), 0);
        QTest::keyClick(editor, Qt::Key_X);
        QCOMPARE(editor->rawText(), before);
        const QString pasted = QString(before).replace("head", large);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isLoadingText(), 20000);
        QCOMPARE(editor->rawText(), QString(before).replace("head", large + "x"));
        QCOMPARE(changes.count(), 2);
        QVERIFY(editor->hasLinePieces());
        // The caret after the pasted text and the key.
        QCOMPARE(editor->rawPosition(editor->textCursor().position()), before.indexOf("head") + large.size() + 1);
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->rawText(), pasted);
        // The document holds the text as given (read from it again after an edit).
        QTest::keyClick(editor, Qt::Key_Y);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(editor->rawText(), pasted);
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->rawText(), before);
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor->rawText(), pasted);
    }
};

QTEST_MAIN(PasteAndDropTests)
#include "PasteAndDropTests.moc"
