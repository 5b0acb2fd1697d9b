/*
 * Checks the status bar of a workspace window twice over: first the presenter functions that work
 * out its items, texts and tones from a store, then the real widget inside an open window. The
 * presenter half is mostly tables of rows, where a row names a workspace state and a small setup
 * that alters the store before the result is compared. The widget half changes the store or clicks
 * a button and expects the bar to follow without being told to refresh. Asynchronous loads are
 * held at a gate so that the state in between can be observed. Tests that need a store build their
 * own fixture, so no store state passes from one row or test to the next.
 */
#include "WindowFixture.h"
#include "WorkspaceStates.h"

#include "Widgets/ElidedLabel.h"
#include "Window/StatusBar.h"
#include "Window/StatusBarPresenter.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

// Test columns carry their values through Qt's meta-type system, so the types used with addColumn
// and QFETCH must be registered. The macro has to stand at global scope, hence its place before
// the unnamed namespace and the fully qualified names.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(tamrel::app::ui::Tone)
Q_DECLARE_METATYPE(tamrel::app::WorkspaceMode)

namespace {

namespace id = statusbar::id;

// The row runner calls the setup without checking it, so rows that take the state as it comes pass
// a callable that does nothing.
const StoreSetup unchanged = [](WorkspaceStore&) {};

// Grant ends are reckoned from the store's own clock and not from the system time, so that "60
// seconds left" and "ended a second ago" stay true however long the test takes.
Instant storeNow(const WorkspaceStore& store) { return store.services().clock(); }

// The open workspace of a connected store, as staged changes record it.
WorkspaceContext openContext(const WorkspaceStore& store) { return *store.currentWorkspaceContext(); }

// Builds the full resource name from a short path: "items/a" becomes
// "projects/test-project/databases/(default)/documents/items/a". The project and database are the
// ones the connected store has open; the other members stay empty.
FirestoreDocument document(const std::string& path) {
    return FirestoreDocument{"projects/test-project/databases/(default)/documents/" + path, {}, {}, {}};
}

// The cast gives null when the window's view is not a StatusBar. barShowsItsItemsInEveryState
// checks for that explicitly; the other tests use the pointer directly.
StatusBar* statusBarOf(WorkspaceWindow& window) { return qobject_cast<StatusBar*>(window.statusBarView()); }

}  // namespace

