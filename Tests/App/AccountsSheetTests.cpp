// The accounts sheet: what its content and rows show as tables, and the sheet
// in the workspace window over a store with saved accounts: connecting Google
// (closing, waiting, re-opening with the store's error), importing a key,
// renaming in place, choosing and removing accounts.

#include "GoogleSignInSupport.h"
#include "ServiceAccountTestKey.h"
#include "Sheets/AccountManagerView.h"
#include "StoreFixture.h"
#include "WindowFixture.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/ReadableErrorLabel.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <sys/stat.h>

#include <fstream>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using tamrel::testing::ServiceAccountTestKey;

namespace {

// Tests compare this text in full with what the sheet shows, and accounts::errorHelp gives set-up
// help for it, so a change in the wording has to be made here too.
constexpr const char* kNotConfigured =
    "Google sign-in isn't configured in this build yet. You can still import a service account.";

// Each call draws a fresh random ID, so two accounts with the same name stay distinct and a test
// must keep the returned value to find its row again. Leaving out the e-mail gives no value, which
// differs from passing an empty string.
TamrelAccount account(const std::string& name, AccountKind kind, std::optional<std::string> email = std::nullopt,
                      std::optional<std::string> providerUserID = std::nullopt) {
    return TamrelAccount{Uuid::random(), name, std::move(email), kind, std::nullopt, std::move(providerUserID)};
}

// A disconnected store whose saved accounts are `records` (in the account
// file too, so renames and removals find them); activations reach a
// Firestore on which every project opens.
std::shared_ptr<WorkspaceStore> storeWithAccounts(WindowFixture& fixture, const std::vector<AccountRecord>& records) {
    // The same records go to three places: the account registry, the store's own records and,
    // reduced to their accounts, the list the sheet shows. Their IDs must agree, because rows are
    // found by ID and a rename or removal has to reach the matching record.
    auto store = WorkspaceStore::disconnected(fixture.stores().servicesOver(reachableFirestore()));
    std::vector<TamrelAccount> accounts;
    for (const auto& record : records) {
        fixture.stores().accountRegistry()->upsert(record);
        accounts.push_back(record.account);
    }
    StoreTestAccess::accountRecords(*store) = records;
    store->setAccounts(accounts);
    return store;
}

// The sheet is opened through the store's flag, not constructed here, so the window's own
// presentation code runs. A presentation that never comes, or one of another type, gives null,
// which is why callers verify the result before using it.
AccountManagerView* openSheet(WindowFixture& fixture) {
    fixture.store().setIsAccountManagerPresented(true);
    return qobject_cast<AccountManagerView*>(fixture.waitForPresentation("account-manager"));
}

// A service-account key file for "key-project" beside the fixture's stores;
// its path.
QString writeKeyFile(WindowFixture& fixture) {
    const QString path = fixture.stores().path("key.json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete when the path is returned.
    std::ofstream(path.toStdString()) << ServiceAccountTestKey::shared().keyFile("key-project").dump(2);
    return path;
}

// Returns null when the account has no row. Looking the row up by ID at each use avoids holding a
// pointer across a change of the list.
QWidget* rowOf(QWidget& sheet, const TamrelAccount& account) {
    return sheet.findChild<QWidget*>("account-row-" + QString::fromStdString(account.id.lowercaseString()));
}

// For widgets that must exist: a missing one ends the whole test program through qFatal instead of
// failing one test, so callers may use the result unchecked. Hidden widgets are found as well,
// which lets tests assert that something is not visible. Where absence is a valid result, use
// findChild directly.
template <typename T>
T* in(QWidget* root, const QString& identifier) {
    if (!root) qFatal("no parent for %s", qPrintable(identifier));
    auto* found = root->findChild<T*>(identifier);
    if (!found) qFatal("no widget %s", qPrintable(identifier));
    return found;
}

// An error label that exists but is hidden counts as no error, so an empty result means that the
// user sees none. The label itself must be in the sheet, shown or not.
QString errorRow(QWidget& sheet) {
    auto* error = in<ui::ReadableErrorLabel>(&sheet, "account-error");
    return error->isVisible() ? error->message() : QString();
}

// The store's load reports a missing item by throwing, and whatever it throws is taken as "not
// there".
bool hasItem(const std::shared_ptr<InMemoryCredentialStore>& credentials, const std::string& reference) {
    try {
        credentials->load(reference);
        return true;
    } catch (...) {
        return false;
    }
}

// The key goes straight to the given widget. Qt passes a key press that the widget ignores on to
// its parent, so pressing Return in an editor also tests that the editor does not let it reach the
// sheet and close it.
void pressReturn(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase once before the
// others. Tests that need a window build their own WindowFixture, so no store, account or sheet
// carries over from one to the next.
class AccountsSheetTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareWindowTests(); }

    // --- Presenter -----------------------------------------------------------------------

    void theSheetDrawsAnEdgeApartFromTheWindowUnderIt() {
        for (const char* appearance : {"Light", "Dark"}) {
            WindowFixture fixture;
            auto& window = fixture.openDisconnectedWindow();
            fixture.store().setAppearance(appearance);
            auto* sheet = openSheet(fixture);
            QVERIFY2(sheet, appearance);
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            // Its whole area is its own: the edge runs round it, in a colour
            // that stands apart from the window colour both share.
            const QImage drawn = sheet->grab().toImage();
            // Lightness runs from 0 to 255. One number is enough to compare the edge with the
            // window in both appearances, whatever the hue of either.
            const int background = window.palette().color(QPalette::Window).lightness();
            // The middle of each of the four sides is sampled. The points come from the size of
            // the grabbed image, not of the widget, because the two differ on a scaled display.
            for (const QPoint point : {QPoint(0, drawn.height() / 2), QPoint(drawn.width() - 1, drawn.height() / 2),
                                       QPoint(drawn.width() / 2, 0), QPoint(drawn.width() / 2, drawn.height() - 1)}) {
                const int edge = drawn.pixelColor(point).lightness();
                // The difference is taken without its sign, since an edge may be darker or lighter
                // than the window. With a window at 240, an edge at 200 passes with 40, and one at
                // 215 fails with 25.
                QVERIFY2(std::abs(edge - background) > 30, qPrintable(QString("%1 at %2,%3: %4 on %5")
                                                                          .arg(appearance)
                                                                          .arg(point.x())
                                                                          .arg(point.y())
                                                                          .arg(edge)
                                                                          .arg(background)));
            }
            // Just inside the edge, the sheet's own window colour.
            QCOMPARE(drawn.pixelColor(1, drawn.height() / 2).lightness(),
                     sheet->palette().color(QPalette::Window).lightness());
        }
    }

    void contentFollowsAccountsAndConnection() {
        struct Row {
            bool hasAccounts;
            bool connecting;
            accounts::Content expected;
        };
        // All four combinations are listed. Having accounts decides first: the connecting state
        // matters only when there is nothing to list, so a connection started beside existing
        // accounts does not hide them.
        const std::vector<Row> rows = {
            {false, false, accounts::Content::empty},
            {false, true, accounts::Content::connecting},
            {true, false, accounts::Content::list},
            {true, true, accounts::Content::list},
        };
        for (const auto& row : rows) {
            QCOMPARE(accounts::content(row.hasAccounts, row.connecting), row.expected);
        }
        // These identifiers are the object names under which the widget tests below look for the
        // placeholders.
        QCOMPARE(QString(accounts::placeholder(accounts::Content::connecting).identifier),
                 QString("account-connecting-state"));
        QCOMPARE(QString(accounts::placeholder(accounts::Content::empty).identifier), QString("account-empty-state"));
    }

    void rowsShowKindNameEmailCredentialBadgeAndButtons() {
        // A Google account without a provider user ID is the case that gets a reconnect button.
        // The next one has such an ID, and its e-mail is present but empty.
        const TamrelAccount legacy = account("Legacy", AccountKind::google, "legacy@example.com");
        const TamrelAccount google = account("Work", AccountKind::google, "", "sub-1");
        const TamrelAccount service = account("key-project", AccountKind::serviceAccount, "bot@key.iam");
        struct Row {
            const char* label;
            TamrelAccount account;
            std::optional<Uuid> selected;
            std::optional<Uuid> editing;
            QString symbol;
            QString email;
            bool active;
            bool reconnect;
            bool rename;
        };
        // The second case uses the same account as the first, now selected and being edited:
        // reconnect and rename both go away although the provider ID is still missing. In the last
        // case another account is being edited, so the service account's row keeps its rename
        // button.
        const std::vector<Row> rows = {
            {"google without provider ID", legacy, google.id, std::nullopt, "person.crop.circle.badge.checkmark",
             "legacy@example.com", false, true, true},
            {"google being renamed", legacy, legacy.id, legacy.id, "person.crop.circle.badge.checkmark",
             "legacy@example.com", true, false, false},
            {"google with provider ID, empty e-mail", google, google.id, std::nullopt,
             "person.crop.circle.badge.checkmark", "", true, false, true},
            {"service account", service, std::nullopt, google.id, "key.horizontal", "bot@key.iam", false, false, true},
        };
        for (const auto& row : rows) {
            const auto shown = accounts::row(row.account, row.selected, row.editing);
            // The ID is lowercased here on its own, so the credential line and the button
            // identifier are checked against lower case rather than against the code that produces
            // them.
            const QString id = QString::fromStdString(row.account.id.string()).toLower();
            QVERIFY2(shown.kindSymbol == row.symbol, row.label);
            QVERIFY2(shown.displayName == QString::fromStdString(row.account.displayName), row.label);
            QVERIFY2(shown.email == row.email, row.label);
            QVERIFY2(shown.credentialLine == "Credential ID: " + id, row.label);
            QVERIFY2(shown.isActive == row.active, row.label);
            // An empty optional equals no ID, so a row counts as edited only when an edit is under
            // way and it is for this very account.
            QVERIFY2(shown.isEditing == (row.editing == row.account.id), row.label);
            QVERIFY2(shown.showsReconnect == row.reconnect, row.label);
            // Without a reconnect button the identifier has to be empty too, so that no name is
            // offered for a button that does not exist.
            QVERIFY2(shown.reconnectIdentifier == (row.reconnect ? "reconnect-google-" + id : QString()), row.label);
            QVERIFY2(shown.showsRename == row.rename, row.label);
            QVERIFY2(shown.renameAccessibleName == "Rename " + shown.displayName, row.label);
        }
    }

    void dividersStandBetweenRowsOnly() {
        const auto a = account("a", AccountKind::google), b = account("b", AccountKind::google),
                   c = account("c", AccountKind::serviceAccount);
        struct Row {
            std::vector<TamrelAccount> accounts;
            std::vector<bool> dividers;
        };
        // In the last case index 0 gets no divider because its ID equals that of the final
        // account, although two rows follow it. The rule compares IDs, not positions; index 1
        // holds another ID and gets its divider.
        const std::vector<Row> rows = {
            {{a}, {false}},
            {{a, b, c}, {true, true, false}},
            // A repeated last ID ends both of its rows without a divider.
            {{c, a, c}, {false, true, false}},
        };
        for (const auto& row : rows) {
            for (std::size_t index = 0; index < row.accounts.size(); ++index) {
                // An element of a vector of bool is a proxy object, not a bool. The conversion
                // gives QCOMPARE two values of the same type.
                QCOMPARE(accounts::dividerFollows(row.accounts, index), bool(row.dividers[index]));
            }
        }
    }

    // --- Connecting Google ---------------------------------------------------------------

    void connectClosesWaitsAndReopensWithTheStoresSentence() {
        WindowFixture fixture;
        // Sign-in not configured: an empty client ID in the environment wins.
        qputenv("TAMREL_GOOGLE_OAUTH_CLIENT_ID", "");
        // The services are a local value changed before the store is built from them, so the
        // replaced configuration is in place from the store's start.
        auto services = fixture.stores().services();
        services.configuration = AppConfiguration::current;
        fixture.openWindow(WorkspaceStore::disconnected(services));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        QCOMPARE(sheet->size(), AccountManagerView::fixedSize);
        QVERIFY(errorRow(*sheet).isEmpty());

        // The guarded pointer turns null when the sheet is destroyed. The bare pointer must not be
        // used after the click, since closing deletes the sheet it points to.
        QPointer<AccountManagerView> closed(sheet);
        QElapsedTimer clock;
        // Timing starts before the click, so the measured time covers the whole wait between
        // closing and re-opening.
        clock.start();
        QTest::mouseClick(in<QPushButton>(sheet, "connect-google"), Qt::LeftButton);
        QVERIFY(fixture.waitForNoPresentation(200));
        QVERIFY(!fixture.store().isAccountManagerPresented());
        auto* reopened = qobject_cast<AccountManagerView*>(fixture.waitForPresentation("account-manager", 3000));
        QVERIFY(reopened);
        // A new sheet: the first one is gone.
        QVERIFY(!closed);
        // The 20 ms of slack allow for a timer that fires a little early. For a delay of 400 ms,
        // for example, a re-opening after 380 ms would still pass, while one that skips the delay
        // fails.
        QVERIFY2(clock.elapsed() >= AccountManagerView::connectDelayMilliseconds - 20,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(errorRow(*reopened), QString(kNotConfigured));
        // The sentence points to where sign-in is set up.
        auto* error = reopened->findChild<QWidget*>(QStringLiteral("account-error"));
        QVERIFY(error);
        // The same help is expected as the tooltip and as the accessible description, so it
        // reaches people who use a screen reader and not just those with a pointer.
        QCOMPARE(error->toolTip(), QString(accounts::notConfiguredHelp));
        QCOMPARE(error->accessibleDescription(), QString(accounts::notConfiguredHelp));
        QVERIFY(error->toolTip().contains(QStringLiteral("\"Google sign-in\" in Tamrel's README.md")));
        // The environment belongs to the whole process, so the variable is removed before later
        // tests build their own stores.
        qunsetenv("TAMREL_GOOGLE_OAUTH_CLIENT_ID");
    }

    // Where the browser's answer has no way back, the sheet stays open and
    // says why at once; no browser opens.
    void aClosedSignInChannelKeepsTheSheetAndSaysWhy() {
        WindowFixture fixture;
        auto services = fixture.stores().services();
        // A client ID is supplied so that the not-configured error cannot come first. The closed
        // channel is then the one obstacle this test meets.
        services.configuration = [] {
            return AppConfiguration{"1234-test.apps.googleusercontent.com", "com.example.tamrel-test", "unknown",
                                    "unknown"};
        };
        services.signInChannel = SignInChannel::closed("A program of another user listens on /run/user/1/s.");
        fixture.openWindow(WorkspaceStore::disconnected(services));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        QPointer<AccountManagerView> kept(sheet);
        QTest::mouseClick(in<QPushButton>(sheet, "connect-google"), Qt::LeftButton);
        // The channel's own reason stands unchanged in the middle of the sentence, between what
        // happened and what the user can still do.
        const QString said = QStringLiteral(
            "Google sign-in cannot finish in this run, so no browser was opened: the browser's answer has no way "
            "back to Tamrel. A program of another user listens on /run/user/1/s. You can still import a service "
            "account.");
        // There is no waiting here: the click is handled before mouseClick returns, so the error
        // must already be set by then. A sheet that closed first and re-opened later would fail
        // this and the next check.
        QCOMPARE(errorRow(*sheet), said);
        QVERIFY(kept && sheet->isVisible());
        QVERIFY(fixture.store().isAccountManagerPresented());
        QVERIFY(fixture.stores().browserOpener()->openedURLs().empty());
        // No set-up help: this is no build without a client.
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("account-error"))->toolTip().isEmpty());
    }

