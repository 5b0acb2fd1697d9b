/*
 * Drives workspace and settings windows through their actions, shortcuts and pickers, then checks
 * colours, window counts and the state of the store behind them. The window cases build a
 * WindowFixture, open one or more windows over a WorkspaceStore, and act on the store or on a
 * widget found by its object name. The cases on runAfterFirstPaint use a bare widget that counts
 * its paints and need no store. The application's palette and the list of top-level widgets belong
 * to the whole process, so a case that makes a window open outside the fixture deletes it itself.
 * Slots ending in _data supply the rows for the slot of the same name without the ending.
 */
#include "WindowFixture.h"

#include "Sheets/SettingsView.h"
#include "Widgets/Appearance.h"
#include "Widgets/FirstPaint.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// The workspace windows open now, besides the ones in `known`.
QList<WorkspaceWindow*> otherWorkspaceWindows(const QList<WorkspaceWindow*>& known) {
    QList<WorkspaceWindow*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The list of top-level widgets also holds dialogs, menus and the like; the cast gives
        // null for those, which drops them. A hidden workspace window still counts, as visibility
        // is not asked about here.
        auto* window = qobject_cast<WorkspaceWindow*>(widget);
        if (window && !known.contains(window)) result.append(window);
    }
    return result;
}

// Qt resolves a widget's palette against its parent's and the application's, so this also gives
// the right colour for a widget that was never given a palette of its own.
QColor windowColor(const QWidget& widget) { return widget.palette().color(QPalette::Window); }

// The settings windows on screen.
QList<SettingsView*> shownSettingsWindows() {
    QList<SettingsView*> views;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A settings window that was closed but not yet deleted is still a top-level widget, so
        // being visible is part of the test.
        if (auto* view = qobject_cast<SettingsView*>(widget); view && view->isVisible()) views.append(view);
    }
    return views;
}

// A window that counts its paints.
class PaintCountingWindow : public QWidget {
public:
    // Counts the paint events of this widget alone; a child that paints itself does not add to it.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

}  // namespace

