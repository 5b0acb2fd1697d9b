// The welcome screen: its two cards as a table, and the screen in the
// workspace window: the cards open the accounts sheet and the demo from
// anywhere inside their outline, the window's title, and a refused demo.

#include "StoreFixture.h"
#include "WindowFixture.h"
#include "Window/DisconnectedWorkspaceView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Looks the widget up by type and object name together, at any depth below root. A missing parent,
// a wrong name or a wrong type ends the whole run through qFatal with the identifier in the
// message, so the result is never null and callers use it unchecked.
template <typename T>
T* in(QWidget* root, const QString& identifier) {
    if (!root) qFatal("no parent for %s", qPrintable(identifier));
    auto* found = root->findChild<T*>(identifier);
    if (!found) qFatal("no widget %s", qPrintable(identifier));
    return found;
}

// A click inside the card's margin, away from its texts and symbol.
void clickMargin(QWidget* card) {
    // Half the margin from the left edge lies outside the card's contents, and half the height
    // keeps the point clear of the rounded corners, where a click does not count.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(WelcomeActionCard::margin / 2, card->height() / 2));
}

// The disconnected window, active, with the focus on its demo card; nothing
// when the window or the card cannot be made active.
WelcomeActionCard* focusedDemoCard(WindowFixture& fixture) {
    // The order matters: a widget reports hasFocus only while its window is active, so the window
    // is activated first, then the focus is set, then polled for. Callers must check the result
    // for null before sending keys.
    fixture.openDisconnectedWindow();
    if (!fixture.activate(fixture.window())) return nullptr;
    auto* card = fixture.find<WelcomeActionCard>("start-demo");
    card->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([card] { return card->hasFocus(); }) ? card : nullptr;
}

// Builds a pending deletion whose earlier state is a document at the same path with no fields. A
// single such change in the store is enough for the demo to be refused.
StagedChange stagedDelete(const std::string& path) {
    StagedChange change;
    change.id = Uuid::random();
    change.operation = ChangeOperation::delete_;
    change.path = path;
    change.before = FirestoreDocument{path, {}, std::nullopt, std::nullopt};
    return change;
}

}  // namespace

