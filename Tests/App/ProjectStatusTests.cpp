// The project loading and connection issue screens: texts and rules as
// tables of cases, then their wiring to the store in a workspace window.

#include "WindowFixture.h"

#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Tones.h"
#include "Window/ProjectStatusPresenter.h"
#include "Window/ProjectStatusViews.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

// Runs as a Qt Test program over the screens shown while a project opens or fails to open. The
// first group of tests calls the projectstatus functions directly with rows from the _data
// methods, so it needs no window. The second group gives each test its own WindowFixture, changes
// the WorkspaceStore or activates an account on it, and reads the widgets back by name. Helpers
// supply issues, projects and stores, and the project ID "failing" ties them to the menu tests.
// Both enums are registered as metatypes because QTest keeps column values as QVariant.
Q_DECLARE_METATYPE(tamrel::app::ProjectIssueKind)
Q_DECLARE_METATYPE(tamrel::app::WorkspaceMode)

namespace {

// The name holds an ampersand and the detail holds markup, so a label that escapes or interprets
// its text can be told from one that shows it as given.
ProjectConnectionIssue issueOf(ProjectIssueKind kind, const std::string& projectID = "failing") {
    return ProjectConnectionIssue{kind, projectID, "Failing & Co", std::string(summary(kind)),
                                  "HTTP 403: <b>denied</b>"};
}

GoogleCloudProject project(const std::string& id, const std::string& name) {
    return GoogleCloudProject{id, "", name, "ACTIVE"};
}

// QAction::text() returns the raw text, so an ampersand escaped for the menu appears doubled in
// this list.
QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    return texts;
}

// Captures the addresses handed to the browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // A list instead of the last address, so that a test can also check that one click opened
    // exactly one.
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot taking a QUrl, since QDesktopServices calls it by name through the
    // meta-object.
    void open(const QUrl& url) { opened << url; }
};

// A store whose project activations build `client`, on the fixture's saved
// account (projects as given, the first one opened).
std::shared_ptr<WorkspaceStore> storeOver(WindowFixture& fixture, std::shared_ptr<FirestoreClient> client,
                                          const AccountRecord& record) {
    // The client is moved on into the services. A test that wants to script its answers sets them
    // up before calling, or keeps its own shared pointer.
    auto store = WorkspaceStore::disconnected(fixture.stores().servicesOver(std::move(client)));
    // Puts the record into the store but activates nothing. The callers first open a window on the
    // store and then await StoreTestAccess::activate, so the window has to follow the activation
    // as it happens.
    StoreTestAccess::accountRecords(*store) = {record};
    store->setAccounts({record.account});
    return store;
}

}  // namespace

class ProjectStatusTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareWindowTests(); }

    // --- Texts and rules ---------------------------------------------------------------------

    void loadingTexts_data() {
        // Column names and types have to match the QFETCH and QTEST uses in the method without the
        // _data suffix.
        QTest::addColumn<QString>("projectID");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("spoken");
        // The spoken text is the shown line without its ellipsis, in this row and the next.
        QTest::newRow("no project yet") << "" << QString::fromUtf8("Preparing the selected project\u2026")
                                        << "Preparing the selected project";
        QTest::newRow("named project") << "my-project" << QString::fromUtf8("Opening my-project\u2026")
                                       << "Opening my-project";
    }
    void loadingTexts() {
        QFETCH(QString, projectID);
        // QTEST compares with the named column of the current row, which is why "line" and
        // "spoken" are not fetched.
        QTEST(projectstatus::loadingLine(projectID.toStdString()), "line");
        QTEST(projectstatus::loadingAccessibleName(projectID.toStdString()), "spoken");
    }

    void noAccessibleProjectsOnlyWhenTheStoreConcludedIt_data() {
        QTest::addColumn<WorkspaceMode>("mode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("issue");
        QTest::addColumn<bool>("expected");
        // The one row that expects true. Each row below changes a single input of it (the status,
        // the issue flag or the mode), and that alone must turn the answer to false.
        QTest::newRow("concluded") << WorkspaceMode::connected << "No accessible projects" << false << true;
        QTest::newRow("still connecting") << WorkspaceMode::connected << "Connecting" << false << false;
        QTest::newRow("an issue wins") << WorkspaceMode::connected << "No accessible projects" << true << false;
        QTest::newRow("not connected") << WorkspaceMode::demo << "No accessible projects" << false << false;
    }
    void noAccessibleProjectsOnlyWhenTheStoreConcludedIt() {
        QFETCH(WorkspaceMode, mode);
        QFETCH(QString, status);
        QFETCH(bool, issue);
        QTEST(projectstatus::hasNoAccessibleProjects(mode, status.toStdString(), issue), "expected");
    }

    void issueHeadingAndRemediesByKind_data() {
        // The window test issueScreenShowsExactlyItsRemedies runs on these same rows, so a new
        // kind is covered in both places, and a renamed column has to be renamed in both.
        QTest::addColumn<ProjectIssueKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("apiNote");
        QTest::addColumn<bool>("apiLink");
        QTest::addColumn<bool>("manageAccounts");

        using enum ProjectIssueKind;
        // The only kind with the API note and the API link.
        QTest::newRow("apiDisabled") << apiDisabled << "Cloud Firestore API is disabled"
                                     << "powerplug" << true << true << false;
        QTest::newRow("insufficientAccess") << insufficientAccess << "Firestore access denied"
                                            << "lock.shield" << false << false << false;
        QTest::newRow("databaseMissing") << databaseMissing << "Firestore database not found"
                                         << "cylinder.split.1x2" << false << false << false;
        // The only kind that offers the accounts; signing in is what expired here, so the
        // project's API settings are not offered.
        QTest::newRow("authenticationExpired") << authenticationExpired << "Google session expired"
                                               << "person.crop.circle.badge.exclamationmark" << false << false << true;
        QTest::newRow("network") << network << "Network connection failed"
                                 << "network.slash" << false << false << false;
        QTest::newRow("transient") << transient << "Firestore is temporarily unavailable"
                                   << "clock.arrow.circlepath" << false << false << false;
        QTest::newRow("unknown") << unknown << "Could not open Firestore"
                                 << "exclamationmark.triangle" << false << false << false;
    }
    void issueHeadingAndRemediesByKind() {
        QFETCH(ProjectIssueKind, kind);
        QFETCH(bool, apiNote);
        QFETCH(bool, apiLink);
        QFETCH(bool, manageAccounts);
        QTEST(projectstatus::issueTitle(kind), "title");
        QTEST(projectstatus::issueSymbol(kind), "symbol");
        // The parentheses around the braced value keep its commas from being read as further macro
        // arguments. The three flags are all bool, so a swapped order would still compile.
        QCOMPARE(projectstatus::remedies(issueOf(kind)), (projectstatus::Remedies{apiNote, apiLink, manageAccounts}));
    }

    void projectMenuLeavesOutTheFailingProject_data() {
        QTest::addColumn<QStringList>("projects");  // "id:name"
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("ids");
        const QString dash = QString::fromUtf8(" \u2014 ");
        QTest::newRow("none") << QStringList() << QStringList() << QStringList();
        QTest::newRow("only the failing one") << QStringList({"failing:Failing"}) << QStringList() << QStringList();
        // Both entries go although their names differ: the filter works on the project ID.
        QTest::newRow("every entry is the failing one")
            << QStringList({"failing:One", "failing:Two"}) << QStringList() << QStringList();
        QTest::newRow("others in store order")
            << QStringList({"a:Alpha", "failing:Failing", "b:Beta"})
            << QStringList({"Alpha" + dash + "a", "Beta" + dash + "b"}) << QStringList({"a", "b"});
        // The label keeps its single ampersand here. Doubling it is a separate step, checked
        // through escapedMnemonics and in the finished menu.
        QTest::newRow("names as typed") << QStringList({"r:R&D"}) << QStringList({"R&D" + dash + "r"})
                                        << QStringList({"r"});
    }
    void projectMenuLeavesOutTheFailingProject() {
        QFETCH(QStringList, projects);
        std::vector<GoogleCloudProject> listed;
        for (const QString& entry : projects) {
            // Splits at the first colon: "a:Alpha" gives the ID "a" and the name "Alpha". The
            // second call has no end index, so it takes everything after that colon.
            listed.push_back(project(entry.section(':', 0, 0).toStdString(), entry.section(':', 1).toStdString()));
        }
        QStringList labels;
        QStringList ids;
        for (const auto& item : projectstatus::projectMenuItems(listed, "failing")) {
            labels << item.label;
            ids << QString::fromStdString(item.projectID);
        }
        QTEST(labels, "labels");
        QTEST(ids, "ids");
        // Qt reads a single ampersand in a menu text as a shortcut marker, so a literal one has to
        // be doubled: "R&D & more" becomes "R&&D && more".
        QCOMPARE(projectstatus::escapedMnemonics("R&D & more"), QString("R&&D && more"));
    }

    // --- In the window -----------------------------------------------------------------------

    void loadingScreenFollowsTheProjectID() {
        WindowFixture fixture;
        fixture.openConnectedWindow(reachableFirestore(), "my-project");
        WorkspaceStore& store = fixture.store();
        // Puts the connected window back into the connecting state, which brings up the loading
        // screen without a real attempt.
        store.setConnectionStatus("Connecting");
        auto* state = fixture.find("project-loading-state");
        QVERIFY(state && state->isVisible());
        QCOMPARE(fixture.find<QLabel>("project-loading-title")->text(), QString("Loading Firestore"));
        auto* line = fixture.find<QLabel>("project-loading-detail");
        QCOMPARE(line->text(), QString::fromUtf8("Opening my-project\u2026"));
        QCOMPARE(state->accessibleName(), QString("Opening my-project"));
        QVERIFY(fixture.find("project-loading-indicator")->isVisible());

        // Only the ID changes, and the label found earlier is read again, so the text has to be
        // updated in place.
        store.setProjectID("");
        QCOMPARE(line->text(), QString::fromUtf8("Preparing the selected project\u2026"));
        QCOMPARE(state->accessibleName(), QString("Preparing the selected project"));
        // The status is still "Connecting". A missing project ID alone must not be taken for an
        // account without projects.
        QVERIFY(!fixture.find("no-accessible-projects")->isVisible());
    }

    void anAccountWithoutProjectsOffersTheAccounts() {
        WindowFixture fixture;
        // The record lists no projects, so activating it ends in the "No accessible projects"
        // status without opening anything.
        const AccountRecord empty = accountRecord("Empty", {});
        auto store = storeOver(fixture, reachableFirestore(), empty);
        fixture.openWindow(store);
        await(StoreTestAccess::activate(*store, empty));
        QCOMPARE(store->connectionStatus(), std::string("No accessible projects"));
        // The window's layout still counts this as project loading. The choice between the spinner
        // and the panel is made within that content, as the next checks show.
        QCOMPARE(fixture.window().currentLayout().detail, DetailContent::projectLoading);

        // No spinner that never ends: the panel says what the store concluded.
        QVERIFY(!fixture.find("project-loading-state")->isVisible());
        auto* panel = fixture.find<ui::ContentUnavailablePanel>("no-accessible-projects");
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->title(), QString("No accessible projects"));
        // Compares the opening sentence only, which leaves the rest of the description free to
        // change.
        QVERIFY(panel->description().startsWith("This account has no accessible Google Cloud projects."));
        auto* manage = fixture.find<QPushButton>("no-accessible-projects-manage-accounts");
        QCOMPARE(manage->text(), QString::fromUtf8("Manage Accounts\u2026"));
        QTest::mouseClick(manage, Qt::LeftButton);
        QVERIFY(store->isAccountManagerPresented());

        // Another account that has a project brings the loading screen back.
        store->setConnectionStatus("Connecting");
        // The new status text is enough for the switch, because the rule in
        // hasNoAccessibleProjects depends on the exact status.
        QVERIFY(fixture.find("project-loading-state")->isVisible());
        QVERIFY(!panel->isVisible());
    }

    void issueScreenShowsExactlyItsRemedies_data() { issueHeadingAndRemediesByKind_data(); }
    void issueScreenShowsExactlyItsRemedies() {
        QFETCH(ProjectIssueKind, kind);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(bool, apiNote);
        QFETCH(bool, apiLink);
        QFETCH(bool, manageAccounts);
        WindowFixture fixture;
        // Opens on the same ID that issueOf uses by default, so the issue concerns the project the
        // window has open.
        fixture.openConnectedWindow(reachableFirestore(), "failing");
        fixture.store().setProjectConnectionIssue(issueOf(kind));
        auto* screen = fixture.find<ProjectConnectionIssueView>("project-connection-issue");
        QVERIFY(screen && screen->isVisible());

        auto* heading = fixture.find<ui::SymbolTextLabel>("project-connection-title");
        QCOMPARE(heading->text(), title);
        QCOMPARE(heading->symbol(), symbol);
        QCOMPARE(fixture.find<QLabel>("project-connection-project-name")->text(), QString("Failing & Co"));
        auto* projectID = fixture.find<QLabel>("project-connection-project-id");
        QCOMPARE(projectID->text(), QString("failing"));
        QVERIFY(projectID->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto* summaryLabel = fixture.find<QLabel>("project-connection-summary");
        // Passes the length explicitly, so the conversion does not rely on a terminating null
        // after the text.
        QCOMPARE(summaryLabel->text(), QString::fromUtf8(summary(kind).data(), qsizetype(summary(kind).size())));
        // Retry, project choice and the details toggle are expected for every kind. The three
        // checks after them follow the flags of the row.
        QVERIFY(fixture.find("retry-project-connection")->isVisible());
        QVERIFY(fixture.find("choose-project")->isVisible());
        QVERIFY(fixture.find("project-connection-technical-details-toggle")->isVisible());
        QCOMPARE(fixture.find("project-connection-api-note")->isVisible(), apiNote);
        QCOMPARE(fixture.find("open-firestore-api-settings")->isVisible(), apiLink);
        QCOMPARE(fixture.find("project-connection-manage-accounts")->isVisible(), manageAccounts);
    }

    void technicalDetailsStartCollapsedAndShowAsTyped() {
        WindowFixture fixture;
        fixture.openConnectedWindow(reachableFirestore(), "failing");
        fixture.store().setProjectConnectionIssue(issueOf(ProjectIssueKind::insufficientAccess));
        auto* details = fixture.find<QLabel>("project-connection-technical-details");
        auto* toggle = fixture.find<QToolButton>("project-connection-technical-details-toggle");
        QVERIFY(!details->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(details->isVisible());
        // The tags must come back as literal characters. The plain text format checked next is
        // needed for that, as a QLabel left to detect its format would render the bold markup.
        QCOMPARE(details->text(), QString("HTTP 403: <b>denied</b>"));
        QCOMPARE(details->textFormat(), Qt::PlainText);
        QVERIFY(details->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(details->property("textStyle").toString(), QString("monospaced"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!details->isVisible());

        // A screen put up anew starts collapsed again.
        fixture.store().setProjectConnectionIssue(std::nullopt);
        fixture.store().setProjectConnectionIssue(issueOf(ProjectIssueKind::network));
        // Looks the label up again instead of using the earlier pointer, so the check holds
        // whether the screen is rebuilt or reused.
        QVERIFY(!fixture.find("project-connection-technical-details")->isVisible());
    }

    void apiSettingsLinkOpensTheConsoleForTheProject() {
        WindowFixture fixture;
        fixture.openConnectedWindow(reachableFirestore(), "failing");
        LinkCatcher catcher;
        // The handler applies to the whole process. While it is set, https addresses opened
        // through QDesktopServices go to the catcher and no browser starts.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        // The space in the ID shows that the value is encoded into the query and not just
        // appended.
        fixture.store().setProjectConnectionIssue(issueOf(ProjectIssueKind::apiDisabled, "my project"));
        QTest::mouseClick(fixture.find<QPushButton>("open-firestore-api-settings"), Qt::LeftButton);
        // Comes before the checks because a failing QCOMPARE returns from the method at once and
        // would skip it.
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened[0].host(), QString("console.cloud.google.com"));
        QCOMPARE(catcher.opened[0].path(), QString("/apis/library/firestore.googleapis.com"));
        // Full decoding turns an encoded space back into a plain one, so the comparison is about
        // the value and not about its encoding.
        QCOMPARE(QUrlQuery(catcher.opened[0]).queryItemValue("project", QUrl::FullyDecoded), QString("my project"));
    }

    void apiSettingsLinkReadsInEitherAppearance() {
        WindowFixture fixture;
        fixture.openConnectedWindow(reachableFirestore(), "failing");
        fixture.store().setProjectConnectionIssue(issueOf(ProjectIssueKind::apiDisabled));
        auto* link = fixture.find<QPushButton>("open-firestore-api-settings");
        QVERIFY(link && link->isVisible());
        for (const char* appearance : {"Dark", "Light"}) {
            fixture.store().setAppearance(appearance);
            // Lets palette changes that are still queued reach the button before its colours are
            // read.
            QCoreApplication::processEvents();
            // The link is drawn in the accent colour of the window's palette.
            const QColor accent = ui::toneColor(ui::Tone::Accent, fixture.window().palette());
            QCOMPARE(link->palette().color(QPalette::ButtonText), accent);
            QCOMPARE(link->property("tone").toString(), QString("accent"));
        }
    }

    void projectMenuSwitchesProjectsAndIsDisabledWithoutOthers() {
        WindowFixture fixture;
        const AccountRecord record = accountRecord("Robot", {"a", "failing", "b"});
        auto client = reachableFirestore();
        auto failing = std::make_shared<bool>(true);
        client->listDatabasesScript = [failing](const std::string& projectID) -> std::vector<std::string> {
            // Only the project "failing" is refused. The others answer with a database, so
            // switching away from it can succeed.
            if (*failing && projectID == "failing") throw FirestoreClientError::transport("refused");
            return {"(default)"};
        };
        auto store = storeOver(fixture, client, record);
        AccountRecord opening = record;
        // Makes the activation open "failing" in place of the first project, "a".
        opening.lastOpenedProjectID = "failing";
        // Replaces the record that storeOver stored, so that the store's copy agrees with the one
        // activated below.
        StoreTestAccess::accountRecords(*store) = {opening};
        fixture.openWindow(store);
        await(StoreTestAccess::activate(*store, opening));
        QVERIFY(store->projectConnectionIssue().has_value());

        auto* choose = fixture.find<QToolButton>("choose-project");
        QVERIFY(choose->isEnabled());
        QCOMPARE(choose->text(), QString("Choose another project"));
        const QString dash = QString::fromUtf8(" \u2014 ");
        QMenu* menu = choose->menu();
        QCOMPARE(menuTexts(menu), QStringList({"Project a" + dash + "a", "Project b" + dash + "b"}));
        // Index 1 is project b, since the failing project is left out between a and b.
        menu->actions().at(1)->trigger();
        // The switch finishes asynchronously; qWaitFor keeps the event loop running until the
        // store reports the connection.
        QVERIFY(QTest::qWaitFor([&] { return store->connectionStatus() == "Connected"; }));
        QCOMPARE(store->projectID(), std::string("b"));
        QVERIFY(!store->projectConnectionIssue().has_value());
        QCOMPARE(fixture.window().currentLayout().detail, DetailContent::documentTable);

        // With no other project the menu is disabled.
        store->setAvailableProjects({project("failing", "Failing & Co")});
        store->setProjectConnectionIssue(issueOf(ProjectIssueKind::network));
        // Has to be found again: the document table took the issue screen's place after the
        // switch, so the earlier pointer may be stale.
        choose = fixture.find<QToolButton>("choose-project");
        QVERIFY(!choose->isEnabled());
        // The same button is kept from here on, so its enabled state and menu have to follow the
        // project list while the screen is up.
        store->setAvailableProjects({});
        QVERIFY(!choose->isEnabled());
        store->setAvailableProjects({project("x&y", "X & Y")});
        QVERIFY(choose->isEnabled());
        // Name and ID are both escaped in the label, which gives "X && Y" and "x&&y".
        QCOMPARE(menuTexts(choose->menu()), QStringList({"X && Y" + dash + "x&&y"}));
        // The action's data holds the ID unescaped. Switching by the label text would look for a
        // project called "x&&y".
        QCOMPARE(choose->menu()->actions().at(0)->data().toString(), QString("x&y"));
    }

    void retryGivesWayToTheLoadingScreenThenTheTable() {
        WindowFixture fixture;
        const AccountRecord& record = fixture.stores().connectedAccount();
        auto client = reachableFirestore();
        auto failing = std::make_shared<bool>(true);
        auto gate = std::make_shared<Gate>();
        // The script captures shared pointers by value, so the flag and the gate live as long as
        // the client may call it, and the test can still change both from outside.
        client->listDatabasesScript = [failing, gate](const std::string&) -> std::vector<std::string> {
            if (*failing) throw FirestoreClientError::transport("refused");
            // Holds the second attempt in the middle of opening, so the loading screen can be
            // inspected without racing against its end.
            gate->wait({});
            return {"(default)"};
        };
        auto store = storeOver(fixture, client, record);
        fixture.openWindow(store);
        await(StoreTestAccess::activate(*store, record));
        // The transport error thrown by the script has to arrive as the network kind.
        QCOMPARE(store->projectConnectionIssue()->kind, ProjectIssueKind::network);
        QCOMPARE(fixture.window().currentLayout().detail, DetailContent::connectionIssue);

        *failing = false;
        // The flag is cleared before the click because the retry runs the script again and reads
        // it then.
        QTest::mouseClick(fixture.find<QPushButton>("retry-project-connection"), Qt::LeftButton);
        // The issue is cleared as the attempt starts: the loading screen shows.
        QVERIFY(QTest::qWaitFor([&] { return gate->hasWaiter(); }));
        QCOMPARE(fixture.window().currentLayout().detail, DetailContent::projectLoading);
        QVERIFY(fixture.find("project-loading-state")->isVisible());
        QCOMPARE(fixture.find<QLabel>("project-loading-detail")->text(),
                 QString::fromUtf8("Opening test-project\u2026"));
        // Lets the script return its database, after which the store can finish connecting.
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return store->connectionStatus() == "Connected"; }));
        QCOMPARE(fixture.window().currentLayout().detail, DetailContent::documentTable);
    }

    void manageAccountsOpensTheAccountsSheet() {
        WindowFixture fixture;
        fixture.openConnectedWindow(reachableFirestore(), "failing");
        // Uses the expired session because, by the table above, it is the kind whose screen shows
        // the accounts button.
        fixture.store().setProjectConnectionIssue(issueOf(ProjectIssueKind::authenticationExpired));
        auto* manage = fixture.find<QPushButton>("project-connection-manage-accounts");
        QCOMPARE(manage->text(), QString::fromUtf8("Manage Accounts\u2026"));
        QTest::mouseClick(manage, Qt::LeftButton);
        QVERIFY(fixture.store().isAccountManagerPresented());
    }
};

// Generates main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(ProjectStatusTests)
#include "ProjectStatusTests.moc"
