/*
 * Qt Test suite that checks the workspace window from the outside: a test changes the store's
 * flags or sends mouse and key events, then looks at which widgets, dialogs and focus result.
 * Tests that need a window build a WindowFixture, open a window through it and take widgets from
 * it by object name. The store is the shared state: windows and dialogs follow its flags, and
 * closing a dialog has to lower its flag again. Effects that arrive through the event loop are
 * awaited with QTRY macros or the fixture's wait functions, while plain QVERIFY and QCOMPARE mark
 * effects that must be there at once.
 */
#include "WindowFixture.h"

#include "Widgets/Appearance.h"
#include "Widgets/DialogFilePanels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/Symbols.h"
#include "Window/DocumentInspector.h"
#include "Window/QuitConfirmation.h"
#include "Window/SheetFactories.h"
#include "Window/WorkspaceLayout.h"
#include "Window/WorkspaceToolbar.h"
#include "Window/WriteUnlockConfirmation.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

// Qt Test stores data columns as QVariant, so both enums must be known metatypes before addColumn
// and QFETCH use them. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(tamrel::app::WorkspaceMode)
Q_DECLARE_METATYPE(tamrel::app::DetailContent)

namespace {

// A dialog named after the flag it stands for, counting how many were made.
PresentationCoordinator::Factory namedDialog(const QString& name, int* made = nullptr) {
    // The counter is captured as a pointer, so it must still exist whenever the factory is called.
    // With no counter given, the null check skips the counting.
    return [name, made](WorkspaceStore&, QWidget* parent) {
        if (made) ++*made;
        auto* dialog = new QDialog(parent);
        // The object name is what waitForPresentation and findAll look for, so it is the link
        // between a raised flag and the dialog found on screen.
        dialog->setObjectName(name);
        return dialog;
    };
}

// Registers a named test dialog for every presentation of the window.
void registerTestDialogs(WorkspaceWindow& window) {
    // Each factory gets its flag's own name, so a dialog opened for the wrong flag would be found
    // under the wrong name.
    for (const Presentation presentation : allPresentations()) {
        window.presentations().setFactory(presentation, namedDialog(QString::fromUtf8(flagName(presentation))));
    }
}

// A store that opened its project for real: production, writes locked.
std::shared_ptr<WorkspaceStore> productionStore(WindowFixture& fixture) {
    // The store starts disconnected and then goes through a real activation, so the protection
    // policy it ends with comes from opening the project and not from the test.
    auto store = WorkspaceStore::disconnected(fixture.stores().servicesOver(reachableFirestore()));
    const AccountRecord& record = fixture.stores().connectedAccount();
    // The account record has to be in place before activate runs for it; it is written through the
    // test access, next to the plain account list.
    StoreTestAccess::accountRecords(*store) = {record};
    store->setAccounts({record.account});
    await(StoreTestAccess::activate(*store, record));
    // This helper returns a value, so QVERIFY, which returns nothing from the enclosing function,
    // can't be used here. Stopping the run keeps later tests from working on a store that never
    // opened.
    if (!store->isProjectContextResolved()) qFatal("the project did not open");
    return store;
}

// Accepts null, so a view that was never built and one that is hidden both count as not shown.
// isVisible also needs the ancestors to be shown, so a visible child in a hidden column gives
// false.
bool isShown(QWidget* widget) { return widget && widget->isVisible(); }

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. A new test only has to be a private slot here, and should build its own
// fixture so that no state passes from one test to the next.
class WorkspaceWindowTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, before the first test, so the shared preparation is done before any
    // fixture exists.
    void initTestCase() { prepareWindowTests(); }

    // --- What the window shows -------------------------------------------------------

    void layoutFollowsTheStore_data() {
        // The order of the columns must match the order of the values streamed into each row
        // below, and the names must match the QFETCH lines of the test.
        QTest::addColumn<WorkspaceMode>("mode");
        QTest::addColumn<bool>("issue");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<bool>("inspectorPresented");
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<DetailContent>("detail");
        QTest::addColumn<bool>("inspector");

        using enum WorkspaceMode;
        using enum DetailContent;
        // The detail value of this row is only a filler: the welcome screen is expected, and the
        // test then skips comparing the detail.
        QTest::newRow("disconnected hides the inspector")
            << disconnected << false << false << true << true << projectLoading << false;
        QTest::newRow("opening project") << connected << false << false << true << false << projectLoading << false;
        QTest::newRow("issue over loading") << connected << true << false << true << false << connectionIssue << false;
        // An issue replaces the table but not the inspector. In the connected rows the inspector
        // follows the resolved and presented flags alone: with both true it shows, here despite
        // the issue, and with resolved false it stays hidden, as in the row before.
        QTest::newRow("issue over table") << connected << true << true << true << false << connectionIssue << true;
        QTest::newRow("resolved with inspector")
            << connected << false << true << true << false << documentTable << true;
        QTest::newRow("resolved without inspector")
            << connected << false << true << false << false << documentTable << false;
        QTest::newRow("demo with inspector") << demo << false << true << true << false << documentTable << true;
    }

    void layoutFollowsTheStore() {
        QFETCH(WorkspaceMode, mode);
        QFETCH(bool, issue);
        QFETCH(bool, resolved);
        QFETCH(bool, inspectorPresented);
        QFETCH(bool, welcome);
        QFETCH(DetailContent, detail);
        QFETCH(bool, inspector);
        // The layout is a plain function of four values, so the rules can be checked here without
        // a window or a store.
        const WorkspaceLayout layout = workspaceLayout(mode, issue, resolved, inspectorPresented);
        QCOMPARE(layout.showsWelcome, welcome);
        if (!welcome) QCOMPARE(layout.detail, detail);
        QCOMPARE(layout.showsInspector, inspector);
    }