// Each test builds its own WindowFixture, so staged changes, the workspace mode and open sheets do
// not carry over from one test to the next. Qt Test runs the private slots as tests and feeds a
// slot the rows of the one that has the same name plus _data.
class WelcomeTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the preparation is done before any fixture
    // opens a window.
    void initTestCase() { prepareWindowTests(); }

    // Holds the built screen against the table in welcome::cards(). Every card is looked up by the
    // identifier in its row, so a row without a matching widget stops the run, and a text that
    // differs from its row fails the comparison.
    void cardsReadAsOneButtonEachOfTheSameWidth() {
        WindowFixture fixture;
        fixture.openDisconnectedWindow();
        auto* screen = fixture.find<DisconnectedWorkspaceView>("welcome-screen");
        QVERIFY(screen && screen->isVisible());
        QCOMPARE(fixture.window().windowTitle(), QString("Welcome to Tamrel"));
        QCOMPARE(in<QLabel>(screen, "disconnected-workspace")->text(), QString("Connect Tamrel to Firebase"));
        QCOMPARE(in<QLabel>(screen, "demo-local-disclosure-text")->text(),
                 QString("The demo stays on this computer and never reads or writes a Firebase project."));
        QVERIFY(in<QLabel>(screen, "demo-local-disclosure-text")->wordWrap());
        QVERIFY(in<QWidget>(screen, "demo-local-disclosure")->width() <= 460);

        const auto& cards = welcome::cards();
        QCOMPARE(cards.size(), std::size_t(2));
        QCOMPARE(QString(cards[0].identifier), QString("connect-firebase-primary"));
        QCOMPARE(QString(cards[1].identifier), QString("start-demo"));
        QCOMPARE(QString(cards[1].detail), QString("10 local documents \u00b7 no account needed"));
        for (const auto& card : cards) {
            auto* button = in<WelcomeActionCard>(screen, card.identifier);
            // The same number is expected for both cards although their texts differ in length, so
            // the width must not follow the contents.
            QCOMPARE(button->width(), 242);
            QCOMPARE(button->accessibleName(), QString(card.accessibleLabel));
            QCOMPARE(button->accessibleDescription(), QString(card.accessibleHint));
            QCOMPARE(in<QLabel>(button, "welcome-card-title")->text(), QString(card.title));
            QCOMPARE(in<QLabel>(button, "welcome-card-detail")->text(), QString(card.detail));
            QCOMPARE(in<QLabel>(button, "welcome-card-symbol")->property("symbol").toString(), QString(card.symbol));
            // The texts take no clicks of their own.
            QVERIFY(in<QLabel>(button, "welcome-card-title")->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        // The width holds at any window width.
        fixture.window().resize(1600, 900);
        // Polled, because the layout may settle only once the resize events have been handled. A
        // card that stretched with the 1600 pixel window would fail here.
        QTRY_COMPARE(in<WelcomeActionCard>(screen, "start-demo")->width(), 242);
    }

    void connectCardOpensTheAccountsSheetEachTime() {
        WindowFixture fixture;
        fixture.openDisconnectedWindow();
        auto* card = fixture.find<WelcomeActionCard>("connect-firebase-primary");
        QVERIFY(card);
        clickMargin(card);
        // The store's flag is read straight after the click, without waiting, so the card must set
        // it while handling the click. The sheet itself may appear later and is waited for.
        QVERIFY(fixture.store().isAccountManagerPresented());
        QDialog* sheet = fixture.waitForPresentation("account-manager");
        QVERIFY(sheet);
        // Closing by the sheet's own button also has to reset the state behind it, or the second
        // click below could not open it again.
        QTest::mouseClick(in<QPushButton>(sheet, "account-manager-done"), Qt::LeftButton);
        QVERIFY(fixture.waitForNoPresentation());
        // The screen is unchanged, and the card opens the sheet again.
        QCOMPARE(fixture.find<WelcomeActionCard>("connect-firebase-primary"), card);
        // The comparison before this one is of pointers: the card must be the same widget as
        // before, not a rebuilt one with the same name.
        QCOMPARE(fixture.window().windowTitle(), QString("Welcome to Tamrel"));
        clickMargin(card);
        QVERIFY(fixture.waitForPresentation("account-manager"));
        // A corner outside the rounded outline is not the card.
        fixture.store().setIsAccountManagerPresented(false);
        // The sheet must be gone and the flag false before the last click, otherwise the final
        // check could not tell a new opening from the old one.
        QVERIFY(fixture.waitForNoPresentation());
        // The point (1, 1) is inside the card's rectangle, so only the rounded outline can rule it
        // out.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(!fixture.store().isAccountManagerPresented());
    }

    void demoCardOpensTheDemoAndTheWindowTitleReturns() {
        WindowFixture fixture;
        fixture.openDisconnectedWindow();
        clickMargin(fixture.find<WelcomeActionCard>("start-demo"));
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::demo);
        // The mode changes during the click, but the screen may go later. Both a removed and a
        // hidden screen pass, so the test does not depend on which of the two happens.
        QTRY_VERIFY(!fixture.find("welcome-screen") || !fixture.find("welcome-screen")->isVisible());
        // The document table names the open collection.
        QCOMPARE(fixture.window().windowTitle(), QString("users"));
        // Leaving the demo brings the screen, and its title, back.
        fixture.store().leaveDemo();
        QTRY_VERIFY(fixture.find("welcome-screen") && fixture.find("welcome-screen")->isVisible());
        QCOMPARE(fixture.window().windowTitle(), QString("Welcome to Tamrel"));
    }

    void aRefusedDemoLeavesTheScreenInPlace() {
        WindowFixture fixture;
        fixture.openDisconnectedWindow();
        // Must be in place before the click, since the pending change is what makes the store
        // refuse.
        fixture.store().setStagedChanges({stagedDelete("users/ada")});
        auto* screen = fixture.find("welcome-screen");
        clickMargin(fixture.find<WelcomeActionCard>("start-demo"));
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::disconnected);
        QCOMPARE(fixture.store().queryStatus(), std::string("Review or discard pending changes before opening the local demo"));
        QVERIFY(fixture.store().isChangeReviewPresented());
        // Gives a late change of screen time to happen. Without the pause, the checks below could
        // pass just before the screen was replaced.
        QTest::qWait(20);
        QCOMPARE(fixture.find("welcome-screen"), screen);
        QVERIFY(screen->isVisible());
    }

    // Keys and modifiers travel as plain ints and are cast back in the test. Keypad Enter carries
    // KeypadModifier in Qt, so a card that accepts only an empty modifier set would fail that row,
    // while Shift must still be refused, as returnWithAModifierPressesNoCard checks.
    void aFocusedCardAnswersSpaceReturnAndEnter_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void aFocusedCardAnswersSpaceReturnAndEnter() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowFixture fixture;
        auto* card = focusedDemoCard(fixture);
        QVERIFY(card);
        QTest::keyClick(card, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::demo);
    }

    // The welcome screen gives way with the keyboard on a card: the keyboard
    // goes to the document table (the collections while the table is
    // empty), never to the toolbar's first button, and the next Space
    // presses nothing.
    void theKeyboardGoesToTheWorkspaceAsTheScreenGoes_data() {
        // Each row names the way the screen is left and the object name of the widget that must
        // then hold the focus.
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("keyboardOn");
        QTest::newRow("demo card clicked") << "click" << "document-table";
        QTest::newRow("demo card, Tab then Return") << "return" << "document-table";
        QTest::newRow("demo card, Space") << "space" << "document-table";
        QTest::newRow("an account opens an empty collection") << "account" << "collection-list";
    }

    void theKeyboardGoesToTheWorkspaceAsTheScreenGoes() {
        QFETCH(QString, way);
        QFETCH(QString, keyboardOn);
        WindowFixture fixture;
        auto client = reachableFirestore();
        // Every listing answers with an empty page, so the account's collection has no documents
        // and the focus is expected on the collection list instead of the table.
        client->listDocumentsScript = [](const std::string&, std::int64_t, const std::optional<std::string>&,
                                         std::stop_token) { return DocumentPage{}; };
        // The store is made here rather than by openDisconnectedWindow so that it runs over the
        // scripted client. The later checks read this same store.
        auto store = WorkspaceStore::disconnected(fixture.stores().servicesOver(client));
        fixture.openWindow(store);
        QVERIFY(fixture.activate(fixture.window()));
        auto* card = fixture.find<WelcomeActionCard>("start-demo");
        if (way == "click") {
            QTest::mouseClick(card, Qt::LeftButton);
        } else {
            card->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(card->hasFocus());
            if (way == "return") QTest::keyClick(card, Qt::Key_Return);
            if (way == "space") QTest::keyClick(card, Qt::Key_Space);
            // No key is pressed on this path: the card merely holds the focus while the account
            // takes over the window. The record is put into the store's records and its account
            // list before it is activated.
            if (way == "account") {
                const AccountRecord record = fixture.stores().connectedAccount();
                StoreTestAccess::accountRecords(*store) = {record};
                store->setAccounts({record.account});
                app::testing::await(StoreTestAccess::activate(*store, record));
            }
        }
        QVERIFY(fixture.window().currentLayout().showsWelcome == false);
        // Having no focus at all for a moment is allowed, and waiting for a widget also keeps the
        // next line from reading through a null pointer.
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(QApplication::focusWidget()->objectName(), keyboardOn);

        // Space goes to whatever holds the focus. Had it landed on a button, this would press it,
        // and the pause gives a resulting sheet time to show before the checks.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::qWait(50);
        QVERIFY(!store->isAccountManagerPresented());
        QVERIFY(fixture.presentation() == nullptr);
        QCOMPARE(QApplication::focusWidget()->objectName(), keyboardOn);
    }

    void returnWithAModifierPressesNoCard() {
        WindowFixture fixture;
        auto* card = focusedDemoCard(fixture);
        QVERIFY(card);
        // Differs from the accepted Return only by Shift, so the unchanged mode can be put down to
        // the modifier.
        QTest::keyClick(card, Qt::Key_Return, Qt::ShiftModifier);
        QTest::qWait(20);
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::disconnected);
    }
};

// Creates a QApplication, which widgets need. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(WelcomeTests)
#include "WelcomeTests.moc"