// The class has no fields, so cases share nothing through it. What can carry over from one to the
// next is state of the process: the application's palette, and windows left open.
class ApplicationShellTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot of this name once, before the first case, so the preparation holds
    // for all of them.
    void initTestCase() { prepareWindowTests(); }

    // --- Appearance ---------------------------------------------------------------

    void appearanceChoosesAScheme_data() {
        // Rows stream their values in the order the columns are added and with the same types,
        // which is why the enumerators are cast to int for the second column.
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("scheme");  // -1: the platform's
        QTest::newRow("Light") << "Light" << int(ColorScheme::light);
        QTest::newRow("Dark") << "Dark" << int(ColorScheme::dark);
        QTest::newRow("System") << "System" << -1;
        // Names are matched with their case: "light" and "DARK" count as unknown words and leave
        // the platform's scheme in place, just as "System" does.
        QTest::newRow("lower-case light") << "light" << -1;
        QTest::newRow("upper-case DARK") << "DARK" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void appearanceChoosesAScheme() {
        QFETCH(QString, appearance);
        QFETCH(int, scheme);
        // An empty optional stands for the platform's scheme and becomes -1 for the comparison:
        // "Dark" gives the number of ColorScheme::dark, "DARK" gives -1.
        const auto chosen = colorScheme(appearance.toStdString());
        QCOMPARE(chosen ? int(*chosen) : -1, scheme);

        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        // The window is opened before the appearance is set, so the checks show that an open
        // window is restyled and not merely that a new one starts in the right colours.
        fixture.store().setAppearance(appearance.toStdString());
        const QColor expected =
            chosen ? schemePalette(*chosen).color(QPalette::Window) : QApplication::palette().color(QPalette::Window);
        QCOMPARE(windowColor(window), expected);
        // The sidebar is a widget inside the window; checking it as well shows that the palette
        // reaches the contents and does not stop at the window's own background.
        QCOMPARE(windowColor(*window.sidebar()), expected);
    }

    void darkAndLightPalettesDiffer() {
        const QPalette light = schemePalette(ColorScheme::light);
        const QPalette dark = schemePalette(ColorScheme::dark);
        // QColor gives lightness from 0 to 255, so 128 splits the scale in half: the light
        // scheme's window colour must lie above it and the dark scheme's below.
        QVERIFY(light.color(QPalette::Window).lightness() > 128);
        QVERIFY(dark.color(QPalette::Window).lightness() < 128);
        // Text stays readable on each.
        QVERIFY(dark.color(QPalette::WindowText).lightness() > 128);
        // The difference is signed, text minus background, so dark text on a light field fails as
        // surely as two colours that lie too close together.
        QVERIFY(dark.color(QPalette::Text).lightness() - dark.color(QPalette::Base).lightness() > 100);
    }

    void changingTheAppearanceRestylesEveryWindowAndSheet() {
        WindowFixture fixture;
        auto& first = fixture.openDemoWindow();
        auto& second = fixture.openWindow(first.sharedStore());
        // The factory is set before the flag is raised, because the flag is what makes the sheet
        // appear. A bare dialog is enough here: the case needs a sheet to look at, under the name
        // it waits for, and not its contents.
        second.presentations().setFactory(Presentation::history, [](WorkspaceStore&, QWidget* parent) {
            auto* dialog = new QDialog(parent);
            dialog->setObjectName("history");
            return dialog;
        });
        fixture.store().setIsHistoryPresented(true);
        QDialog* sheet = fixture.waitForPresentation("history");
        QVERIFY(sheet);
        SettingsView* settings = showSettingsWindow(fixture.store());
        // The settings window is not opened through the fixture, so it is deleted here, also when
        // a failing check returns early. The guard is declared after the fixture and so runs
        // before it goes, while the store the view refers to still exists.
        auto closeSettings = qScopeGuard([settings] { delete settings; });

        const QColor dark = schemePalette(ColorScheme::dark).color(QPalette::Window);
        fixture.store().setAppearance("Dark");
        // The element type is written out because the pointers are of different classes, from
        // which the compiler could not deduce one common type.
        for (QWidget* widget : std::initializer_list<QWidget*>{&first, &second, sheet, settings}) {
            QCOMPARE(windowColor(*widget), dark);
        }
        // Going back to "System" checks the undoing too: a window that held on to a dark palette
        // of its own would still report it here.
        fixture.store().setAppearance("System");
        for (QWidget* widget : std::initializer_list<QWidget*>{&first, &second, sheet, settings}) {
            QCOMPARE(windowColor(*widget), QApplication::palette().color(QPalette::Window));
        }
    }

    // "Light" and "Dark" set the application's palette even where the
    // platform's has the same colours (offscreen, Fusion's light one), so a
    // later change of the desktop's scheme cannot undo the choice. "System"
    // then sets no palette at all, on the application or its tooltips: they
    // follow the platform again.
    void systemGivesThePaletteBackToThePlatform() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        // Noted before a scheme is chosen; after each of the two rounds, the application and the
        // window must be back at this colour.
        const QColor platform = QApplication::palette().color(QPalette::Window);
        for (const char* chosen : {"Dark", "Light"}) {
            fixture.store().setAppearance(chosen);
            // Qt raises this attribute when the application is given a palette and drops it when
            // that is taken back, so it tells the two states apart even where the colours are
            // equal.
            QVERIFY2(QCoreApplication::testAttribute(Qt::AA_SetPalette), chosen);
            fixture.store().setAppearance("System");
            QVERIFY2(!QCoreApplication::testAttribute(Qt::AA_SetPalette), chosen);
            // A resolve mask of 0 means that no colour role was set explicitly, which leaves each
            // one to come from the platform.
            QVERIFY2(QApplication::palette().resolveMask() == 0, chosen);
            QVERIFY2(QToolTip::palette().resolveMask() == 0, chosen);
            QCOMPARE(QApplication::palette().color(QPalette::Window), platform);
            QCOMPARE(windowColor(window), platform);
        }
    }

    // --- Windows ------------------------------------------------------------------

    void newWindowOpensOnTheSameStore() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto* action = window.findChild<QAction*>("menu-new-window");
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        action->trigger();
        // The window is looked for without any wait, so the action has to have opened it by the
        // time trigger() returns.
        const QList<WorkspaceWindow*> opened = otherWorkspaceWindows({&window});
        QCOMPARE(opened.size(), 1);
        // WA_DeleteOnClose acts on a close, and this window is not closed in the case, so it is
        // deleted by hand.
        auto cleanup = qScopeGuard([&] { delete opened.first(); });
        // Addresses are compared, not contents: both windows must work on one store object, since
        // a copy would drift apart at the first change.
        QCOMPARE(&opened.first()->store(), &window.store());
        QVERIFY(opened.first()->isVisible());
        QCOMPARE(opened.first()->size(), QSize(1180, 760));
        QCOMPARE(opened.first()->minimumSize(), QSize(980, 640));
        QVERIFY(opened.first()->testAttribute(Qt::WA_DeleteOnClose));
    }

    // A store's accounts are restored once, by its first window. A window
    // opened later shows the workspace as it stands: the demo with the
    // change applied in it and the one still pending, which the new window
    // applies like the first.
    void aNewWindowKeepsTheWorkspaceAndAppliesItsChanges_data() {
        QTest::addColumn<bool>("savedAccount");
        QTest::newRow("no saved account") << false;
        QTest::newRow("a saved account, left for the demo") << true;
    }

    void aNewWindowKeepsTheWorkspaceAndAppliesItsChanges() {
        QFETCH(bool, savedAccount);
        WindowFixture fixture;
        if (savedAccount) fixture.stores().accountRegistry()->upsert(accountRecord("Robot", {"p"}));
        // Shared with the services built on the next line, so the case can read how often an
        // account was activated: once with the saved account, not at all without one.
        auto activations = std::make_shared<int>(0);
        auto store = WorkspaceStore::disconnected(fixture.stores().servicesOver(reachableFirestore(), activations));
        auto& first = fixture.openWindow(store, true);
        // Waiting here keeps the restore of a saved account from still being under way when the
        // demo starts, where it could replace the demo's workspace.
        QTRY_COMPARE(store->connectionStatus(), std::string(savedAccount ? "Connected" : "Not connected"));
        QCOMPARE(*activations, savedAccount ? 1 : 0);
        // The first start's tour, passed over.
        if (store->isOnboardingPresented()) store->skipOnboarding();
        QTRY_VERIFY(first.presentations().currentDialog() == nullptr);

        store->startDemo();
        // Takes the steps a user takes in the field editor: select the document, open the field,
        // type, save. The document is looked up afresh on each call because applying the first
        // edit changes the loaded copy.
        const auto editScore = [&](std::int64_t score) {
            store->selectDocument(loadedDocument(*store, "users/orla"));
            store->beginEditingField("score");
            // The draft is the editor's JSON, which holds the integer as a string in a typed
            // wrapper. For 7 it reads {"value": {"$integer": "7"}}.
            store->setEditingFieldDraft(R"({"value": {"$integer": ")" + std::to_string(score) + R"("}})");
            store->saveFieldEdit();
        };
        // 7 is applied and 8 is left staged, so the two states can be told apart later: the loaded
        // document must still say 7 while the one pending change would make it 8.
        editScore(7);
        app::testing::await(store->applyStagedChanges());
        editScore(8);
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));

        auto* action = first.findChild<QAction*>("menu-new-window");
        QVERIFY(action);
        action->trigger();
        const QList<WorkspaceWindow*> opened = otherWorkspaceWindows({&first});
        QCOMPARE(opened.size(), 1);
        WorkspaceWindow* second = opened.first();
        auto cleanup = qScopeGuard([second] { delete second; });
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // Long enough for a restore the window would start after its first
        // paint to have changed the workspace.
        QTest::qWait(300);

        // A second restore would show in these values: it would take the workspace out of the
        // demo, or raise the count of activations above the first window's.
        QCOMPARE(store->workspaceMode(), WorkspaceMode::demo);
        QCOMPARE(*activations, savedAccount ? 1 : 0);
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QCOMPARE(*loadedDocument(*store, "users/orla").fields.get("score"), FirestoreValue::integer(7));
        for (WorkspaceWindow* window : {&first, second}) {
            QVERIFY(!window->currentLayout().showsWelcome);
            QVERIFY(window->windowTitle() != QString("Welcome to Tamrel"));
        }

        // The new window reviews and applies the pending change.
        QVERIFY(fixture.activate(*second));
        auto* review = second->findChild<QPushButton*>("review-pending-status");
        QVERIFY(review && review->isVisible());
        QTest::mouseClick(review, Qt::LeftButton);
        QTRY_VERIFY(second->presentations().currentDialog() != nullptr);
        QDialog* sheet = second->presentations().currentDialog();
        // The two windows share one store, so the sheet's parent is what shows that the window
        // clicked in is the one presenting the review.
        QCOMPARE(sheet->parentWidget(), second);
        auto* apply = sheet->findChild<QPushButton*>("apply-reviewed-changes");
        QVERIFY(apply && apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        QTRY_COMPARE(store->queryStatus(), std::string("Applied 1 change"));
        QVERIFY(store->stagedChanges().empty());
        QCOMPARE(*loadedDocument(*store, "users/orla").fields.get("score"), FirestoreValue::integer(8));
        QCOMPARE(store->workspaceMode(), WorkspaceMode::demo);
    }

    void keyboardShortcutsActOnTheWindow_data() {
        QTest::addColumn<QKeySequence>("keys");
        // Counts the visible workspace windows with the first one included: 2 after a new one
        // opens, 1 when just the settings open, 0 once the window itself has closed.
        QTest::addColumn<int>("workspaceWindowsAfter");
        QTest::addColumn<bool>("settingsShown");
        QTest::newRow("Ctrl+N new window") << QKeySequence(Qt::CTRL | Qt::Key_N) << 2 << false;
        QTest::newRow("Ctrl+Comma settings") << QKeySequence(Qt::CTRL | Qt::Key_Comma) << 1 << true;
        QTest::newRow("Ctrl+W close") << QKeySequence(Qt::CTRL | Qt::Key_W) << 0 << false;
    }

    void keyboardShortcutsActOnTheWindow() {
        QFETCH(QKeySequence, keys);
        QFETCH(int, workspaceWindowsAfter);
        QFETCH(bool, settingsShown);
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        // Qt delivers window shortcuts to the active window, so the keys would have no effect
        // without this.
        QVERIFY(fixture.activate(window));
        QTest::keySequence(&window, keys);
        // The windows are collected before anything is checked, so the guard below knows what to
        // delete even if the first comparison fails.
        QList<WorkspaceWindow*> shown;
        SettingsView* settings = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* workspace = qobject_cast<WorkspaceWindow*>(widget); workspace && workspace->isVisible()) {
                shown.append(workspace);
            }
            if (auto* view = qobject_cast<SettingsView*>(widget); view && view->isVisible()) settings = view;
        }
        auto cleanup = qScopeGuard([&] {
            for (WorkspaceWindow* other : shown) {
                // The first window came from the fixture and is left to it. The settings pointer
                // may be null, and deleting null does nothing.
                if (other != &window) delete other;
            }
            delete settings;
        });
        QCOMPARE(shown.size(), workspaceWindowsAfter);
        QCOMPARE(settings != nullptr, settingsShown);
    }

    // --- Work after the first paint -----------------------------------------------

    void workAfterTheFirstPaintRunsOnceTheWindowHasPainted() {
        PaintCountingWindow window;
        window.resize(240, 120);
        int runs = 0;
        // -1 cannot be a number of paints, so it means that the work has not run. A value of 1 or
        // more shows that at least one paint came before it.
        int paintsWhenRun = -1;
        runAfterFirstPaint(&window, [&] {
            ++runs;
            paintsWhenRun = window.paints;
        });
        // The window is still hidden while these events are handled, so work that was merely
        // queued, and did not wait for a paint, would run here and be counted.
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(runs, 1);
        QVERIFY(paintsWhenRun >= 1);

        // Later paints run nothing more.
        window.repaint();
        // Hiding and showing exposes the window anew, so a trigger that was left in place after
        // its first use would fire again.
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        QCOMPARE(runs, 1);
    }

    void workAfterTheFirstPaintRunsForAWindowItsChildrenCover() {
        // An opaque child over the whole window: the window itself gets no
        // paint event, only the child does.
        PaintCountingWindow window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* cover = new QWidget(&window);
        // A child that fills its own background is treated as opaque, and the zero margins leave
        // no strip uncovered, so Qt has nothing of the window itself to paint.
        cover->setAutoFillBackground(true);
        layout->addWidget(cover);
        window.resize(240, 120);
        int runs = 0;
        // The fallback of a minute is far longer than QTRY_COMPARE waits, so a run seen below must
        // come from the child's paint and not from the timer.
        runAfterFirstPaint(&window, [&] { ++runs; }, std::chrono::minutes(1));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(runs, 1);
        QCOMPARE(window.paints, 0);
    }

    void workAfterTheFirstPaintRunsAfterTheFallbackForAWindowNeverShown() {
        PaintCountingWindow window;
        int runs = 0;
        runAfterFirstPaint(
            &window, [&] { ++runs; }, std::chrono::milliseconds(30));
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        // Two more fallback periods of 30 ms pass here, which would bring out a timer that
        // repeats.
        QTest::qWait(60);
        QCOMPARE(runs, 1);
        QCOMPARE(window.paints, 0);
    }

    void workAfterTheFirstPaintGoesWithItsWindow() {
        auto* window = new PaintCountingWindow;
        int runs = 0;
        runAfterFirstPaint(
            window, [&] { ++runs; }, std::chrono::milliseconds(20));
        window->show();
        // The window goes before control returns to the event loop, with the work still pending.
        // The 80 ms that follow are four times the fallback, so a timer that outlived the window
        // would be counted in runs, a local that is still there.
        delete window;
        QTest::qWait(80);
        QCOMPARE(runs, 0);
    }

    void aStoresFirstWindowRestoresItsAccountsOnce() {
        WindowFixture fixture;
        auto store = fixture.stores().makeStore();
        // A marker the restore overwrites: as long as the status reads "before", the restore has
        // not run.
        store->setQueryStatus("before");
        auto& first = fixture.openWindow(store, true);
        // With no saved account the restore leaves the workspace disconnected.
        QTRY_COMPARE(store->queryStatus(), std::string("Connect an account or explore the demo"));

        store->setQueryStatus("after the first restore");
        first.hide();
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QTest::qWait(50);
        QCOMPARE(store->queryStatus(), std::string("after the first restore"));

        // Another window of the store restores nothing.
        fixture.openWindow(store, true);
        // Nothing happening cannot be waited for, so the case gives a wrong second restore a fixed
        // time in which to replace the marker set above.
        QTest::qWait(100);
        QCOMPARE(store->queryStatus(), std::string("after the first restore"));
    }

    // --- Settings -----------------------------------------------------------------

    void appearancePickerItems_data() {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("index");
        QTest::newRow("System") << "System" << 0;
        QTest::newRow("Light") << "Light" << 1;
        QTest::newRow("Dark") << "Dark" << 2;
        QTest::newRow("lower-case dark") << "dark" << -1;
        QTest::newRow("other") << "Solarized" << -1;
    }

    void appearancePickerItems() {
        QFETCH(QString, appearance);
        QFETCH(int, index);
        // QComboBox also uses -1 for no selection, so one number serves both for the function's
        // empty result and for the picker below. An unknown name such as "Solarized" selects
        // nothing rather than falling back to "System".
        QCOMPARE(settings::appearanceIndex(appearance.toStdString()).value_or(-1), index);

        StoreFixture stores;
        auto store = stores.makeStore();
        store->setAppearance(appearance.toStdString());
        SettingsView view(*store);
        QCOMPARE(view.appearancePicker()->currentIndex(), index);
        QStringList texts;
        for (int item = 0; item < view.appearancePicker()->count(); ++item) {
            texts << view.appearancePicker()->itemText(item);
        }
        // The whole list is compared, since the indexes in the rows, and the 1 and 2 chosen in
        // other cases, depend on this order.
        QCOMPARE(texts, (QStringList{"System", "Light", "Dark"}));
    }

    void pickerAndStoreFollowEachOther() {
        StoreFixture stores;
        auto store = stores.makeStore();
        SettingsView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(store->appearance(), std::string("System"));
        view.appearancePicker()->setFocus();
        // Down on a closed combo box moves one item on and counts as the user's choice: from
        // "System" at 0 to "Light" at 1. The next step goes the other way, from the store to the
        // picker.
        QTest::keyClick(view.appearancePicker(), Qt::Key_Down);
        QCOMPARE(store->appearance(), std::string("Light"));
        store->setAppearance("Dark");
        QCOMPARE(view.appearancePicker()->currentText(), QString("Dark"));
        QCOMPARE(windowColor(view), schemePalette(ColorScheme::dark).color(QPalette::Window));
    }

    void buildRowsAreSelectableAndReadAnewOnShow() {
        StoreFixture stores;
        auto configuration = std::make_shared<AppConfiguration>();
        auto services = stores.services();
        // The function reads through the shared pointer on each call, so the values changed
        // further down are what the next reading gets.
        services.configuration = [configuration] { return *configuration; };
        auto store = WorkspaceStore::disconnected(services);

        SettingsView view(*store);
        QCOMPARE(view.size(), QSize(500, 360));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(view.minimumSize(), view.maximumSize());
        view.show();
        // With neither value set in the configuration, the rows say so in words instead of staying
        // blank.
        QCOMPARE(view.sourceRevisionLabel()->text(), QString("unknown"));
        QCOMPARE(view.buildDateLabel()->text(), QString("unknown"));
        QCOMPARE(view.sourceRevisionLabel()->objectName(), QString("build-source-revision"));
        QCOMPARE(view.buildDateLabel()->objectName(), QString("build-date"));
        for (QLabel* label : {view.sourceRevisionLabel(), view.buildDateLabel()}) {
            QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
            // The format matters for the revision set below, which contains markup: shown as rich
            // text it would lose its tags and turn bold, and no longer be what was built.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }

        configuration->sourceRevision = "<b>1a2b3c</b>";
        configuration->buildDate = "2026-12-01";
        // The rows are read when the window is shown, so it is hidden and shown again to make it
        // pick up the new values.
        view.hide();
        view.show();
        QCOMPARE(view.sourceRevisionLabel()->text(), QString("<b>1a2b3c</b>"));
        QCOMPARE(view.buildDateLabel()->text(), QString("2026-12-01"));

        auto* note = view.findChild<QLabel*>("settings-credentials-note");
        QVERIFY(note);
        QCOMPARE(note->text(), QString("Credentials are stored in your desktop keyring (Secret Service). Customer "
                                       "Firestore data is never sent to Tamrel servers."));
        QVERIFY(note->wordWrap());
        QCOMPARE(note->property("tone").toString(), QString("secondary"));
    }

    void settingsCommandShowsOneSettingsWindow() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto* action = window.findChild<QAction*>("menu-settings");
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        action->trigger();
        // The second trigger must find the window the first one opened; otherwise two would be
        // visible below.
        action->trigger();
        QList<SettingsView*> views;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* view = qobject_cast<SettingsView*>(widget); view && view->isVisible()) views.append(view);
        }
        QCOMPARE(views.size(), 1);
        QCOMPARE(&views.first()->store(), &window.store());
        delete views.first();
    }

    void oneAppearanceForEveryWindowOfTheProcess() {
        // The first window, and a second over a store of its own, as the
        // recovery window has.
        WindowFixture fixture;
        auto& first = fixture.openDemoWindow();
        auto& other = fixture.openWindow(fixture.stores().makeStore());
        QVERIFY(&first.store() != &other.store());
        const QColor dark = schemePalette(ColorScheme::dark).color(QPalette::Window);
        const QColor light = schemePalette(ColorScheme::light).color(QPalette::Window);

        // Settings from the first window: Dark reaches both windows.
        first.findChild<QAction*>("menu-settings")->trigger();
        QCOMPARE(shownSettingsWindows().size(), 1);
        SettingsView* settings = shownSettingsWindows().first();
        // The guard searches for settings windows instead of keeping a pointer, so it would also
        // delete a second one if the command had wrongly opened it, and one that is hidden.
        auto closeSettings = qScopeGuard([] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<SettingsView*>(widget)) delete widget;
            }
        });
        // Setting the index from code does not make Qt emit activated, which it keeps for the
        // user's own choice, so the signal is sent by hand with the same index: 2 for "Dark", and
        // 1 for "Light" further down.
        settings->appearancePicker()->setCurrentIndex(2);
        Q_EMIT settings->appearancePicker()->activated(2);
        QCOMPARE(first.store().appearance(), std::string("Dark"));
        QCOMPARE(other.store().appearance(), std::string("Dark"));
        QCOMPARE(windowColor(first), dark);
        QCOMPARE(windowColor(other), dark);

        // Settings from the other window: the same window, showing "Dark";
        // choosing there reaches the first window.
        other.findChild<QAction*>("menu-settings")->trigger();
        // Comparing the list of pointers shows in one step that there is still a single window and
        // that it is the one opened earlier.
        QCOMPARE(shownSettingsWindows(), QList<SettingsView*>{settings});
        QCOMPARE(settings->appearancePicker()->currentText(), QString("Dark"));
        settings->appearancePicker()->setCurrentIndex(1);
        Q_EMIT settings->appearancePicker()->activated(1);
        QCOMPARE(windowColor(first), light);
        QCOMPARE(windowColor(other), light);
        QCOMPARE(windowColor(*settings), light);

        // A window opened afterwards starts in the chosen appearance.
        auto& later = fixture.openWindow(fixture.stores().makeStore());
        QCOMPARE(windowColor(later), light);
    }

    void settingsClosesFromTheKeyboardAndGivesTheFocusBack_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
    }

    void settingsClosesFromTheKeyboardAndGivesTheFocusBack() {
        QFETCH(QKeySequence, keys);
        WindowFixture fixture;
        auto& first = fixture.openDemoWindow();
        auto& second = fixture.openWindow(first.sharedStore());
        // Moves the second window 120 and 60 pixels off the first. Without the shift their centres
        // could coincide, and settings centred on the wrong window would pass the check of 4
        // pixels below.
        second.move(first.geometry().topLeft() + QPoint(120, 60));
        QVERIFY(fixture.activate(second));

        QTest::keySequence(&second, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QCOMPARE(shownSettingsWindows().size(), 1);
        // A QPointer turns null when its object is deleted, so the wait further down can accept
        // either outcome of closing: the view is gone, or it is just hidden.
        QPointer<SettingsView> settings = shownSettingsWindows().first();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        // Centred on the window that asked for it.
        const QPoint offset = settings->frameGeometry().center() - second.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
        // The focus must already lie inside the settings window, so that the keys work without a
        // click. With no focus widget at all the check fails too, since null has no ancestor.
        QVERIFY(settings->isAncestorOf(QApplication::focusWidget()));

        QTest::keySequence(settings, keys);
        QTRY_VERIFY(!settings || !settings->isVisible());
        // The window system reports a change of activation later, hence the polling. The cast
        // gives both sides the same type, which QCOMPARE needs.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&second));
        // The window's own shortcuts work again at once.
        QTest::keySequence(&second, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QCOMPARE(shownSettingsWindows().size(), 1);
        delete shownSettingsWindows().first();
    }
};

// Creates a QApplication, which widgets require, and runs the slots. The .moc file is included
// after the class because Q_OBJECT stands in a source file, whose generated code needs the full
// definition.
QTEST_MAIN(ApplicationShellTests)
#include "ApplicationShellTests.moc"
