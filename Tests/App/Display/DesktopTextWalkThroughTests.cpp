// The clipboard and the X selection of a real X server (Xvfb, the xcb
// platform) pasted into the real workspace window on the demo, with real
// keys and a real middle click: with nothing owning them (a fresh session,
// or the program that copied has quit), with an owner of the test's own that
// never answers (a frozen program), and with one that answers. Screenshots
// as desktop-text-NN-<step>.png in $TAMREL_SCREENSHOTS (build/screenshots).
//
// Run by ctest under scripts/with-xvfb with QT_QPA_PLATFORM=xcb.

#include "DisplayWalk.h"
#include "SelectionOwner.h"
#include "WindowFixture.h"

#include "Widgets/DesktopText.h"
#include "Widgets/JSONTextEditor.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QDialog>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <optional>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

constexpr int kTimeout = 15000;

// Moves the real pointer over `point` of `widget` and clicks `button`
// (1 left, 2 middle, 3 right) there, as a person would.
void clickRealButton(QWidget* widget, QPoint point, int button) {
    const QPoint global = widget->mapToGlobal(point);
    QStringList arguments;
    // xdotool's --sync waits for a move, for ever where the pointer is already.
    if (QCursor::pos() != global) {
        arguments << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(global.x())
                  << QString::number(global.y());
    }
    arguments << QStringLiteral("click") << QString::number(button);
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    QVERIFY2(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0, "xdotool click failed");
    QTest::qWait(100);
}

// Clicks a widget once it is in sight: a tab just chosen lays out its
// content on a later turn of the event loop.
void clickInSight(QWidget* widget) {
    QVERIFY(widget != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(widget->isVisible() && widget->visibleRegion().contains(widget->rect().center()),
                             kTimeout);
    click(widget);
}

// Whether the Paste of the context menu shown now is enabled; nothing when
// no menu with a Paste is shown.
std::optional<bool> pasteEnabledInMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return std::nullopt;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QStringLiteral("&Paste"))) return action->isEnabled();
    }
    return std::nullopt;
}

void closeMenus() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// Presses Ctrl+V on the real keyboard; whether it reached the program.
bool seesRealPaste() {
    struct Seen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
                seen = true;
            }
            return false;
        }
    } paste;
    qApp->installEventFilter(&paste);
    pressRealKeys({QStringLiteral("ctrl+v")});
    qApp->removeEventFilter(&paste);
    return paste.seen;
}

// Whether the event loop runs: a timer queued now fires.
bool windowAnswers() {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, 1000);
}

}  // namespace

class DesktopTextWalkThroughTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareDisplayWalk(); }

    void init() {
        windows_ = std::make_unique<WindowFixture>();
        WorkspaceWindow& window = windows_->openDemoWindow();
        QVERIFY(windows_->activate(window));
        // A change staged from the JSON tab, as the user who found the fault did.
        windows_->store().setIsInspectorPresented(true);
        QTRY_VERIFY_WITH_TIMEOUT(windows_->find("inspector-tab-json") != nullptr, kTimeout);
        clickInSight(windows_->find("inspector-tab-json"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor()), kTimeout);
        editor()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(editor(), Qt::Key_Right);
        QTest::keyClicks(editor(), QStringLiteral(" \"team\": \"core\","));
        clickInSight(windows_->find("json-add-to-pending"));
        QTRY_COMPARE_WITH_TIMEOUT(review()->text(), QStringLiteral("Review 1 Pending"), kTimeout);
        // The caret after the opening brace again, where a paste would go.
        editor()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(editor(), Qt::Key_Right);
        staged_ = editor()->rawText();
        // The first key a fresh window gets from the X server may be lost:
        // a key that does nothing, before the keys that count.
        pressRealKeys({QStringLiteral("shift")});
    }

    void cleanup() {
        owner_.release();
        closeMenus();
        windows_.reset();
    }

    // Nothing owns the clipboard or the selection: Ctrl+V and a middle click
    // in the JSON tab paste nothing, and the staged change stays.
    void nothingOwnsTheClipboard() {
        QCOMPARE(SelectionOwner::ownerOf("CLIPBOARD"), xcb_window_t(0));
        QCOMPARE(SelectionOwner::ownerOf("PRIMARY"), xcb_window_t(0));
        Screenshots shots(QStringLiteral("desktop-text"));
        QVERIFY(seesRealPaste());
        QVERIFY(windowAnswers());
        QCOMPARE(editor()->rawText(), staged_);
        clickRealButton(editor()->viewport(), QPoint(40, 40), 2);
        QVERIFY(windowAnswers());
        QCOMPARE(editor()->rawText(), staged_);
        QCOMPARE(review()->text(), QStringLiteral("Review 1 Pending"));
        QCOMPARE(windows_->store().stagedChanges().size(), std::size_t(1));
        QCOMPARE(shots.take("nothing-pasted", kTimeout), QString());
    }

    // An owner that never answers: each paste asks it once (for its
    // formats) and so waits once; nothing is pasted. In the JSON tab by
    // Ctrl+V and by the selection paste, and in the table's filter (Qt's own
    // line edit would ask three times), by Ctrl+V and its context menu.
    void anOwnerThatNeverAnswers() {
        QVERIFY(owner_.take(SelectionOwner::Answers::never));
        const auto costs = [this](const char* step, const std::function<void()>& paste) {
            const qsizetype before = owner_.requests().size();
            QElapsedTimer clock;
            clock.start();
            paste();
            QVERIFY(windowAnswers());
            const QStringList asked = owner_.requests().mid(before);
            qInfo("%s: the window answered again after %lld ms; asked %s", step, clock.elapsed(),
                  qPrintable(asked.join(QStringLiteral(", "))));
            QVERIFY2(asked == QStringList{QStringLiteral("TARGETS")}, step);
        };
        costs("Ctrl+V in the JSON tab", [] { QVERIFY(seesRealPaste()); });
        QCOMPARE(editor()->rawText(), staged_);
        costs("the selection paste in the JSON tab",
              [this] { clickRealButton(editor()->viewport(), QPoint(40, 40), 2); });
        QCOMPARE(editor()->rawText(), staged_);
        costs("the JSON tab's context menu", [this] { clickRealButton(editor()->viewport(), QPoint(40, 40), 3); });
        QVERIFY(pasteEnabledInMenu() == std::optional<bool>(false));
        closeMenus();

        auto* filter = windows_->find<QLineEdit>("document-filter-field");
        QVERIFY(isShown(filter));
        filter->setFocus(Qt::MouseFocusReason);
        costs("Ctrl+V in the filter", [] { QVERIFY(seesRealPaste()); });
        QCOMPARE(filter->text(), QString());
        costs("the selection paste in the filter", [filter] { clickRealButton(filter, filter->rect().center(), 2); });
        QCOMPARE(filter->text(), QString());
        costs("the filter's context menu", [filter] { clickRealButton(filter, filter->rect().center(), 3); });
        QVERIFY(pasteEnabledInMenu() == std::optional<bool>(false));
        closeMenus();
        QCOMPARE(review()->text(), QStringLiteral("Review 1 Pending"));
    }

    // Qt's own line field (a file chooser's name field) with its completion
    // list open: the list takes the keys and hands them to the field
    // directly. Ctrl+V against an owner that never answers still asks once,
    // pastes nothing, and leaves the list and the field as they were
    // (completion-NN-<step>.png).
    void aCompletionListsPasteAsksOnce() {
        ui::guardDesktopText();
        QWidget chooser;
        chooser.setWindowTitle(QStringLiteral("Completion"));
        chooser.resize(420, 120);
        auto* name = new QLineEdit(&chooser);
        name->setGeometry(20, 20, 380, 30);
        auto* completer = new QCompleter(QStringList{QStringLiteral("alpha.json"), QStringLiteral("alpine.json")},
                                         name);
        name->setCompleter(completer);
        chooser.show();
        QVERIFY(windows_->activate(chooser));
        name->setFocus(Qt::MouseFocusReason);
        pressRealKeys({QStringLiteral("shift"), QStringLiteral("a"), QStringLiteral("l")});
        QTRY_VERIFY_WITH_TIMEOUT(completer->popup()->isVisible(), kTimeout);
        QCOMPARE(name->text(), QStringLiteral("al"));
        Screenshots shots(QStringLiteral("completion"));
        QCOMPARE(shots.take("list-open", kTimeout), QString());

        QVERIFY(owner_.take(SelectionOwner::Answers::never));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(seesRealPaste());
        QVERIFY(windowAnswers());
        qInfo("Ctrl+V over the completion list: the window answered again after %lld ms; asked %s", clock.elapsed(),
              qPrintable(owner_.requests().join(QStringLiteral(", "))));
        QCOMPARE(owner_.requests(), QStringList{QStringLiteral("TARGETS")});
        QCOMPARE(name->text(), QStringLiteral("al"));
        QVERIFY(completer->popup()->isVisible());

        // With an owner that answers, the text goes into the field once.
        QVERIFY(owner_.take(SelectionOwner::Answers::withText, QStringLiteral("pha")));
        QVERIFY(seesRealPaste());
        QTRY_COMPARE_WITH_TIMEOUT(name->text(), QStringLiteral("alpha"), kTimeout);
        QCOMPARE(owner_.requests().count(QStringLiteral("TARGETS")), 1);
        completer->popup()->hide();
    }

    // An owner that answers: its formats are asked for once and its text
    // fetched once, and the text is pasted.
    void anOwnerThatAnswers() {
        const QString pasted = QStringLiteral("\"pasted\": 1,");
        QVERIFY(owner_.take(SelectionOwner::Answers::withText, pasted));
        const auto fetchesOnce = [this](const char* step) {
            qsizetype targets = 0;
            qsizetype texts = 0;
            for (const QString& target : owner_.requests()) (target == QStringLiteral("TARGETS") ? targets : texts)++;
            QVERIFY2(targets == 1 && texts == 1, qPrintable(QStringLiteral("%1: asked %2").arg(
                                                     QString::fromLatin1(step), owner_.requests().join(", "))));
        };
        QVERIFY(seesRealPaste());
        QTRY_COMPARE_WITH_TIMEOUT(editor()->rawText(), QString(staged_).insert(1, pasted), kTimeout);
        fetchesOnce("Ctrl+V in the JSON tab");

        QVERIFY(owner_.take(SelectionOwner::Answers::withText, pasted));
        auto* filter = windows_->find<QLineEdit>("document-filter-field");
        filter->setFocus(Qt::MouseFocusReason);
        QVERIFY(seesRealPaste());
        QTRY_COMPARE_WITH_TIMEOUT(filter->text(), pasted, kTimeout);
        fetchesOnce("Ctrl+V in the filter");

        // The selection, pasted where the middle button clicks.
        QVERIFY(owner_.take(SelectionOwner::Answers::withText, pasted));
        filter->clear();
        clickRealButton(filter, filter->rect().center(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(filter->text(), pasted, kTimeout);
        fetchesOnce("the selection paste in the filter");
        QVERIFY(owner_.take(SelectionOwner::Answers::withText, pasted));
        const QString before = editor()->rawText();
        clickRealButton(editor()->viewport(), QPoint(4, 4), 2);
        QTRY_VERIFY_WITH_TIMEOUT(editor()->rawText().size() == before.size() + pasted.size(), kTimeout);
        QVERIFY(editor()->rawText().contains(pasted));
        fetchesOnce("the selection paste in the JSON tab");
    }

    // A value of 30,000 characters pasted from another program into the
    // query builder: the sheet keeps its width, its sentence wraps with the
    // value cut, light and dark (query-paste-NN-<step>.png).
    void aLongValueInTheQueryBuilder() {
        const QString value = QLatin1Char('"') + QString(30000, QLatin1Char('x')) + QLatin1Char('"');
        QVERIFY(owner_.take(SelectionOwner::Answers::withText, value));
        Screenshots shots(QStringLiteral("query-paste"));
        windows_->store().showQueryBuilder();
        QDialog* sheet = windows_->waitForPresentation(QStringLiteral("query-builder"), kTimeout);
        QVERIFY(sheet);
        clickInSight(windows_->find("add-query-condition"));
        auto* field = windows_->find<QLineEdit>("query-condition-field");
        QVERIFY(field);
        field->setText(QStringLiteral("status"));
        auto* entry = windows_->find<QLineEdit>("query-condition-value");
        clickInSight(entry);
        entry->selectAll();
        QVERIFY(windows_->activate(*sheet));
        pressRealKeys({QStringLiteral("shift")});
        QVERIFY(seesRealPaste());
        QTRY_COMPARE_WITH_TIMEOUT(entry->text(), value, kTimeout);
        QCOMPARE(sheet->size(), QSize(820, 700));
        for (const char* identifier : {"query-condition-value", "query-condition-operator", "query-condition-remove",
                                       "query-save"}) {
            QWidget* widget = windows_->find(identifier);
            const QRect area(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
            QVERIFY2(sheet->rect().contains(area), identifier);
        }
        QCOMPARE(shots.take("long-value", kTimeout), QString());
        windows_->store().setAppearance("Dark");
        QCOMPARE(shots.take("long-value-dark", kTimeout), QString());
        windows_->store().setAppearance("System");
    }

private:
    ui::JSONTextEditor* editor() const { return windows_->find<ui::JSONTextEditor>("json-editor"); }
    QToolButton* review() const { return windows_->find<QToolButton>("review-staged-changes"); }

    std::unique_ptr<WindowFixture> windows_;
    SelectionOwner owner_;
    QString staged_;
};

QTEST_MAIN(DesktopTextWalkThroughTests)
#include "DesktopTextWalkThroughTests.moc"