// Qt Test finds the private slots through the meta-object. A slot whose name ends in _data runs
// first and fills the table, then the slot without the suffix runs once per row. Column names and
// types must match the QFETCH lines exactly, or the fetch aborts the test.
class StatusBarTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once before the first test, so the window preparation is in place
    // for the presenter and the widget tests alike.
    void initTestCase() { prepareWindowTests(); }

    // --- Presenter -----------------------------------------------------------------

    void modeLabelPerMode_data() {
        QTest::addColumn<WorkspaceMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<ui::Tone>("tone");
        // The presenter knows three modes. A store that is still connecting has no row here
        // because it reports the connected mode, as the widget table below shows.
        QTest::newRow("disconnected") << WorkspaceMode::disconnected << "Not connected"
                                      << "bolt.slash.fill" << ui::Tone::Secondary;
        QTest::newRow("demo") << WorkspaceMode::demo << "Demo workspace"
                              << "sparkles" << ui::Tone::Orange;
        QTest::newRow("connected") << WorkspaceMode::connected << "Connected to Firebase"
                                   << "checkmark.circle.fill" << ui::Tone::Green;
    }

    void modeLabelPerMode() {
        QFETCH(WorkspaceMode, mode);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(ui::Tone, tone);
        // The extra parentheses keep the commas of the braced value from being read as further
        // macro arguments.
        QCOMPARE(statusbar::modeLabel(mode), (statusbar::ModeLabel{title, symbol, tone}));
    }

    // Expected lists are written in the order of the bar, because the comparison of two string
    // lists also compares positions. Review comes before the pending context, and Enable Writes
    // stands last.
    void itemsFollowTheWorkspace_data() {
        QTest::addColumn<WorkspaceState>("state");
        QTest::addColumn<StoreSetup>("setup");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<std::optional<QString>>("count");

        using enum WorkspaceState;
        // These two items appear in each row; the others are appended to this base as the state
        // calls for them.
        const QStringList always{id::workspaceMode, id::sentence};
        const QStringList counted = always + QStringList{id::documentCount};
        const std::optional<QString> none;
        // The value streamed into a row must have exactly the column's type, so a plain literal
        // has to be wrapped in the optional first.
        const auto count = [](const char* text) { return std::optional<QString>(text); };

        // Without a workspace there is no count at all, which is different from the "0 documents"
        // of an open but empty one.
        QTest::newRow("disconnected at start") << disconnected << unchanged << always << none;
        // Enable Writes follows the protection policy and not the connection: a locked production
        // policy brings the button up even while disconnected.
        QTest::newRow("disconnected under a production policy")
            << disconnected << StoreSetup([](WorkspaceStore& s) { s.setProtection(lockedProduction()); })
            << (always + QStringList{id::enableWrites}) << none;
        QTest::newRow("demo") << demo << unchanged << counted << count("5 documents");
        // Pins the wording for a count of one: the plural stays, giving "1 documents".
        QTest::newRow("demo with one document, no singular")
            << demo << StoreSetup([](WorkspaceStore& s) { s.setDocuments({document("users/a")}); }) << counted
            << count("1 documents");
        QTest::newRow("demo with nothing loaded")
            << demo << StoreSetup([](WorkspaceStore& s) { s.setDocuments({}); }) << counted << count("0 documents");
        QTest::newRow("demo under a production policy")
            << demo << StoreSetup([](WorkspaceStore& s) { s.setProtection(lockedProduction()); })
            << (counted + QStringList{id::enableWrites}) << count("5 documents");
        QTest::newRow("connecting") << connecting << unchanged << (counted + QStringList{id::enableWrites})
                                    << count("0 documents");
        // A connected store starts out with writes locked, so Enable Writes is expected with no
        // setup. Rows below that expect it to be absent must change the protection themselves.
        QTest::newRow("connected, writes locked")
            << connected << unchanged << (counted + QStringList{id::enableWrites}) << count("0 documents");
        // The grant ends 60 seconds after the store's present time, so writing is already allowed
        // and there is nothing to enable.
        QTest::newRow("connected with a live grant") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setProtection(productionGrantedUntil(storeNow(s) + std::chrono::seconds(60)));
        }) << counted << count("0 documents");
        // The same policy with its end one second in the past counts as locked again, so the
        // comparison with the time decides and not the mere presence of a grant.
        QTest::newRow("connected with a grant that has ended") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setProtection(productionGrantedUntil(storeNow(s) - std::chrono::seconds(1)));
        }) << (counted + QStringList{id::enableWrites}) << count("0 documents");
        QTest::newRow("connected under staging") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setProtection(EnvironmentProtectionPolicy(EnvironmentKind::staging()));
        }) << counted << count("0 documents");
        // The default policy takes Enable Writes out of the picture, which leaves Load More as the
        // one item added by the page token.
        QTest::newRow("next page") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setProtection(EnvironmentProtectionPolicy());
            s.setDocuments({document("items/a"), document("items/b")});
            s.setNextPageToken("page-2");
        }) << (counted + QStringList{id::loadMore})
                                   << count("2 documents");
        // Staged changes alone are enough for the review button. The pending context needs a
        // recorded workspace as well, and this row sets none.
        QTest::newRow("changes without a context")
            << demo << StoreSetup([](WorkspaceStore& s) { s.setStagedChanges({stagedCreate("users/x")}); })
            << (counted + QStringList{id::review}) << count("5 documents");
        QTest::newRow("changes of the open project") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setStagedChanges({stagedCreate("items/x")});
            s.setStagedChangeContext(openContext(s));
        }) << (counted + QStringList{id::review, id::pendingContext, id::enableWrites})
                                                     << count("0 documents");
        // The reverse case: a recorded context with nothing staged adds neither the review button
        // nor the pending context.
        QTest::newRow("a context without changes")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setStagedChangeContext(openContext(s)); })
            << (counted + QStringList{id::enableWrites}) << count("0 documents");
    }

    void itemsFollowTheWorkspace() {
        QFETCH(WorkspaceState, state);
        QFETCH(StoreSetup, setup);
        QFETCH(QStringList, shown);
        QFETCH(std::optional<QString>, count);

        StoreFixture fixture;
        auto store = storeIn(fixture, state);
        // The setup runs after the store has reached its state, so what it sets replaces the
        // values that came with that state.
        setup(*store);
        // The time is passed in as an argument, which lets the grant rows be judged at the
        // fixture's time.
        QCOMPARE(statusbar::shownItems(*store, fixture.now()), shown);
        QCOMPARE(statusbar::documentCount(*store), count);
    }

    // Runs through the four combinations of token and load. The token alone decides whether the
    // button is shown; a running load only disables it. That keeps the button in place while the
    // next page is on its way.
    void loadMoreFollowsTokenAndLoad_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no next page") << false << false << false << false;
        QTest::newRow("next page") << true << false << true << true;
        QTest::newRow("next page while loading") << true << true << true << false;
        // While the last page loads there is no further token, so the button stays hidden although
        // a load is running.
        QTest::newRow("loading the last page") << false << true << false << false;
    }

    void loadMoreFollowsTokenAndLoad() {
        QFETCH(bool, token);
        QFETCH(bool, loading);
        QFETCH(bool, shown);
        QFETCH(bool, enabled);
        StoreFixture fixture;
        auto store = storeIn(fixture, WorkspaceState::connected);
        if (token) store->setNextPageToken("next");
        store->setIsLoadingDocuments(loading);
        QCOMPARE(statusbar::loadMore(*store), (statusbar::LoadMore{shown, enabled}));
    }

    // The text names the project and database recorded with the changes, while the tone tells
    // whether that record matches the open workspace. Each row after the first copies the open
    // context and alters one field, so a single difference is enough for orange.
    void pendingContextNamesTheWorkspace_data() {
        QTest::addColumn<StoreSetup>("bind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ui::Tone>("tone");

        QTest::newRow("open project") << StoreSetup([](WorkspaceStore& s) { s.setStagedChangeContext(openContext(s)); })
                                      << "Pending: test-project / (default)" << ui::Tone::Secondary;
        QTest::newRow("another project") << StoreSetup([](WorkspaceStore& s) {
            auto context = openContext(s);
            context.projectID = "billing";
            s.setStagedChangeContext(context);
        }) << "Pending: billing / (default)"
                                         << ui::Tone::Orange;
        QTest::newRow("another database") << StoreSetup([](WorkspaceStore& s) {
            auto context = openContext(s);
            context.databaseID = "archive";
            s.setStagedChangeContext(context);
        }) << "Pending: test-project / archive"
                                          << ui::Tone::Orange;
        // The text shows no account, so it reads the same as for the open project. The tone is the
        // sole sign that the changes belong elsewhere.
        QTest::newRow("another account") << StoreSetup([](WorkspaceStore& s) {
            auto context = openContext(s);
            context.accountID = Uuid::random();
            s.setStagedChangeContext(context);
        }) << "Pending: test-project / (default)"
                                         << ui::Tone::Orange;
    }

    void pendingContextNamesTheWorkspace() {
        QFETCH(StoreSetup, bind);
        QFETCH(QString, text);
        QFETCH(ui::Tone, tone);
        StoreFixture fixture;
        auto store = storeIn(fixture, WorkspaceState::connected);
        // A change is staged too, because a context without changes puts nothing in the bar. It
        // also gives the review title its count of 1, whichever workspace the change was bound to.
        store->setStagedChanges({stagedCreate("items/x")});
        bind(*store);
        QCOMPARE(statusbar::pendingContext(*store), (statusbar::PendingContext{text, tone}));
        QCOMPARE(statusbar::reviewButtonTitle(*store), std::optional<QString>("Review 1 Pending"));
    }

    // The prefix stays even for an empty status, trailing space included, so the label keeps an
    // accessible name when there is nothing to say.
    void sentenceAccessibleNameAlwaysSaysStatus() {
        QCOMPARE(statusbar::sentenceAccessibleName(""), QStringLiteral("Status: "));
        QCOMPARE(statusbar::sentenceAccessibleName("Ready"), QStringLiteral("Status: Ready"));
    }

    // A sentence quoting data shows its bidirectional controls as markers, as
    // the table shows the IDs; everything else as it is.
    void sentenceMarksTheBidirectionalControlsItQuotes_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Delete pending for users-1"
                               << "Delete pending for users-1";
        // U+202E reverses the display order of the text after it and U+202C ends that. Each is
        // replaced by its code point between U+27E8 and U+27E9, and the letters around it keep
        // their order.
        QTest::newRow("override") << QString::fromUtf8("Delete pending for abc\u202Eevil\u202C")
                                  << QString::fromUtf8(
                                         "Delete pending for abc\u27E8U+202E\u27E9evil\u27E8U+202C\u27E9");
        QTest::newRow("isolates") << QString::fromUtf8("Update pending for \u2067x\u2069 (1 field)")
                                  << QString::fromUtf8(
                                         "Update pending for \u27E8U+2067\u27E9x\u27E8U+2069\u27E9 (1 field)");
        // A combining accent and a zero-width joiner are invisible on their own too, but they
        // belong to ordinary writing and do not reorder text, so they must come through untouched.
        QTest::newRow("joiner and marks kept") << QString::fromUtf8("Create pending for e\u0301\u200D")
                                               << QString::fromUtf8("Create pending for e\u0301\u200D");
    }

    void sentenceMarksTheBidirectionalControlsItQuotes() {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        // The store holds its status as a UTF-8 std::string, so the row is converted before the
        // call. The accessible name has to carry the same markers as the visible text.
        QCOMPARE(statusbar::sentence(status.toStdString()), shown);
        QCOMPARE(statusbar::sentenceAccessibleName(status.toStdString()), "Status: " + shown);
    }

    // --- Widget ----------------------------------------------------------------------

    void barShowsItsItemsInEveryState_data() {
        QTest::addColumn<WorkspaceState>("state");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("mode");
        // The tone is a string here, unlike in the presenter table, because the widget exposes it
        // as a dynamic property.
        QTest::addColumn<QString>("tone");
        using enum WorkspaceState;
        QTest::newRow("disconnected") << disconnected << QStringList{id::workspaceMode, id::sentence} << "Not connected"
                                      << "secondary";
        QTest::newRow("demo") << demo << QStringList{id::workspaceMode, id::sentence, id::documentCount}
                              << "Demo workspace"
                              << "orange";
        // A connecting store already shows the connected title and tone; the mode label makes no
        // difference between the two states.
        QTest::newRow("connecting") << connecting
                                    << QStringList{id::workspaceMode, id::sentence, id::documentCount, id::enableWrites}
                                    << "Connected to Firebase"
                                    << "green";
        QTest::newRow("connected") << connected
                                   << QStringList{id::workspaceMode, id::sentence, id::documentCount, id::enableWrites}
                                   << "Connected to Firebase"
                                   << "green";
    }

    void barShowsItsItemsInEveryState() {
        QFETCH(WorkspaceState, state);
        QFETCH(QStringList, shown);
        QFETCH(QString, mode);
        QFETCH(QString, tone);

        WindowFixture fixture;
        auto& window = fixture.openWindow(storeIn(fixture.stores(), state));
        auto* bar = statusBarOf(window);
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->shownItems(), shown);
        // Mode and sentence are left out because they belong to each row. The result of findWidget
        // is used directly, so a hidden item must still exist as a widget.
        for (const char* item :
             {id::documentCount, id::loadMore, id::cancelQuery, id::review, id::pendingContext, id::enableWrites}) {
            QCOMPARE(fixture.findWidget(item)->isVisible(), shown.contains(item));
        }
        QCOMPARE(bar->modeTitle()->text(), mode);
        QCOMPARE(bar->modeLabel()->property("tone").toString(), tone);
        // The expected symbol comes from the presenter, which ties the widget to it without
        // repeating the symbol names in the table.
        QCOMPARE(bar->modeIcon()->property("symbol").toString(),
                 statusbar::modeLabel(fixture.store().workspaceMode()).symbol);
        QVERIFY(bar->height() >= statusbar::minimumHeight);
    }

    void sentenceShowsTheStatusAsItStands() {
        WindowFixture fixture;
        auto& window = fixture.openDisconnectedWindow();
        auto* bar = statusBarOf(window);
        QCOMPARE(bar->sentence()->text(), QStringLiteral("Ready"));

        // Holds a tag and an ampersand, which a label could take for markup or a shortcut mark.
        // Text and accessible name must give both back as literal characters.
        const std::string status = "Create pending for <b>x</b> & R&D";
        fixture.store().setQueryStatus(status);
        QCOMPARE(bar->sentence()->text(), QString::fromStdString(status));
        QCOMPARE(bar->sentence()->accessibleName(), "Status: " + QString::fromStdString(status));
        fixture.store().setQueryStatus("");
        QCOMPARE(bar->sentence()->accessibleName(), QStringLiteral("Status: "));
    }

    void stagingADeleteQuotesTheIDWithItsControlsMarked() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto* bar = statusBarOf(window);
        // Drawn raw, the override would turn "fdp.exe" around and the ID would look like
        // "invoiceexe.pdf". This is the case the markers exist for.
        const std::string id = "invoice\u202Efdp.exe";
        auto& store = fixture.store();
        store.setDocuments({document("items/" + id)});
        // Staging works on the selected document, so the document must be in the store and its ID
        // selected before the call.
        store.setSelectedDocumentID(id);
        store.stageDeleteSelectedDocument();
        // The store keeps the ID as it is; the bar shows it marked.
        QCOMPARE(store.queryStatus(), "Delete pending for " + id);
        const QString shown = QString::fromUtf8("Delete pending for invoice\u27E8U+202E\u27E9fdp.exe");
        QCOMPARE(bar->sentence()->text(), shown);
        QCOMPARE(bar->sentence()->accessibleName(), "Status: " + shown);
        // The tooltip repeats the sentence, so it must not let the raw control back in.
        QVERIFY(!bar->sentence()->toolTip().contains(QChar(0x202E)));
    }

    void aLongSentenceStaysOnOneLineCutWithAnEllipsis() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        // The smallest allowed window leaves the sentence the least room, which makes it the
        // strictest case for cutting.
        window.resize(WorkspaceWindow::minimumContentSize);
        auto* bar = statusBarOf(window);
        QTRY_VERIFY(bar->height() >= statusbar::minimumHeight);
        // Measured while the short status is showing, as the reference for the height with long
        // ones.
        const int oneLine = bar->height();
        ui::ElidedLabel* sentence = bar->sentence();
        const QString ellipsis(QChar(0x2026));

        QString words;
        for (int i = 0; i < 40; ++i) words += QStringLiteral("Loading more users/collection-%1 ").arg(i);
        // A long path: one unbroken run of characters, with markup in it.
        const QString path = QStringLiteral("users/<b>") + QString(600, QLatin1Char('x'));
        // The two texts fail in different ways: words with spaces could wrap onto a second line,
        // while a run of 609 characters without a space could push the bar wider.
        for (const QString& status : {words, path}) {
            fixture.store().setQueryStatus(status.toStdString());
            // Lets the pending layout run first. Otherwise the height check could pass at once on
            // the old geometry, before the new text has had its effect.
            QCoreApplication::processEvents();
            QTRY_COMPARE(bar->height(), oneLine);
            // Cut where it stops fitting, never past the items beside it.
            QVERIFY(sentence->shownText().endsWith(ellipsis));
            // The ellipsis is a single character, so chopping one leaves the part taken from the
            // status, which must be its unaltered beginning.
            QVERIFY(status.startsWith(sentence->shownText().chopped(1)));
            QVERIFY(sentence->fontMetrics().horizontalAdvance(sentence->shownText()) <= sentence->contentsRect().width());
            QVERIFY(sentence->geometry().right() < bar->documentCount()->geometry().left());
            // The whole of it in the tooltip (escaped) and for assistive technology.
            QCOMPARE(sentence->text(), status);
            // The tooltip is rich text, so "<b>" in the path has to arrive there as "&lt;b&gt;" to
            // be seen as typed.
            QVERIFY(sentence->toolTip().contains(status.toHtmlEscaped()));
            QCOMPARE(sentence->accessibleName(), "Status: " + status);
        }
        // Checked with the long path still set: the sentence must not raise the bar's minimum
        // width above that of the window.
        QVERIFY(bar->minimumSizeHint().width() <= WorkspaceWindow::minimumContentSize.width());

        // A status that fits again must appear whole, without a leftover ellipsis.
        fixture.store().setQueryStatus("Ready");
        QTRY_COMPARE(sentence->shownText(), QStringLiteral("Ready"));
        QCOMPARE(bar->height(), oneLine);
    }

    void loadMoreLoadsTheNextPage() {
        auto client = reachableFirestore();
        auto gate = std::make_shared<Gate>();
        // Plays a collection of two pages. A request without the "page-2" token gets documents a
        // and b plus that token; the request with it waits at the gate, then gives c and no token,
        // which marks the end.
        client->listDocumentsScript = [gate](const std::string& path, std::int64_t,
                                             const std::optional<std::string>& token, std::stop_token stop) {
            if (token == "page-2") {
                gate->wait(stop);
                return DocumentPage{{document(path + "/c")}, std::nullopt};
            }
            return DocumentPage{{document(path + "/a"), document(path + "/b")}, std::string("page-2")};
        };
        WindowFixture fixture;
        auto store = storeIn(fixture.stores(), WorkspaceState::connected, client);
        store->setSelectedCollection("items");
        store->setDocuments({document("items/a"), document("items/b")});
        store->setNextPageToken("page-2");
        auto& window = fixture.openWindow(store);
        // The document table loads the first page again when shown.
        QCoreApplication::processEvents();
        // The button is disabled during a load, so the reload has to finish before the click. It
        // brings back a, b and the "page-2" token, the same as was set by hand.
        QTRY_VERIFY(!store->isLoadingDocuments());
        auto* loadMore = statusBarOf(window)->loadMoreButton();
        QVERIFY(loadMore->isVisible() && loadMore->isEnabled());
        QCOMPARE(loadMore->text(), QStringLiteral("Load More"));

        QTest::mouseClick(loadMore, Qt::LeftButton);
        // A waiter at the gate shows that the request has reached the client, so the checks below
        // see the load while it is under way.
        QTRY_VERIFY(gate->hasWaiter());
        QVERIFY(loadMore->isVisible());
        QVERIFY(!loadMore->isEnabled());
        QCOMPARE(store->queryStatus(), std::string("Loading more items…"));

        gate->open();
        // The second page carries no token, so the button goes away. Its one document is added to
        // the two already there, hence three.
        QTRY_VERIFY(!loadMore->isVisible());
        QCOMPARE(store->documents().size(), std::size_t(3));
        QCOMPARE(statusBarOf(window)->documentCount()->text(), QStringLiteral("3 documents"));
    }

    void cancelQueryStopsTheRun() {
        auto client = reachableFirestore();
        auto gate = std::make_shared<Gate>();
        // The query cannot finish before the gate opens, which leaves time to see the running
        // state and cancel it. It has a result ready to hand back late.
        client->runQueryScript = [gate](const FirestoreQuery& query, std::stop_token stop) {
            gate->wait(stop);
            return std::vector<FirestoreDocument>{document(query.collectionID + "/late")};
        };
        WindowFixture fixture;
        auto store = storeIn(fixture.stores(), WorkspaceState::connected, client);
        store->setSelectedCollection("items");
        store->setDocuments({document("items/a")});
        auto& window = fixture.openWindow(store);
        auto* bar = statusBarOf(window);
        QVERIFY(!bar->cancelQueryButton()->isVisible());

        store->beginQuery(FirestoreQuery("items", {}, {}, 10));
        QTRY_VERIFY(gate->hasWaiter());
        QVERIFY(bar->cancelQueryButton()->isVisible());
        QCOMPARE(bar->cancelQueryButton()->text(), QStringLiteral("Cancel Query"));
        // Both actions can stand side by side.
        store->setNextPageToken("page-2");
        QVERIFY(bar->loadMoreButton()->isVisible());

        QTest::mouseClick(bar->cancelQueryButton(), Qt::LeftButton);
        // Read straight after the click with no waiting, so cancelling must update the store and
        // the bar at once and not when the client returns.
        QCOMPARE(store->queryStatus(), std::string("Query cancelled"));
        QVERIFY(!store->isQueryRunning());
        QVERIFY(!bar->cancelQueryButton()->isVisible());
        gate->open();
        // Keeps the event loop running after the gate opens, so a late result would have the
        // chance to arrive. The status must still say that the query was cancelled.
        QTest::qWait(50);
        QCOMPARE(store->queryStatus(), std::string("Query cancelled"));
        QCOMPARE(store->documents().size(), std::size_t(1));
    }

    void reviewButtonOpensTheReview() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto* bar = statusBarOf(window);
        auto& store = fixture.store();
        QVERIFY(!bar->reviewButton()->isVisible());
        // Set without a context, so the review button appears on its own and the pending context
        // stays hidden. Two changes give the 2 in the title.
        store.setStagedChanges({stagedCreate("users/x"), stagedCreate("users/y")});
        QVERIFY(bar->reviewButton()->isVisible());
        QVERIFY(!bar->pendingContext()->isVisible());
        QCOMPARE(bar->reviewButton()->text(), QStringLiteral("Review 2 Pending"));
        QTest::mouseClick(bar->reviewButton(), Qt::LeftButton);
        // The click is judged by the store's own flag, so the test does not depend on how the
        // review is drawn.
        QVERIFY(store.isChangeReviewPresented());
    }

    void pendingContextColourFollowsTheOpenWorkspace() {
        WindowFixture fixture;
        auto& window = fixture.openWindow(storeIn(fixture.stores(), WorkspaceState::connected));
        auto* bar = statusBarOf(window);
        auto& store = fixture.store();
        store.setStagedChanges({stagedCreate("items/x")});
        store.setStagedChangeContext(openContext(store));
        QVERIFY(bar->pendingContext()->isVisible());
        QCOMPARE(bar->pendingContext()->text(), QStringLiteral("Pending: test-project / (default)"));
        QCOMPARE(bar->pendingContext()->property("tone").toString(), QStringLiteral("secondary"));

        // The recorded context stays as it is while the open workspace moves away from it and
        // back. The tone must be worked out again on each change: orange on a mismatch, secondary
        // once the database is "(default)" again.
        store.setDatabaseID("archive");
        QCOMPARE(bar->pendingContext()->property("tone").toString(), QStringLiteral("orange"));
        store.setDatabaseID("(default)");
        QCOMPARE(bar->pendingContext()->property("tone").toString(), QStringLiteral("secondary"));
        store.setProjectID("billing");
        QCOMPARE(bar->pendingContext()->property("tone").toString(), QStringLiteral("orange"));
        store.setProjectID("test-project");
        // Project and database match again here, yet the tone turns orange: the protection policy
        // is part of what is compared.
        store.setProtection(EnvironmentProtectionPolicy(EnvironmentKind::staging()));
        QCOMPARE(bar->pendingContext()->property("tone").toString(), QStringLiteral("orange"));

        // Emptying the changes is enough to hide both items, although the test does not reset the
        // recorded context.
        store.setStagedChanges({});
        QVERIFY(!bar->pendingContext()->isVisible());
        QVERIFY(!bar->reviewButton()->isVisible());
    }

    void enableWritesUnlocksWithoutAskingAndComesBack() {
        WindowFixture fixture;
        auto& window = fixture.openWindow(storeIn(fixture.stores(), WorkspaceState::connected));
        auto* button = statusBarOf(window)->enableWritesButton();
        auto& store = fixture.store();
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Enable Writes…"));
        // The visible text ends in an ellipsis, the accessible name does not; the description
        // tells what the button does.
        QCOMPARE(button->accessibleName(), QStringLiteral("Enable Writes"));
        QCOMPARE(button->accessibleDescription(),
                 QStringLiteral("Temporarily unlock guarded Firebase writes after confirmation"));
        QCOMPARE(button->property("tone").toString(), QStringLiteral("red"));

        QTest::mouseClick(button, Qt::LeftButton);
        // One click grants the writes directly. The status, the policy at the fixture's time and
        // the hidden button must all agree right away.
        QCOMPARE(store.queryStatus(), std::string("Production writes enabled for 15 minutes"));
        QVERIFY(store.protection().canWrite(fixture.stores().now()));
        QVERIFY(!button->isVisible());
        // No confirmation of the bar's own.
        QTest::qWait(20);
        QVERIFY(!fixture.presentation());

        // When the grant runs out the button returns by itself.
        const Instant now = fixture.stores().now();
        // The new grant ends 80 milliseconds ahead, so the button is still hidden. The clock is
        // then moved a full second on, well past that end, and no store setter is called
        // afterwards: the bar has to notice the expiry by itself.
        store.setProtection(productionGrantedUntil(now + std::chrono::milliseconds(80)));
        QVERIFY(!button->isVisible());
        fixture.stores().setNow(now + std::chrono::seconds(1));
        QTRY_VERIFY(button->isVisible());
    }
};

// Supplies main with the application object that widgets need and runs the slots. The .moc include
// below it is required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(StatusBarTests)
#include "StatusBarTests.moc"