    void onlyTheNotConfiguredSentenceCarriesSetUpHelp() {
        QCOMPARE(accounts::errorHelp(QString(kNotConfigured)), QString(accounts::notConfiguredHelp));
        // The last entry is the opening sentence of the full text alone. It must give no help,
        // which shows that a matching beginning is not enough.
        for (const char* other : {"", "Google connection failed: The browser sign-in timed out.",
                                  "Google sign-in isn't configured in this build yet."}) {
            QVERIFY2(accounts::errorHelp(QString(other)).isEmpty(), other);
        }
    }

    void aFinishedSignInLeavesTheSheetClosedAFailedOneReopensIt() {
        struct Row {
            const char* label;
            GoogleWorld::Browser browser;
            bool reopens;
        };
        const std::vector<Row> rows = {
            {"signed in", GoogleWorld::Browser::returnsCode, false},
            {"declined", GoogleWorld::Browser::returnsError, true},
        };
        for (const auto& row : rows) {
            GoogleWorld world;
            *world.browser = row.browser;
            world.google.setProfile(GoogleWorld::profile("subject-ada", "Ada", "ada@example.com", true));
            WindowFixture fixture;
            fixture.openWindow(world.makeStore());
            auto* sheet = openSheet(fixture);
            QVERIFY2(sheet, row.label);
            QTest::mouseClick(in<QPushButton>(sheet, "connect-google"), Qt::LeftButton);
            QVERIFY2(fixture.waitForNoPresentation(200), row.label);
            // The connecting flag is also false before sign-in has begun, while the closed sheet's
            // delay is running. Requiring an opened address as well tells "finished" from "not
            // started yet".
            QTRY_VERIFY_WITH_TIMEOUT(!fixture.store().isConnectingAccount() &&
                                         !world.fixture.browserOpener()->openedURLs().empty(),
                                     10000);
            if (row.reopens) {
                auto* reopened = fixture.waitForPresentation("account-manager");
                QVERIFY2(reopened, row.label);
                QCOMPARE(errorRow(*reopened), QString::fromStdString(*fixture.store().accountError()));
                QVERIFY(errorRow(*reopened).startsWith("Google connection failed: "));
            } else {
                QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::connected);
                QCOMPARE(fixture.store().accounts().size(), std::size_t(1));
                // Nothing signals that a sheet will not come back, so the test gives a mistaken
                // re-opening some time to appear before checking that there is none.
                QTest::qWait(100);
                QVERIFY2(!fixture.presentation(), row.label);
                QVERIFY(!fixture.store().isAccountManagerPresented());
            }
        }
    }

    void reconnectClosesAndReopensWithTheStoresSentence() {
        WindowFixture fixture;
        auto legacy = accountRecord("Legacy", {"p1"}, AccountKind::google);
        fixture.openWindow(storeWithAccounts(fixture, {legacy}));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        // The button's name carries the account's ID, and it is looked up inside that account's
        // row, so both its place and its name are checked.
        QTest::mouseClick(in<QPushButton>(rowOf(*sheet, legacy.account), "reconnect-google-" +
                                                                              QString::fromStdString(legacy.id().lowercaseString())),
                          Qt::LeftButton);
        QVERIFY(fixture.waitForNoPresentation(200));
        auto* reopened = fixture.waitForPresentation("account-manager", 3000);
        QVERIFY(reopened);
        // The fixture's build has no sign-in configured.
        QCOMPARE(errorRow(*reopened), QString(kNotConfigured));
    }

    void buttonsAndPlaceholdersFollowTheConnection() {
        WindowFixture fixture;
        fixture.openDisconnectedWindow();
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        // The buttons are fetched once and checked through every change below, so the sheet must
        // update these same widgets and not replace them.
        auto* connect = in<QPushButton>(sheet, "connect-google");
        auto* import = in<QPushButton>(sheet, "import-service-account");
        QCOMPARE(import->text(), QString("Import Service Account JSON\u2026"));
        QVERIFY(in<QWidget>(sheet, "account-empty-state")->isVisible());
        QVERIFY(!in<QWidget>(sheet, "account-connecting-state")->isVisible());
        QVERIFY(connect->isEnabled() && import->isEnabled());

        // The flag is set directly, without a sign-in. The checks follow at once, so the sheet has
        // to react within the setter and not on a later turn of the event loop.
        fixture.store().setIsConnectingAccount(true);
        QVERIFY(in<QWidget>(sheet, "account-connecting-state")->isVisible());
        QVERIFY(!in<QWidget>(sheet, "account-empty-state")->isVisible());
        QVERIFY(!connect->isEnabled() && !import->isEnabled());
        // Done stays usable during a connection, so a sign-in that never finishes cannot trap the
        // user in the sheet.
        QVERIFY(in<QPushButton>(sheet, "account-manager-done")->isEnabled());

        // Accounts present while connecting: the list, buttons still off.
        fixture.store().setAccounts({account("Work", AccountKind::google)});
        QVERIFY(!in<QWidget>(sheet, "account-connecting-state")->isVisible());
        QVERIFY(in<QWidget>(sheet, "account-list")->isVisible());
        QVERIFY(!connect->isEnabled());
        fixture.store().setIsConnectingAccount(false);
        QVERIFY(connect->isEnabled() && import->isEnabled());
    }

    // --- Importing a key -------------------------------------------------------------------

    void importedKeyShowsActiveAndRemovingDeletesItsKeyringItem() {
        WindowFixture fixture;
        fixture.openWindow(storeWithAccounts(fixture, {}));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        const QString path = writeKeyFile(fixture);

        // A cancelled chooser changes nothing.
        QTest::mouseClick(in<QPushButton>(sheet, "import-service-account"), Qt::LeftButton);
        // No choice has been queued, and the test's file panels then answer as if the user had
        // cancelled. The request is still counted, which proves that the chooser was asked.
        QCOMPARE(fixture.stores().filePanels()->keyRequests, 1);
        QVERIFY(!fixture.store().isConnectingAccount() && !fixture.store().accountError());
        QVERIFY(fixture.store().accounts().empty());

        // Queued choices are taken by later requests, so the path has to be in place before the
        // click.
        fixture.stores().filePanels()->keyChoices.push_back(path);
        QTest::mouseClick(in<QPushButton>(sheet, "import-service-account"), Qt::LeftButton);
        // The account may be listed before the import is over, so the end of the connecting state
        // is awaited separately before the row is examined.
        QTRY_COMPARE(fixture.store().accounts().size(), std::size_t(1));
        QTRY_VERIFY(!fixture.store().isConnectingAccount());
        QCOMPARE(fixture.presentation(), sheet);  // the sheet stays open
        // This is a copy, because the account leaves the store's list when it is removed further
        // down.
        const TamrelAccount imported = fixture.store().accounts().front();
        QCOMPARE(imported.displayName, std::string("key-project"));
        QWidget* row = rowOf(*sheet, imported);
        QVERIFY(row && row->isVisible());
        QTRY_VERIFY(in<QLabel>(row, "account-active-badge")->isVisible());
        QCOMPARE(in<QLabel>(row, "account-name")->text(), QString("key-project"));
        QCOMPARE(in<QLabel>(row, "account-credential-id")->text(),
                 "Credential ID: " + QString::fromStdString(imported.id.lowercaseString()));
        // The reference is read while the record still exists. After the removal there would be no
        // record left to tell which keyring item to look for.
        const std::string reference = StoreTestAccess::accountRecords(fixture.store()).front().credentialReference();
        QVERIFY(hasItem(fixture.stores().credentials(), reference));

        QTest::mouseClick(in<QToolButton>(row, "account-remove"), Qt::LeftButton);
        QTRY_VERIFY(fixture.store().accounts().empty());
        // This is not awaited: by the time the account has left the list, its key must already be
        // gone from the credential store.
        QVERIFY(!hasItem(fixture.stores().credentials(), reference));
        QTRY_VERIFY(in<QWidget>(sheet, "account-empty-state")->isVisible());
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::disconnected);
    }

    void theKeyChooserBelongsToTheSheetAndOutlivesItHarmlessly() {
        WindowFixture fixture;
        fixture.openWindow(storeWithAccounts(fixture, {}));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        const QString path = writeKeyFile(fixture);
        auto panels = fixture.stores().filePanels();
        // The panels now keep the answer callback instead of calling it, so the test can deliver
        // the choice after the sheet has been destroyed.
        panels->holdsAnswers = true;

        QTest::mouseClick(in<QPushButton>(sheet, "import-service-account"), Qt::LeftButton);
        QCOMPARE(panels->keyRequests, 1);
        QCOMPARE(panels->parents.back().data(), static_cast<QWidget*>(sheet));

        // The sheet closes while its chooser waits: the late answer touches
        // nothing and imports nothing.
        QPointer<QDialog> closed(sheet);
        sheet->reject();
        QVERIFY(fixture.waitForNoPresentation());
        // Closing and destruction are separate steps. The answer is given only after the sheet
        // object is really gone, since a callback that relied on a living sheet would go unnoticed
        // otherwise.
        QTRY_VERIFY(!closed);
        QCOMPARE(panels->heldAnswers.size(), std::size_t(1));
        panels->heldAnswers.front()(path);
        // This lets the event loop run, so that an import started by the late answer would show up
        // in the checks below.
        QTest::qWait(50);
        QVERIFY(fixture.store().accounts().empty());
        QVERIFY(!fixture.store().isConnectingAccount());
    }

    void unreadableOrOversizedKeysShowTheStoresSentence() {
        struct Row {
            const char* name;
            // Puts something at the path before the import, or nothing at all for the missing
            // file.
            std::function<void(const std::string& path)> make;
            QString sentence;
        };
        // The big file holds 2 << 20, that is 2,097,152, spaces and then an empty object. Leading
        // spaces are valid in JSON, so the refusal has to come from the size and not from a parse
        // error.
        const std::vector<Row> rows = {
            {"missing.json", [](const std::string&) {},
             "The file \u201cmissing.json\u201d couldn\u2019t be opened because there is no such file."},
            {"big.json",
             [](const std::string& path) { std::ofstream(path) << std::string(2 << 20, ' ') << "{}"; },
             "The file \u201cbig.json\u201d couldn\u2019t be opened because it is too large to be a service-account key."},
            // A named pipe with no writer would block a plain read forever.
            {"pipe.json", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
             "The file \u201cpipe.json\u201d couldn\u2019t be opened because it isn\u2019t a regular file."},
        };
        for (const auto& row : rows) {
            WindowFixture fixture;
            fixture.openWindow(storeWithAccounts(fixture, {}));
            auto* sheet = openSheet(fixture);
            QVERIFY(sheet);
            const QString path = fixture.stores().path(row.name);
            row.make(path.toStdString());
            fixture.stores().filePanels()->keyChoices.push_back(path);
            QTest::mouseClick(in<QPushButton>(sheet, "import-service-account"), Qt::LeftButton);
            QTRY_VERIFY2(!errorRow(*sheet).isEmpty(), row.name);
            // The sheet's text is checked twice: against the exact wording, and then against the
            // store's error, which shows that the sheet passes the sentence on unaltered.
            QCOMPARE(errorRow(*sheet), "Service-account import failed: " + row.sentence);
            QCOMPARE(errorRow(*sheet), QString::fromStdString(*fixture.store().accountError()));
            QVERIFY(fixture.store().accounts().empty());
            QCOMPARE(fixture.presentation(), sheet);
        }
    }

    // --- Rows ------------------------------------------------------------------------------

    void rowsChooseAndShowReconnectBadgeAndDividers() {
        WindowFixture fixture;
        // This account has a provider ID, so its row offers no reconnect, and an empty e-mail, so
        // its e-mail label is hidden. The second account is left without the ID and serves as the
        // contrast.
        auto first = accountRecord("First", {"p1"}, AccountKind::google);
        first.account.providerUserID = "sub-first";
        first.account.email = "";
        auto legacy = accountRecord("Legacy", {"p2"}, AccountKind::google);
        auto service = accountRecord("Service", {"p3"});
        fixture.openWindow(storeWithAccounts(fixture, {first, legacy, service}));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        // Three rows have two dividers, in keeping with accounts::dividerFollows, which gives none
        // after the last.
        QCOMPARE(sheet->findChildren<QWidget*>("account-divider").size(), 2);
        QVERIFY(!rowOf(*sheet, first.account)->findChild<QPushButton*>("reconnect-google-" +
                                                                       QString::fromStdString(first.id().lowercaseString())));
        auto* reconnect = in<QPushButton>(rowOf(*sheet, legacy.account),
                                          "reconnect-google-" + QString::fromStdString(legacy.id().lowercaseString()));
        QVERIFY(reconnect->isVisible());
        QCOMPARE(reconnect->toolTip(), QString(accounts::reconnectHelp));
        QCOMPARE(in<QToolButton>(rowOf(*sheet, service.account), "account-remove")->toolTip(),
                 QString("Remove account and its keyring credential"));
        QVERIFY(!in<QLabel>(rowOf(*sheet, first.account), "account-email")->isVisible());
        // The store starts disconnected with no account chosen, so no row may carry the badge yet.
        for (const auto* record : {&first, &legacy, &service}) {
            QVERIFY(!in<QLabel>(rowOf(*sheet, record->account), "account-active-badge")->isVisible());
        }

        // A click on the row's empty part chooses the account.
        QWidget* row = rowOf(*sheet, service.account);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        QTRY_COMPARE(fixture.store().selectedAccountID(), std::optional<Uuid>(service.id()));
        QTRY_VERIFY(in<QLabel>(row, "account-active-badge")->isVisible());
        QVERIFY(!in<QLabel>(rowOf(*sheet, first.account), "account-active-badge")->isVisible());
        // Choosing the active account again opens its workspace again.
        fixture.store().setConnectionStatus("Elsewhere");
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        // The status was overwritten with a made-up text before the second click. Had the click
        // been ignored because the account was already active, that text would still stand here.
        QTRY_COMPARE(fixture.store().connectionStatus(), std::string("Connected"));
    }

    void nicknameEditorKeepsItsTextAndCursorAndSavesOnReturn() {
        WindowFixture fixture;
        auto first = accountRecord("First", {"p1"});
        auto second = accountRecord("Second", {"p2"});
        fixture.openWindow(storeWithAccounts(fixture, {first, second}));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        QVERIFY(fixture.activate(*sheet));

        QTest::mouseClick(in<QToolButton>(rowOf(*sheet, first.account), "account-rename"), Qt::LeftButton);
        auto* editor = in<QLineEdit>(rowOf(*sheet, first.account), "account-nickname-editor");
        QCOMPARE(editor->text(), QString("First"));
        QVERIFY(!in<QToolButton>(rowOf(*sheet, first.account), "account-rename")->isVisible());
        QVERIFY(in<QToolButton>(rowOf(*sheet, first.account), "account-remove")->isVisible());

        // Moving to another row takes that account's name as the draft.
        QTest::mouseClick(in<QToolButton>(rowOf(*sheet, second.account), "account-rename"), Qt::LeftButton);
        // Either way of ending the first edit is accepted: the row may delete its editor or just
        // hide it.
        QVERIFY(!rowOf(*sheet, first.account)->findChild<QLineEdit*>("account-nickname-editor") ||
                !rowOf(*sheet, first.account)->findChild<QLineEdit*>("account-nickname-editor")->isVisible());
        editor = in<QLineEdit>(rowOf(*sheet, second.account), "account-nickname-editor");
        QCOMPARE(editor->text(), QString("Second"));
        QCOMPARE(sheet->editingAccountID(), std::optional<Uuid>(second.id()));

        editor->setFocus();
        editor->setText("Second draft");
        // setText leaves the cursor at the end, position 12 here. Position 3 is one that a
        // refilled editor would not have by chance, so a rebuild or a reset of the text shows.
        editor->setCursorPosition(3);
        // The store's lists change around the editor.
        auto third = accountRecord("Third", {"p3"});
        auto accounts = fixture.store().accounts();
        // Inserting at the front moves the edited account from index 1 to index 2, so an editor
        // tied to a position instead of an ID would end up in the wrong row.
        accounts.insert(accounts.begin(), third.account);
        fixture.store().setAccounts(accounts);
        fixture.store().setSelectedAccountID(first.id());
        // The pointer itself is compared. A new editor with equal text would still have lost the
        // focus and the cursor.
        QCOMPARE(in<QLineEdit>(rowOf(*sheet, second.account), "account-nickname-editor"), editor);
        QCOMPARE(editor->text(), QString("Second draft"));
        QCOMPARE(editor->cursorPosition(), 3);
        // The list goes back to the two accounts that are also in the account registry. The third
        // was never saved there.
        fixture.store().setAccounts(accountsOfRecords({first, second}));

        // A blank nickname: the store's sentence, the editor stays with its
        // draft, and Return did not close the sheet.
        editor->setText("   ");
        pressReturn(editor);
        QTRY_COMPARE(errorRow(*sheet), QString("Account nickname cannot be blank."));
        QCOMPARE(fixture.presentation(), sheet);
        QCOMPARE(editor->text(), QString("   "));
        QVERIFY(editor->isVisible());

        editor->setText("Renamed");
        pressReturn(editor);
        // Editing ends only after the store has accepted the new name, so waiting for it also
        // means that the name is ready to be read from the row.
        QTRY_VERIFY(!sheet->editingAccountID());
        QCOMPARE(in<QLabel>(rowOf(*sheet, second.account), "account-name")->text(), QString("Renamed"));
        // The successful rename also clears the error left by the blank attempt.
        QVERIFY(errorRow(*sheet).isEmpty());
        QCOMPARE(fixture.presentation(), sheet);

        // Cancel leaves the store alone.
        QTest::mouseClick(in<QToolButton>(rowOf(*sheet, first.account), "account-rename"), Qt::LeftButton);
        in<QLineEdit>(rowOf(*sheet, first.account), "account-nickname-editor")->setText("Never saved");
        QTest::mouseClick(in<QPushButton>(rowOf(*sheet, first.account), "account-nickname-cancel"), Qt::LeftButton);
        QVERIFY(!sheet->editingAccountID());
        // Just the draft was changed. The store still holds the old name for the first account,
        // which the insertion and its undoing have left at the front.
        QCOMPARE(fixture.store().accounts().front().displayName, std::string("First"));
    }

    // An error that appears after a press of a row's button (a blank
    // nickname saved in the last of many rows) shows whole at the top of
    // the list: the list is not scrolled past the error's first line.
    void anErrorAfterARowsButtonShowsWhole() {
        WindowFixture fixture;
        std::vector<AccountRecord> records;
        // Six rows are meant to be more than the scroll area can show at once. The check that the
        // scroll position is above zero confirms it.
        for (int index = 0; index < 6; ++index) {
            records.push_back(accountRecord("Account " + std::to_string(index), {"p"}));
        }
        fixture.openWindow(storeWithAccounts(fixture, records));
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        QVERIFY(fixture.activate(*sheet));
        auto* scroll = in<QScrollArea>(sheet, "account-manager-scroll");
        const AccountRecord& last = records.back();
        auto* rename = in<QToolButton>(rowOf(*sheet, last.account), "account-rename");
        // Scrolls down to the last row first, so that the error at the top of the list would start
        // out of view.
        scroll->ensureWidgetVisible(rename);
        QTest::mouseClick(rename, Qt::LeftButton);
        auto* editor = in<QLineEdit>(rowOf(*sheet, last.account), "account-nickname-editor");
        editor->setFocus();
        editor->setText("   ");
        // Taken before Return, because showing the error is expected to move the list.
        const int before = scroll->verticalScrollBar()->value();
        pressReturn(editor);
        QTRY_COMPARE(errorRow(*sheet), QString("Account nickname cannot be blank."));
        QVERIFY(before > 0);
        auto* error = in<ui::ReadableErrorLabel>(sheet, "account-error");
        // The visible region is clipped by the scroll area, so it equals the full rectangle only
        // when no side is cut off. A label 60 pixels high with its top 12 scrolled away would show
        // 48 and fail.
        QTRY_COMPARE(error->visibleRegion().boundingRect(), error->rect());
        for (QLabel* part : error->findChildren<QLabel*>()) {
            QCOMPARE(part->visibleRegion().boundingRect(), part->rect());
            // A label can be wholly in view and yet too short for its wrapped text. Comparing with
            // the height needed at its present width catches lines cut off inside the label
            // itself.
            if (part->wordWrap()) QVERIFY(part->height() >= part->heightForWidth(part->width()));
        }
    }

    void doneAndReturnOutsideAnEditorCloseTheSheet() {
        WindowFixture fixture;
        fixture.openDisconnectedWindow();
        auto* sheet = openSheet(fixture);
        QVERIFY(sheet);
        QVERIFY(fixture.activate(*sheet));
        // Return goes to the sheet itself and no editor is open, so it acts as Done.
        pressReturn(sheet);
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(!fixture.store().isAccountManagerPresented());
        // Opened again, it starts afresh; Done closes it too.
        sheet = openSheet(fixture);
        // The pointer now holds the newly opened sheet; the earlier one must not be used after its
        // closing.
        QVERIFY(sheet && !sheet->editingAccountID());
        QTest::mouseClick(in<QPushButton>(sheet, "account-manager-done"), Qt::LeftButton);
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(!fixture.store().isAccountManagerPresented());
    }

private:
    // Keeps the order of the records. It stands under plain private, not private slots, so Qt Test
    // does not run it as a test.
    static std::vector<TamrelAccount> accountsOfRecords(const std::vector<AccountRecord>& records) {
        std::vector<TamrelAccount> result;
        for (const auto& record : records) result.push_back(record.account);
        return result;
    }
};

// Supplies main with an application object, which the widgets need. The include after it brings in
// the meta-object code for the class, needed because Q_OBJECT is used in a source file and not in
// a header.
QTEST_MAIN(AccountsSheetTests)
#include "AccountsSheetTests.moc"