    void symbolsFollowTheAppearance() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        // The icon theme belongs to the whole application, so it must be put back for the tests
        // that follow. The guard also runs when a check returns early, and, being declared after
        // the fixture, it runs while the store still exists.
        auto restore = qScopeGuard([&fixture] { fixture.store().setAppearance("System"); });
        auto* modeIcon = fixture.find<QLabel>("status-workspace-mode-icon");
        QVERIFY(modeIcon && !modeIcon->pixmap().isNull());
        // The symbol's name is read from the label so that the expected picture can be drawn from
        // the same symbol further down.
        const QString symbol = modeIcon->property("symbol").toString();
        QVERIFY(!symbol.isEmpty());
        const QImage lightPicture = modeIcon->pixmap().toImage();
        // Dark comes twice, with Light between, so the change is seen in both directions and more
        // than once. System is expected to give the light theme in this test environment.
        for (const auto& [appearance, theme] : {std::pair{"Dark", "breeze-dark"}, std::pair{"Light", "breeze"},
                                                std::pair{"Dark", "breeze-dark"}, std::pair{"System", "breeze"}}) {
            fixture.store().setAppearance(appearance);
            // Lets posted events, such as a theme change handed to the widgets, be handled before
            // the pictures are compared.
            QCoreApplication::processEvents();
            QCOMPARE(QIcon::themeName(), QString(theme));
            // Pictures already shown are drawn again from the new theme.
            QCOMPARE(modeIcon->pixmap().toImage(), ui::symbolIcon(symbol).pixmap(16, 16).toImage());
            // The check above would also pass if both themes drew the same picture. This one
            // demands that the picture equals the first one under breeze and differs from it under
            // breeze-dark.
            QCOMPARE(modeIcon->pixmap().toImage() == lightPicture, QString(theme) == "breeze");
        }
    }

    void disconnectedShowsOnlyWelcomeToolbarAndStatusBar() {
        WindowFixture fixture;
        auto& window = fixture.openDisconnectedWindow();
        // Asking for the inspector while disconnected makes the checks below mean something: it
        // has to stay away even though its flag is raised.
        fixture.store().setIsInspectorPresented(true);
        QVERIFY(isShown(window.welcomeView()));
        QVERIFY(!window.sidebar() && !window.contextBar() && !window.detailView());
        // The column exists even when nothing is in it, so it is checked for visibility, while the
        // inspector itself must not have been built at all.
        QVERIFY(!window.inspectorColumn()->isVisible());
        QVERIFY(!window.inspector());
        QVERIFY(isShown(window.statusBarView()));
    }

    void openingProjectShowsLoadingUnderTheContextBar() {
        WindowFixture fixture;
        auto& window = fixture.openConnectedWindow();
        fixture.store().setIsInspectorPresented(true);
        // This status is what turns the detail to loading: the same connected window without it
        // shows the document table, as the next test relies on.
        fixture.store().setConnectionStatus("Opening test-project");
        QVERIFY(isShown(window.sidebar()) && isShown(window.contextBar()));
        QCOMPARE(window.currentLayout().detail, DetailContent::projectLoading);
        QVERIFY(isShown(window.detailView()));
        QVERIFY(!window.inspectorColumn()->isVisible());
    }

    void connectionIssueWinsAndTheTableStartsAfresh() {
        WindowFixture fixture;
        auto& window = fixture.openConnectedWindow();
        fixture.store().setIsInspectorPresented(true);
        QCOMPARE(window.currentLayout().detail, DetailContent::documentTable);
        // A QPointer turns null when its widget is destroyed, so the wait below proves that the
        // old table was deleted and not merely hidden.
        QPointer<QWidget> table = window.detailView();
        QVERIFY(isShown(window.inspectorColumn()));

        // A default-constructed issue is enough, since the layout only asks whether there is one.
        fixture.store().setProjectConnectionIssue(ProjectConnectionIssue{});
        QCOMPARE(window.currentLayout().detail, DetailContent::connectionIssue);
        QTRY_VERIFY(!table);  // the table left the window
        QVERIFY(!window.inspectorColumn()->isVisible());

        // Clearing the issue must bring back both the table and the inspector column without the
        // inspector flag being raised again.
        fixture.store().setProjectConnectionIssue(std::nullopt);
        QCOMPARE(window.currentLayout().detail, DetailContent::documentTable);
        QVERIFY(window.detailView() && window.detailView() != table);
        QVERIFY(isShown(window.inspectorColumn()));
    }

    void sidebarStartsAfreshAfterTheWelcomeScreen() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        QPointer<QWidget> sidebar = window.sidebar();
        QVERIFY(isShown(sidebar));
        fixture.store().setWorkspaceMode(WorkspaceMode::disconnected);
        // The window lets go of the sidebar at once, but the widget itself is destroyed later from
        // the event loop. That is why the accessor is checked directly and the pointer with a
        // wait.
        QVERIFY(!window.sidebar() && isShown(window.welcomeView()));
        QTRY_VERIFY(!sidebar);
        fixture.store().setWorkspaceMode(WorkspaceMode::demo);
        QVERIFY(isShown(window.sidebar()));
        QVERIFY(!window.welcomeView());
    }

    void aViewMayEndItselfFromItsOwnButton() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        // A button of the sidebar whose click leaves the workspace, as the
        // sidebar's own buttons do.
        QPointer<QPushButton> leave = new QPushButton("Leave", window.sidebar());
        // The handler changes the mode while the button is still delivering its click. If the
        // window deleted the sidebar right there, the button would be destroyed inside its own
        // signal.
        QObject::connect(leave, &QPushButton::clicked, &fixture.store(),
                         [&fixture] { fixture.store().setWorkspaceMode(WorkspaceMode::disconnected); });
        // A child added to a parent that is already visible stays hidden until it is shown, and
        // the test needs a visible button to click.
        leave->show();
        QTest::mouseClick(leave, Qt::LeftButton);
        QVERIFY(isShown(window.welcomeView()));
        QVERIFY(!window.sidebar());
        // Still alive after its own click: it goes from the event loop.
        QVERIFY(leave && !leave->isVisible());
        // Once control is back in the event loop the deferred deletion runs, taking the button
        // along with the sidebar that owns it.
        QTRY_VERIFY(!leave);
    }

    void columnsKeepTheirWidthLimits() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        fixture.store().setIsInspectorPresented(true);
        QCOMPARE(window.sidebar()->minimumWidth(), 190);
        QCOMPARE(window.sidebar()->maximumWidth(), 320);
        // The first splitter entry is the sidebar, which opens at 230, between its limits of 190
        // and 320.
        QCOMPARE(window.splitter()->sizes().first(), 230);
        QVERIFY(isShown(window.inspector()));
        QCOMPARE(window.inspector()->minimumWidth(), 300);
        QCOMPARE(window.inspector()->maximumWidth(), 420);
        // The inspector slides in, so its width is awaited and not read at once. It settles at
        // 360, between 300 and 420.
        QTRY_COMPARE(window.inspector()->width(), 360);
    }

    void inspectorSlidesUnlessMotionIsReduced_data() {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }

    void inspectorSlidesUnlessMotionIsReduced() {
        QFETCH(bool, reduceMotion);
        // The variable is set before the fixture and its window are built, so it is in place
        // whenever the window reads it.
        if (reduceMotion) qputenv("TAMREL_REDUCE_MOTION", "1");
        // Removes the variable on every way out, so that the setting does not leak into later
        // tests. Unsetting it in the row that never set it does no harm.
        auto restore = qScopeGuard([] { qunsetenv("TAMREL_REDUCE_MOTION"); });
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        QVERIFY(!window.inspector());
        fixture.store().setIsInspectorPresented(true);
        // Read directly after the flag changes, with no event loop in between: a slide must
        // already be under way when the setter returns, and with reduced motion none may start.
        QCOMPARE(window.isInspectorSliding(), !reduceMotion);
        QVERIFY(window.inspector());
        QTRY_VERIFY(!window.isInspectorSliding());
        // The column ends one pixel wider than the inspector's ideal width, so changing either
        // size means changing this sum.
        QCOMPARE(window.inspectorColumn()->width(), 1 + WorkspaceWindow::inspectorIdealWidth);

        fixture.store().setIsInspectorPresented(false);
        QCOMPARE(window.isInspectorSliding(), !reduceMotion);
        // When closing, the column is hidden only at the end of the slide, and by then the
        // inspector must be gone too, so the next opening builds a new one.
        QTRY_VERIFY(!window.inspectorColumn()->isVisible());
        QVERIFY(!window.inspector());
    }

    void windowOpensAtItsDefaultSizeAndKeepsItsMinimum() {
        WindowFixture fixture;
        auto& window = fixture.openDisconnectedWindow();
        QCOMPARE(window.size(), QSize(1180, 760));
        QCOMPARE(window.minimumSize(), QSize(980, 640));
        // Asks for less than the minimum in both directions. Qt clamps the request, so 600 by 400
        // becomes 980 by 640.
        window.resize(600, 400);
        QCOMPARE(window.size(), QSize(980, 640));
    }

    // --- Presentations -------------------------------------------------------------

    void eachFlagOpensExactlyItsPresentation() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        registerTestDialogs(window);
        // Each round goes the full way: flag up, dialog open, dialog rejected, flag down. Since it
        // runs over allPresentations, a newly added presentation is tested as soon as it is in
        // that list.
        for (const Presentation presentation : allPresentations()) {
            const QString name = QString::fromUtf8(flagName(presentation));
            setPresented(fixture.store(), presentation, true);
            QDialog* dialog = fixture.waitForPresentation(name);
            QVERIFY2(dialog, qPrintable(name));
            QCOMPARE(window.presentations().currentPresentation(), std::optional(presentation));
            // The test factory sets neither this attribute nor the modality, so both must come
            // from the code that presents the dialog. A real factory needn't set them either.
            QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
            QCOMPARE(fixture.findAll(name).size(), 1);
            dialog->reject();
            // One dialog is shown at a time, so the next flag is raised only after this dialog has
            // gone.
            QVERIFY(fixture.waitForNoPresentation());
            // Dismissing the dialog must also lower the flag in the store; a flag left up would
            // keep asking for the same dialog.
            QVERIFY2(!isPresented(fixture.store(), presentation), qPrintable(name));
        }
    }

    void waitingFlagsOpenInTableOrder() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        registerTestDialogs(window);
        setPresented(fixture.store(), Presentation::history, true);
        QVERIFY(fixture.waitForPresentation("isHistoryPresented"));
        // Raised while the history is open: shown after it, first in order first.
        setPresented(fixture.store(), Presentation::changeReview, true);
        // Raised last but expected before the change review: waiting flags are served in the
        // table's order, not in the order they were raised.
        setPresented(fixture.store(), Presentation::accountManager, true);
        // A dialog that is already open is not replaced when other flags go up, whatever their
        // place in the order.
        QCOMPARE(fixture.presentation()->objectName(), QString("isHistoryPresented"));

        // History comes first only because it was already open. The other two follow in table
        // order once it closes.
        const QStringList expected = {"isHistoryPresented", "isAccountManagerPresented", "isChangeReviewPresented"};
        for (const QString& name : expected) {
            QDialog* dialog = fixture.waitForPresentation(name);
            QVERIFY2(dialog, qPrintable(name));
            dialog->reject();
        }
        QVERIFY(fixture.waitForNoPresentation());
        // After the last dialog no flag may still be raised, or the queue would go on presenting.
        QVERIFY(!firstRaised(fixture.store()));
    }

    void clearingTheFlagClosesItsDialog() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        registerTestDialogs(window);
        fixture.store().setIsQueryBuilderPresented(true);
        QPointer<QDialog> dialog = fixture.waitForPresentation("isQueryBuilderPresented");
        QVERIFY(dialog);
        fixture.store().setIsQueryBuilderPresented(false);
        QVERIFY(fixture.waitForNoPresentation());
        // The dialog has to be destroyed, not just hidden, although here the store closed it and
        // not the user.
        QTRY_VERIFY(!dialog);
    }

    void eachPresentationStartsFromANewDialog() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        int made = 0;
        window.presentations().setFactory(Presentation::bulkOperations, namedDialog("bulk", &made));
        // The counter must match the round: 1 after the first opening, 2 after the second. A
        // dialog kept and shown again would leave it at 1 in the second round.
        for (int round = 1; round <= 2; ++round) {
            fixture.store().setIsBulkOperationsPresented(true);
            QDialog* dialog = fixture.waitForPresentation("bulk");
            QVERIFY(dialog);
            QCOMPARE(made, round);
            dialog->reject();
            QVERIFY(fixture.waitForNoPresentation());
        }
    }

    void unbuiltSheetsShowNothingAndDoNotBlockOthers() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        // A factory may return null when it has no dialog to offer, and the presenting code has to
        // accept that.
        window.presentations().setFactory(Presentation::commandPalette,
                                          [](WorkspaceStore&, QWidget*) { return static_cast<QDialog*>(nullptr); });
        window.presentations().setFactory(Presentation::history, namedDialog("history"));
        fixture.store().setIsCommandPalettePresented(true);
        // Nothing signals that a dialog will not come, so the test gives the event loop 20 ms and
        // then checks that none did.
        QTest::qWait(20);
        QVERIFY(!fixture.presentation());
        // The command palette's flag is not lowered by the test, so the history has to get past a
        // flag that produced no dialog.
        fixture.store().setIsHistoryPresented(true);
        QVERIFY(fixture.waitForPresentation("history"));
    }

    void onlyTheOnboardingRefusesInteractiveDismissal() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        registerTestDialogs(window);
        for (const Presentation presentation : {Presentation::onboarding, Presentation::accountManager}) {
            const QString name = QString::fromUtf8(flagName(presentation));
            const bool dismissible = presentation != Presentation::onboarding;
            QCOMPARE(allowsInteractiveDismissal(presentation), dismissible);
            setPresented(fixture.store(), presentation, true);
            QDialog* dialog = fixture.waitForPresentation(name);
            QVERIFY(dialog);
            // Escape normally rejects a QDialog, so the onboarding has to stop that itself, while
            // the account manager must let it through.
            QTest::keyClick(dialog, Qt::Key_Escape);
            // close returns false when the dialog refuses the close event, which covers the
            // window's close button as well as Escape. It is asked only of the onboarding, because
            // the other dialog has already been dismissed by then.
            if (!dismissible) QVERIFY(!dialog->close());
            QTest::qWait(20);
            // Dialog and flag must agree: dismissed means no dialog and a lowered flag, refused
            // means both are still there.
            QCOMPARE(fixture.presentation() == nullptr, dismissible);
            QCOMPARE(isPresented(fixture.store(), presentation), !dismissible);
            // The store's flag closes it either way.
            setPresented(fixture.store(), presentation, false);
            QVERIFY(fixture.waitForNoPresentation());
        }
    }

    void onlyTheMostRecentlyActiveWindowPresents() {
        WindowFixture fixture;
        auto& first = fixture.openDemoWindow();
        // Both windows share one store, so a single raised flag reaches both of them. The window
        // opened last is the one that counts as most recently active.
        auto& second = fixture.openWindow(first.sharedStore());
        registerTestDialogs(first);
        registerTestDialogs(second);
        fixture.store().setIsHistoryPresented(true);
        QTRY_VERIFY(second.presentations().currentDialog());
        QVERIFY(!first.presentations().currentDialog());
        // The presenting window closes: the other one takes the flag over.
        delete &second;
        // The flag lives in the shared store, and the loss of one window must not lower it.
        // Otherwise the remaining window would have nothing to take over.
        QTRY_VERIFY(first.presentations().currentDialog());
        QCOMPARE(first.presentations().currentDialog()->objectName(), QString("isHistoryPresented"));
    }

    // --- Write-unlock confirmation --------------------------------------------------

    void writeUnlockMessageJoinsProjectAndDatabase() {
        QCOMPARE(writeunlock::message("shop-prod", "(default)"),
                 std::string("Tamrel is read-only by default. This only unlocks staging a draft for shop-prod / "
                             "(default); nothing reaches Firebase until you review and confirm the pending change."));
        // An empty project is joined in as it is, which leaves two spaces before the slash. The
        // function puts the two names into the sentence and adds no replacement text.
        QCOMPARE(writeunlock::message("", "orders"),
                 std::string("Tamrel is read-only by default. This only unlocks staging a draft for  / orders; "
                             "nothing reaches Firebase until you review and confirm the pending change."));
    }

    void writeUnlockConfirmationShowsTheStoresTarget() {
        WindowFixture fixture;
        // The angle brackets matter: a label that took its text as rich text could read <prod> as
        // a tag and drop it from the project's name.
        fixture.openConnectedWindow(reachableFirestore(), "shop-<prod>");
        fixture.store().setIsCreateWriteUnlockPresented(true);
        auto* confirmation =
            qobject_cast<WriteUnlockConfirmation*>(fixture.waitForPresentation("write-unlock-confirmation"));
        QVERIFY(confirmation);
        QCOMPARE(confirmation->text(), QString("Enable writes to prepare a document?"));
        QCOMPARE(confirmation->windowTitle(), QString("Enable Writes"));
        QCOMPARE(confirmation->enableButton()->text(), QString("Enable for 15 minutes and create draft"));
        // The roles decide how a message box treats its buttons. The reject role marks Cancel as
        // the way out, and the destructive role sets the unlocking button apart from an ordinary
        // confirmation.
        QCOMPARE(confirmation->buttonRole(confirmation->enableButton()), QMessageBox::DestructiveRole);
        QCOMPARE(confirmation->cancelButton()->text(), QString("Cancel"));
        QCOMPARE(confirmation->buttonRole(confirmation->cancelButton()), QMessageBox::RejectRole);
        QCOMPARE(confirmation->informativeText().toStdString(), writeunlock::message("shop-<prod>", "(default)"));
        // This is the object name QMessageBox gives its own informative label. The label has no
        // public accessor, so the test depends on that name staying the same in Qt.
        auto* label = confirmation->findChild<QLabel*>("qt_msgbox_informativelabel");
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // It follows the store while open.
        fixture.store().setDatabaseID("orders");
        // The names shown must be those of the current target, so a database changed while the
        // question is open has to appear in its text.
        QCOMPARE(confirmation->informativeText().toStdString(), writeunlock::message("shop-<prod>", "orders"));
    }

    void cancellingTheUnlockChangesNothing() {
        WindowFixture fixture;
        auto store = productionStore(fixture);
        fixture.openWindow(store);
        // Writes have to be locked at the start, otherwise the request below would have no reason
        // to ask for the unlock.
        QVERIFY(!store->protection().canWrite(fixture.stores().now()));
        // A copy of the policy, taken before the request, so the comparison at the end covers the
        // whole policy and not just whether writing is allowed.
        const EnvironmentProtectionPolicy before = store->protection();
        store->requestCreatingDocument();
        auto* confirmation =
            qobject_cast<WriteUnlockConfirmation*>(fixture.waitForPresentation("write-unlock-confirmation"));
        QVERIFY(confirmation);
        QTest::keyClick(confirmation, Qt::Key_Escape);
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(!store->isCreateWriteUnlockPresented());
        QVERIFY(store->protection() == before);
        // Cancelling ends the whole request: the draft must not open behind the confirmation
        // either.
        QVERIFY(!store->isCreateDocumentPresented());
    }

    void enablingUnlocksAndOpensTheDraftAfterTheConfirmation() {
        WindowFixture fixture;
        auto store = productionStore(fixture);
        auto& window = fixture.openWindow(store);
        // Only the order of the dialogs matters here, so a bare named dialog stands in for the
        // draft's own sheet.
        window.presentations().setFactory(Presentation::createDocument, namedDialog("create-document"));
        store->requestCreatingDocument();
        auto* confirmation =
            qobject_cast<WriteUnlockConfirmation*>(fixture.waitForPresentation("write-unlock-confirmation"));
        QVERIFY(confirmation);
        confirmation->enableButton()->click();
        // Checked straight after the click, with no waiting: the unlock has to be done by the time
        // the button's handler returns, before the draft opens.
        QVERIFY(store->protection().canWrite(fixture.stores().now()));
        QVERIFY(fixture.waitForPresentation("create-document"));
        // The confirmation's flag must be down while the draft's is up, so the two are shown one
        // after the other and never together.
        QVERIFY(!store->isCreateWriteUnlockPresented());
        QVERIFY(store->isCreateDocumentPresented());
    }

    // --- The keyboard alone -------------------------------------------------------------

    void tabLeavesTheTableAndVisitsThePartsInScreenOrder() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        fixture.store().setIsInspectorPresented(true);
        // The slide has to be over before Tab is tried, so that the focus moves through a finished
        // layout.
        QTRY_VERIFY(isShown(window.inspector()) && !window.isInspectorSliding());
        // Key focus is only given inside the active window, so without this step the hasFocus
        // checks further down could not succeed.
        QVERIFY(fixture.activate(window));
        auto* table = fixture.find<QTableView>("document-table");
        QVERIFY(table);
        table->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(table->hasFocus());

        // Tab, Ctrl+Tab and Shift+Tab leave the table: on to the inspector,
        // back to the context bar or the sidebar.
        QTest::keyClick(table, Qt::Key_Tab);
        // A QTableView normally uses Tab to move from cell to cell. Here it must let the key go,
        // or the keyboard would be held inside the table.
        QVERIFY(window.inspector()->isAncestorOf(QApplication::focusWidget()));
        // The key goes to whichever widget now has the focus, as a real key press would, and
        // Shift+Tab has to undo the Tab exactly.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), table);
        QTest::keyClick(table, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(window.inspector()->isAncestorOf(QApplication::focusWidget()));
        table->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(table, Qt::Key_Backtab);
        QWidget* before = QApplication::focusWidget();
        // Either part is accepted, since which of them holds the nearest control before the table
        // depends on what can take the focus there at the moment.
        QVERIFY(before != table && (window.sidebar()->isAncestorOf(before) || window.contextBar()->isAncestorOf(before)));

        // A whole round of Tab from the toolbar visits the toolbar (the
        // filter field included), the sidebar, the detail column, the
        // inspector and the status bar, in that order: the screen's, from
        // the top.
        const QList<QWidget*> parts = {WorkspaceToolbar::of(window), window.sidebar(), window.contextBar(),
                                       window.detailView(), window.inspector(), window.statusBarView()};
        // Gives the index of the part that holds a widget, for example 1 for a button in the
        // sidebar. A widget outside all six parts gives 6, which sorts after the status bar, and a
        // part that is null is skipped.
        const auto partOf = [&](QWidget* widget) -> int {
            for (int index = 0; index < parts.size(); ++index) {
                if (parts[index] && (parts[index] == widget || parts[index]->isAncestorOf(widget))) return index;
            }
            return static_cast<int>(parts.size());
        };
        // (Qt gives only the checked button of an exclusive group Tab focus,
        // so the order is read afresh at each step.)
        QWidget* first = window.focusOrder().front();
        // The round starts from the window's own first entry, and the next check makes sure that
        // this entry lies in the toolbar, part 0.
        first->setFocus(Qt::TabFocusReason);
        QCOMPARE(partOf(QApplication::focusWidget()), 0);
        QList<int> visited{0};
        bool reachedFilter = false;
        // The limit of 200 steps only keeps the test from running forever if Tab never comes back
        // to the first widget; a proper round ends at the break.
        for (int step = 0; step < 200; ++step) {
            const QList<QWidget*> order = window.focusOrder();
            const qsizetype at = order.indexOf(QApplication::focusWidget());
            QVERIFY(at >= 0);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            // The real focus has to agree with the window's own list. The remainder wraps the end
            // round: in a list of 30, position 29 is followed by position 0.
            QCOMPARE(focused, order[(at + 1) % order.size()]);
            // Leaves before the part is recorded. A closing 0 after the higher numbers would make
            // the sorted check below fail.
            if (focused == first) break;
            visited << partOf(focused);
            reachedFilter = reachedFilter || focused->objectName() == "document-filter-field";
        }
        // Round to the first again, through every part in order.
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY(reachedFilter);
        // Several stops in the same part are fine, as in 0, 0, 1, 3, 3, 4. Only a step back to an
        // earlier part breaks the order.
        QVERIFY2(std::is_sorted(visited.begin(), visited.end()), "Tab follows the screen's parts in order");
        // The toolbar, the sidebar, the detail column and the inspector must each have a stop. The
        // context bar and the status bar, 2 and 5, are not required to have one.
        for (int part : {0, 1, 3, 4}) QVERIFY2(visited.contains(part), qPrintable(QString("part %1").arg(part)));
    }

    void controlFFocusesTheFilterFieldOutsideTheJSONEditor() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        // The JSON tab is chosen before the inspector opens, so that the editor needed in the
        // second half of the test is there.
        fixture.store().setInspectorTab(InspectorTab::json);
        fixture.store().setIsInspectorPresented(true);
        QTRY_VERIFY(isShown(window.inspector()) && !window.isInspectorSliding());
        QVERIFY(fixture.activate(window));
        auto* table = fixture.find<QTableView>("document-table");
        auto* filter = fixture.find<QLineEdit>("document-filter-field");
        QVERIFY(table && filter);
        filter->setText("orla");
        table->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(table->hasFocus());

        QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(filter->hasFocus());
        // The shortcut also selects the text already in the field, so that typing replaces the old
        // filter.
        QCOMPARE(filter->selectedText(), QString("orla"));

        // Inside a JSON editor Ctrl+F stays the editor's.
        auto* editor = fixture.find<ui::PlainTextEditor>("json-editor");
        QVERIFY(editor);
        editor->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!filter->hasFocus());
        // The check takes in the whole inspector and not just the editor, so the shortcut may move
        // the focus to another widget within it.
        QVERIFY(window.inspector()->isAncestorOf(QApplication::focusWidget()));
    }

    // A field opened for editing takes the keyboard: a Space typed for the
    // value goes into its text and presses nothing elsewhere (the sidebar's
    // "Leave demo" least of all). Closing the editor gives the keyboard back
    // to the field's row.
    void theFieldEditorTakesTheKeyboardAndGivesItBack() {
        struct Case {
            const char* label;
            const char* closeButton;
            const char* typed;
            bool staged;
        };
        // The second case types a space in front of the closing brace, which changes the text but
        // not the JSON value, so saving it must stage nothing. Only the third case, with a new
        // value, leaves one staged change.
        const Case cases[] = {
            {"cancelled", "field-editor-cancel", " ", false},
            {"saved as it was", "field-editor-save", " ", false},
            {"saved with a change", "field-editor-save", "{\"value\": 1}", true},
        };
        for (const auto& [label, closeButton, typed, staged] : cases) {
            // A new fixture for each case, so that a change staged in one case can't be counted in
            // the next.
            WindowFixture fixture;
            auto& window = fixture.openDemoWindow();
            WorkspaceStore& store = fixture.store();
            store.setIsInspectorPresented(true);
            QTRY_VERIFY(isShown(window.inspector()) && !window.isInspectorSliding());
            QVERIFY(fixture.activate(window));
            auto* list = fixture.find<QTreeView>("inspector-fields-list");
            QVERIFY(isShown(list));
            // The row is looked up by the field's name, so the test doesn't depend on where the
            // field stands. If no row matches, -1 remains and the check after the loop stops the
            // test.
            int row = -1;
            for (int each = 0; each < list->model()->rowCount(); ++each) {
                if (list->model()->index(each, 0).data(FieldsModel::NameRole).toString() == "score") row = each;
            }
            QVERIFY(row >= 0);
            const QModelIndex edit = list->model()->index(row, FieldsModel::EditColumn);
            // The cell has to be scrolled into view first, because its rectangle could otherwise
            // lie outside the viewport and the click would miss it.
            list->scrollTo(edit);
            // Item views take mouse events on their viewport, and visualRect is given in the
            // viewport's coordinates, so the click has to go there and not to the view itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(edit).center());
            QTRY_VERIFY2(store.isFieldEditorPresented(), label);
            auto* text = fixture.find<ui::PlainTextEditor>("field-editor-text");
            // Focus must arrive by itself, as the test never clicks into the editor. The cast
            // gives both sides the same type, which QTRY_COMPARE needs.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(text));

            // A value replaces the text; a space goes before the closing
            // brace, as a person would put the caret.
            QTextCursor cursor = text->textCursor();
            if (staged) {
                // With the whole document selected, the first typed character replaces it, so the
                // draft ends up holding only the new value.
                cursor.select(QTextCursor::Document);
            } else {
                // Puts the caret directly before the last brace: in {"a": 1} that brace is at
                // index 7, so the space lands between the 1 and the brace.
                cursor.setPosition(text->rawText().lastIndexOf('}'));
            }
            // textCursor returned a copy, so moving it has no effect on the editor until it is set
            // back.
            text->setTextCursor(cursor);
            QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(typed));
            QVERIFY2(store.editingFieldDraft().find(typed) != std::string::npos, label);
            QCOMPARE(store.workspaceMode(), WorkspaceMode::demo);
            // Typing changes only the draft; nothing may be staged before the editor is saved.
            QVERIFY(store.stagedChanges().empty());

            QTest::mouseClick(fixture.find<QPushButton>(closeButton), Qt::LeftButton);
            QTRY_VERIFY2(!store.isFieldEditorPresented(), label);
            QCOMPARE(store.stagedChanges().size(), std::size_t(staged ? 1 : 0));
            // Looked up again instead of reusing the earlier pointer, so the check also holds if
            // the inspector built its list anew in the meantime.
            auto* fields = fixture.find<QTreeView>("inspector-fields-list");
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fields));
            // Focus on the list alone isn't enough: the current row must still be the edited one,
            // so the arrow keys go on from there.
            QCOMPARE(fields->currentIndex().data(FieldsModel::NameRole).toString(), QString("score"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(store.workspaceMode(), WorkspaceMode::demo);
        }
    }

    // When a sheet, a file chooser or a confirmation closes, the keyboard
    // goes back to the widget that had it when it opened, whatever closed it.
    void closingASheetOrAChooserGivesTheKeyboardBack() {
        // A case names the widget that has the keyboard beforehand, how the dialog is opened and
        // how it is closed. The way of closing gets the dialog as an argument because it is only
        // found once it is open.
        struct Case {
            const char* label;
            const char* opener;
            std::function<void(WindowFixture&)> open;
            std::function<void(WindowFixture&, QDialog*)> close;
        };
        const auto openHistory = [](WindowFixture& fixture) { fixture.store().setIsHistoryPresented(true); };
        const auto openChooser = [](WindowFixture& fixture) {
            // The call returns while the chooser is still open, and the temporary object is gone
            // by then, so the chooser can't rely on it. The chosen file doesn't matter here, so
            // the callback ignores it.
            DialogFilePanels().chooseFileToImport(&fixture.window(), [](std::optional<QString>) {});
        };
        // Closing the window with a change pending asks first.
        const auto askToClose = [](WindowFixture& fixture) {
            auto& store = fixture.store();
            // Narrows the selection to the current document, so the bulk update below has a target
            // and leaves a pending change.
            store.setSelectedDocumentIDs({store.selectedDocumentID().value_or("")});
            // Inside a lambda a failed QVERIFY leaves only the lambda. The window is then not
            // asked to close, and the test goes on to wait for a dialog.
            QVERIFY(store.stageBulkUpdate("reviewed", FirestoreValue::boolean(true)));
            fixture.window().close();
        };
        const auto escape = [](WindowFixture&, QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
        // Each kind of dialog is opened once from the table and once from the filter field. Always
        // returning to one fixed widget would therefore fail half of the cases.
        const Case cases[] = {
            {"a sheet, Escape", "document-table", openHistory, escape},
            {"a sheet, its flag", "document-filter-field", openHistory,
             [](WindowFixture& fixture, QDialog*) { fixture.store().setIsHistoryPresented(false); }},
            {"a file chooser, Escape", "document-table", openChooser, escape},
            {"a file chooser, Cancel", "document-filter-field", openChooser,
             [](WindowFixture&, QDialog* dialog) { dialog->reject(); }},
            {"a confirmation, Escape", "document-table", askToClose, escape},
            {"a confirmation, Cancel", "document-filter-field", askToClose,
             [](WindowFixture&, QDialog* dialog) {
                 QTest::mouseClick(
                     dialog->findChild<QPushButton*>(QString::fromLatin1(quitconfirmation::cancelIdentifier)),
                     Qt::LeftButton);
             }},
        };
        for (const auto& [label, openerName, open, close] : cases) {
            WindowFixture fixture;
            auto& window = fixture.openDemoWindow();
            QVERIFY(fixture.activate(window));
            QWidget* opener = fixture.find(openerName);
            QVERIFY2(isShown(opener), label);
            // Sets the starting point that the end of the case is measured against, so it must be
            // confirmed before the dialog opens.
            opener->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY2(opener->hasFocus(), label);

            open(fixture);
            QDialog* dialog = nullptr;
            // The expression is evaluated again on each try and stores the dialog as it goes, so
            // the pointer is set once the wait succeeds. A modal widget that isn't a QDialog
            // counts as not found.
            QTRY_VERIFY2(
                (dialog = QApplication::activeModalWidget() ? qobject_cast<QDialog*>(QApplication::activeModalWidget())
                                                            : nullptr) != nullptr,
                label);
            // The keyboard has to enter the dialog first, or finding it on the opener afterwards
            // would prove nothing. isAncestorOf is false for the widget itself, so focus on the
            // dialog is checked separately.
            QTRY_VERIFY2(dialog->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == dialog,
                         label);
            close(fixture, dialog);
            QTRY_VERIFY2(QApplication::activeModalWidget() == nullptr, label);
            QTRY_VERIFY2(QApplication::focusWidget() == opener, label);
            // In the confirmation cases this also shows that the window survived the cancelled
            // close and is the active one again.
            QVERIFY2(window.isActiveWindow(), label);
        }
    }

    // Closing the inspector while it has the keyboard hands it to the
    // document table, never to the window's first control ("Leave demo"),
    // which the next Space would press, leaving the demo.
    void closingTheInspectorGivesTheKeyboardToTheTable() {
        struct Case {
            const char* label;
            std::function<void(WindowFixture&)> close;
        };
        // The two buttons and the bare flag reach the same end by different ways, so the handover
        // can't belong to one button's handler alone.
        const Case cases[] = {
            {"its close button",
             [](WindowFixture& fixture) {
                 QTest::mouseClick(fixture.find<QPushButton>("inspector-close"), Qt::LeftButton);
             }},
            {"the toolbar's button",
             [](WindowFixture& fixture) {
                 QTest::mouseClick(fixture.find<QToolButton>("toggle-inspector"), Qt::LeftButton);
             }},
            {"its flag", [](WindowFixture& fixture) { fixture.store().setIsInspectorPresented(false); }},
        };
        for (const auto& [label, close] : cases) {
            WindowFixture fixture;
            auto& window = fixture.openDemoWindow();
            WorkspaceStore& store = fixture.store();
            store.setIsInspectorPresented(true);
            QTRY_VERIFY2(isShown(window.inspector()) && !window.isInspectorSliding(), label);
            QVERIFY2(fixture.activate(window), label);
            auto* list = fixture.find<QTreeView>("inspector-fields-list");
            // The keyboard must be inside the inspector when it closes; otherwise there would be
            // nothing to hand over.
            list->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY2(list->hasFocus(), label);

            close(fixture);
            // Waits for the end of the slide as well, so the focus is judged after the inspector
            // has gone and not on the way.
            QTRY_VERIFY2(!store.isInspectorPresented() && !window.isInspectorSliding(), label);
            auto* table = fixture.find<QTableView>("document-table");
            QTRY_VERIFY2(QApplication::focusWidget() == table, label);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QVERIFY2(store.workspaceMode() == WorkspaceMode::demo, label);
        }
    }

    // Closing the store's last window cancels the subcollection listing it
    // showed, and the store goes with the window instead of waiting for it.
    void closingTheLastWindowCancelsItsSubcollectionListing() {
        WindowFixture fixture;
        auto client = std::make_shared<ScriptedFirestoreClient>();
        auto gate = std::make_shared<Gate>();
        // The listing stays blocked until its stop token is triggered, as nothing in this test
        // opens the gate. A waiter at the gate therefore means that the listing is still running.
        // The lambda shares ownership of the gate, so the gate lasts as long as the client may
        // call it.
        client->listCollectionIDsUntilStopped = [gate](const std::optional<std::string>&, std::stop_token stop) {
            gate->wait(stop);
            return std::vector<std::string>{"never"};
        };
        // One document is enough: it becomes the selected one, and its listing is what then waits
        // at the gate. Its ID is the last part of the path, here a.
        client->listDocumentsScript = [](const std::string&, std::int64_t, const auto&, std::stop_token) {
            const FirestoreDocument document{
                "projects/test-project/databases/(default)/documents/items/a", {}, std::nullopt, std::nullopt};
            return DocumentPage{{document}, std::nullopt};
        };
        auto* window = &fixture.openConnectedWindow(client);
        // A weak pointer watches the store without keeping it alive. A shared one held here would
        // make the last check impossible to meet.
        std::weak_ptr<WorkspaceStore> store = fixture.store().shared_from_this();
        // The table loads the collection, and its first document is listed.
        fixture.store().openCollectionPath("items");
        QTRY_VERIFY(gate->hasWaiter());
        QCOMPARE(fixture.store().selectedDocumentID(), std::optional<std::string>("a"));
        // A second window on the store keeps the listing going.
        auto* second = new WorkspaceWindow(fixture.store().shared_from_this());
        delete second;
        // A wrong cancellation would show only after a moment, so the test lets 50 ms pass before
        // checking that the listing still waits.
        QTest::qWait(50);
        QVERIFY(gate->hasWaiter());

        delete window;
        // The window's end must trigger the stop token, which frees the waiter. From here on the
        // store may be gone, so only the gate and the weak pointer are asked.
        QTRY_VERIFY(!gate->hasWaiter());
        QTRY_VERIFY(store.expired());
    }

    void theFocusedRowIsFramed() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        QVERIFY(fixture.activate(window));
        auto* table = fixture.find<QTableView>("document-table");
        QVERIFY(table);
        // Across the row's first cell, at its top edge: the frame's colour
        // only while the table has the focus.
        const auto edgeColour = [&](int row) {
            // Measured afresh on each call, so the sampled point follows the row even if the table
            // has scrolled.
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            // Grabbing draws the viewport again, so the picture shows the present focus. The point
            // is the middle of the cell's top edge: a cell at left 0 with width 120 and top 30 is
            // read at 60, 30.
            return table->viewport()->grab().toImage().pixelColor(cell.left() + cell.width() / 2, cell.top());
        };
        table->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(table->hasFocus());
        const int current = table->currentIndex().row();
        QVERIFY(current >= 0);
        const bool selected = table->selectionModel()->isRowSelected(current, {});
        // On a selected row the background already has the highlight colour, so a frame in that
        // colour would not be seen. The frame then takes the colour of highlighted text.
        const QColor frame = table->palette().color(selected ? QPalette::HighlightedText : QPalette::Highlight);
        QCOMPARE(edgeColour(current), frame);
        // The arrow keys move the frame.
        const int next = current + 1 < table->model()->rowCount() ? current + 1 : current - 1;
        QTest::keyClick(table, next > current ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(table->currentIndex().row(), next);
        // The arrow key selects the row it moves to, so the frame is expected in the colour for a
        // selected row whatever the first row's state was.
        QCOMPARE(edgeColour(next), table->palette().color(QPalette::HighlightedText));
        // The row left behind is no longer selected, so a frame remaining there would have the
        // plain highlight colour.
        QVERIFY(edgeColour(current) != table->palette().color(QPalette::Highlight));
        // Elsewhere the focus leaves no frame.
        QTest::keyClick(table, Qt::Key_Tab);
        QTRY_VERIFY(!table->hasFocus());
        // The row is still selected after the focus has left, so only the frame may disappear and
        // not the selection.
        QVERIFY(edgeColour(next) != table->palette().color(QPalette::HighlightedText));
    }
};

// Supplies a main function that creates the QApplication and runs the class above. The class with
// Q_OBJECT is defined in a source file and not in a header, so the generated moc code has to be
// included after it.
QTEST_MAIN(WorkspaceWindowTests)
#include "WorkspaceWindowTests.moc"
