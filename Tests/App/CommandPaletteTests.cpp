/*
 * Checks which commands the palette offers for a given store, how typed text narrows them, what
 * running one changes, and how the sheet behaves in a window. The presenter slots build a
 * WorkspaceStore from a StoreFixture and call the palette functions directly. The widget slots
 * open a window through WindowFixture, raise the store's palette flag, send key and mouse events
 * to the sheet and read the outcome back from the store. Table rows carry StoreSetup functions,
 * which serve both to prepare a store before the action and to check it afterwards.
 */
#include "WindowFixture.h"
#include "WorkspaceStates.h"

#include "Sheets/CommandPalette.h"
#include "Sheets/CommandPalettePresenter.h"
#include "Widgets/PlainTextEntry.h"

#include <QListWidget>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// The test slots call the setup of a row unconditionally, so a row with nothing to prepare still
// needs something callable.
const StoreSetup unchanged = [](WorkspaceStore&) {};

// Lists are compared element by element, so this fixes the order of the commands as well as their
// wording.
const QStringList allTitles{"Manage accounts", "Run query",       "Toggle inspector",        "Developer tools",
                            "Open history",    "Create document", "Enable production writes"};

// Setups and checks receive only the store, so they take the time from its own clock service. A
// grant built from it can then end exactly at, or a set time after, the store's present.
Instant storeNow(const WorkspaceStore& store) { return store.services().clock(); }

// The kind decides the summary text; the remaining texts are fixed, because the one row that uses
// this looks only at the resulting command titles.
ProjectConnectionIssue issue(ProjectIssueKind kind) {
    return ProjectConnectionIssue{kind, "test-project", "test-project", std::string(summary(kind)), "detail"};
}

// A connected store with every command available: a collection open and
// production writes locked.
std::shared_ptr<WorkspaceStore> storeWithEveryCommand(const StoreFixture& fixture) {
    auto store = storeIn(fixture, WorkspaceState::connected);
    // The connected state starts with no collection selected, and without one "Run query" is not
    // offered.
    store->setSelectedCollection("items");
    return store;
}

// Reads every item, hidden or not, so a comparison passes only if filtered-out commands have left
// the list rather than merely been hidden.
QStringList listedTitles(const QListWidget* list) {
    QStringList titles;
    for (int row = 0; row < list->count(); ++row) titles << list->item(row)->text();
    return titles;
}

// Opens the palette the way the program does, through the store's flag, and waits for the sheet to
// appear. The cast gives null when no sheet came up or it has another type, so callers verify the
// pointer before using it.
CommandPalette* openPalette(WindowFixture& fixture) {
    fixture.store().setIsCommandPalettePresented(true);
    return qobject_cast<CommandPalette*>(fixture.waitForPresentation(palette::identifier));
}

// Sends a real mouse click to the first row with this title. An item view takes mouse input on its
// viewport, and visualItemRect() answers in viewport coordinates, so both have to refer to the
// viewport.
void clickRow(CommandPalette* sheet, const QString& title) {
    QListWidget* list = sheet->list();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->text() != title) continue;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        // Leaves at once, because the click may close the sheet or rebuild the list, after which
        // neither the list nor the item should be touched.
        return;
    }
    // QFAIL records the failure and returns from this helper only; the calling slot goes on to its
    // own next check.
    QFAIL(qPrintable("no row " + title));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with a _data partner once for each row of
// that table. Every run builds its own fixture, so no store state passes from one to the next.
class CommandPaletteTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareWindowTests(); }

    // --- Presenter -----------------------------------------------------------------

    void commandsPerState_data() {
        // Each row gives a starting state, a change made on top of it and the exact titles
        // expected. "Manage accounts" is in every row; the other commands come and go with the
        // connection, the open collection and the write lock.
        QTest::addColumn<WorkspaceState>("state");
        QTest::addColumn<StoreSetup>("setup");
        QTest::addColumn<QStringList>("titles");

        using enum WorkspaceState;
        // These four appear and vanish together in the rows below, unlike "Run query", which also
        // needs an open collection.
        const QStringList workspace{"Toggle inspector", "Developer tools", "Open history", "Create document"};
        const QString manage = "Manage accounts";
        const QString enable = "Enable production writes";
        const StoreSetup withCollection = [](WorkspaceStore& s) { s.setSelectedCollection("items"); };

        QTest::newRow("disconnected") << disconnected << unchanged << QStringList{manage};
        // A locked production policy alone does not bring up "Enable production writes"; without a
        // connection it stays out.
        QTest::newRow("disconnected under a production policy")
            << disconnected << StoreSetup([](WorkspaceStore& s) { s.setProtection(lockedProduction()); })
            << QStringList{manage};
        // Expecting "Run query" with an untouched store relies on the demo state starting with a
        // collection selected, which is why a later row has to clear it.
        QTest::newRow("demo with a collection") << demo << unchanged << (QStringList{manage, "Run query"} + workspace);
        QTest::newRow("demo never offers production writes")
            << demo << StoreSetup([](WorkspaceStore& s) { s.setProtection(lockedProduction()); })
            << (QStringList{manage, "Run query"} + workspace);
        QTest::newRow("demo without a collection")
            << demo << StoreSetup([](WorkspaceStore& s) { s.setSelectedCollection(std::nullopt); })
            << (QStringList{manage} + workspace);
        QTest::newRow("connected without a collection, locked")
            << connected << unchanged << (QStringList{manage} + workspace + QStringList{enable});
        QTest::newRow("connected with a collection, locked") << connected << withCollection << allTitles;
        // Once writes are granted there is nothing left to unlock, so the enabling command drops
        // out while the rest stay.
        QTest::newRow("connected with a live grant") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setSelectedCollection("items");
            s.enableProductionWrites();
        }) << (QStringList{manage, "Run query"} + workspace);
        QTest::newRow("connected under development")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setProtection(EnvironmentProtectionPolicy()); })
            << (QStringList{manage} + workspace);
        // While connecting, the open collection does not help: "Run query" and the workspace
        // commands are missing, yet the lock can still be lifted.
        QTest::newRow("connecting, locked") << connecting << withCollection << QStringList{manage, enable};
        // The status text has to match as a whole. One extra full stop gives the same short list
        // as a workspace that is still connecting.
        QTest::newRow("status not exactly Connected")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setConnectionStatus("Connected."); })
            << QStringList{manage, enable};
        // Two causes act together: the issue takes away the workspace commands, and the grant,
        // ending five seconds ahead of the store's clock, takes away the enabling command.
        QTest::newRow("project issue with a live grant") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setProjectConnectionIssue(issue(ProjectIssueKind::apiDisabled));
            s.setProtection(productionGrantedUntil(storeNow(s) + std::chrono::seconds(5)));
        }) << QStringList{manage};
        // The end of a grant is exclusive. One that ends at this very instant already counts as
        // over, so the enabling command is offered again.
        QTest::newRow("grant that has ended")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setProtection(productionGrantedUntil(storeNow(s))); })
            << (QStringList{manage} + workspace + QStringList{enable});
    }

    void commandsPerState() {
        QFETCH(WorkspaceState, state);
        QFETCH(StoreSetup, setup);
        QFETCH(QStringList, titles);
        StoreFixture fixture;
        auto store = storeIn(fixture, state);
        setup(*store);
        // The instant is passed in by the caller, so whether a grant has ended is judged by the
        // fixture's clock and not by the time of the test run.
        QCOMPARE(palette::titles(palette::availableCommands(*store, fixture.now())), titles);
    }

    void commandsCarryTheirSymbols() {
        StoreFixture fixture;
        auto store = storeWithEveryCommand(fixture);
        QStringList symbols;
        for (const auto& command : palette::availableCommands(*store, fixture.now())) symbols << command.symbol;
        // Symbols pair with allTitles by position: the second, "play.fill", belongs to "Run
        // query".
        QCOMPARE(symbols, (QStringList{"person.2", "play.fill", "sidebar.right", "wand.and.stars",
                                       "clock.arrow.circlepath", "plus", "exclamationmark.shield"}));
    }

    void filterMatchesTitlesAsTyped_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        // The query matches as a case-insensitive substring of the title, with its spaces kept. "
        // run" finds nothing because no title has a space before "run", while trimming would have
        // found "Run query". A single space finds all seven because each title contains one.
        QTest::newRow("empty") << "" << allTitles;
        QTest::newRow("capitals") << "HISTORY" << QStringList{"Open history"};
        QTest::newRow("part of a word") << "doc" << QStringList{"Create document"};
        // "tor" sits inside "inspector" and "history", so a match need not begin a word.
        QTest::newRow("inside words") << "tor" << QStringList{"Toggle inspector", "Open history"};
        QTest::newRow("shared letters") << "ion" << QStringList{"Enable production writes"};
        QTest::newRow("no match") << "xyz" << QStringList{};
        QTest::newRow("a single space") << " " << allTitles;
        QTest::newRow("leading space is kept") << " run" << QStringList{};
        QTest::newRow("trailing space is kept") << "query " << QStringList{};
        QTest::newRow("across words") << "e p" << QStringList{"Enable production writes"};
        // "wand" occurs in the symbol of "Developer tools" but in no title.
        QTest::newRow("symbols are not searched") << "wand" << QStringList{};
    }

    void filterMatchesTitlesAsTyped() {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        StoreFixture fixture;
        auto store = storeWithEveryCommand(fixture);
        QCOMPARE(palette::titles(palette::filtered(palette::availableCommands(*store, fixture.now()), query)), titles);
    }

    void commandsActOnTheStore_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<StoreSetup>("setup");
        QTest::addColumn<StoreSetup>("check");

        QTest::newRow("accounts") << "Manage accounts" << unchanged
                                  << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isAccountManagerPresented()); });
        // Running the command with the flag already up must leave it up, which tells setting it
        // apart from toggling it.
        QTest::newRow("accounts already presented")
            << "Manage accounts" << StoreSetup([](WorkspaceStore& s) { s.setIsAccountManagerPresented(true); })
            << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isAccountManagerPresented()); });
        QTest::newRow("query builder, nothing run") << "Run query" << unchanged << StoreSetup([](WorkspaceStore& s) {
            QVERIFY(s.isQueryBuilderPresented());
            QVERIFY(!s.isQueryRunning());
        });
        // The inspector is hidden first, so that the toggle has a known starting point and must
        // end with it shown.
        QTest::newRow("inspector") << "Toggle inspector"
                                   << StoreSetup([](WorkspaceStore& s) { s.setIsInspectorPresented(false); })
                                   << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isInspectorPresented()); });
        // Starting from another tab shows that the command itself selects the schema tab.
        QTest::newRow("developer tools on the schema tab") << "Developer tools" << StoreSetup([](WorkspaceStore& s) {
            s.setDeveloperToolTab(DeveloperToolTab::utilities);
        }) << StoreSetup([](WorkspaceStore& s) {
            QVERIFY(s.isDeveloperToolsPresented());
            QCOMPARE(s.developerToolTab(), DeveloperToolTab::schema);
        });
        // An earlier message is planted so that the check can see it cleared when the history
        // opens.
        QTest::newRow("history") << "Open history"
                                 << StoreSetup([](WorkspaceStore& s) { s.setHistoryActionMessage("earlier"); })
                                 << StoreSetup([](WorkspaceStore& s) {
                                        QVERIFY(s.isHistoryPresented());
                                        QVERIFY(!s.historyActionMessage());
                                    });
        // The store is still locked for production, so the command raises the unlock prompt in
        // place of the document form.
        QTest::newRow("create document while locked")
            << "Create document" << unchanged << StoreSetup([](WorkspaceStore& s) {
                   QVERIFY(s.isCreateWriteUnlockPresented());
                   QVERIFY(!s.isCreateDocumentPresented());
               });
        QTest::newRow("production writes")
            << "Enable production writes" << unchanged << StoreSetup([](WorkspaceStore& s) {
                   QVERIFY(s.protection().canWrite(storeNow(s)));
                   QCOMPARE(s.queryStatus(), std::string("Production writes enabled for 15 minutes"));
               });
    }

    void commandsActOnTheStore() {
        QFETCH(QString, title);
        QFETCH(StoreSetup, setup);
        QFETCH(StoreSetup, check);
        StoreFixture fixture;
        auto store = storeWithEveryCommand(fixture);
        setup(*store);
        // The setup has already run, so the list reflects it. The command is looked up by title
        // but run by its id; if the title is not offered, nothing runs and the check sees the
        // store as the setup left it.
        for (const auto& command : palette::availableCommands(*store, fixture.now())) {
            if (command.title == title) palette::run(command.id, *store);
        }
        // A failing QVERIFY inside the check returns from that lambda only, so steps added after
        // this call would still run.
        check(*store);
    }

    // --- Widget ----------------------------------------------------------------------

    void paletteOpensEmptyWithTheCommandsOfTheState() {
        WindowFixture fixture;
        fixture.openWindow(storeWithEveryCommand(fixture.stores()));
        auto* sheet = openPalette(fixture);
        QVERIFY(sheet);
        QCOMPARE(sheet->size(), QSize(palette::width, palette::height));
        auto* search = fixture.find<ui::PlainLineEdit>(palette::searchIdentifier);
        QVERIFY(search && search->isVisible());
        QVERIFY(search->text().isEmpty());
        QCOMPARE(search->placeholderText(), QStringLiteral("Type a command"));
        QCOMPARE(listedTitles(sheet->list()), allTitles);
        QStringList symbols;
        // Only the first and last symbols are compared here, enough to show that the role is
        // filled in list order; commandsCarryTheirSymbols covers the full sequence.
        for (int row = 0; row < sheet->list()->count(); ++row) {
            symbols << sheet->list()->item(row)->data(CommandPalette::SymbolRole).toString();
        }
        QCOMPARE(symbols.first(), QStringLiteral("person.2"));
        QCOMPARE(symbols.last(), QStringLiteral("exclamationmark.shield"));
    }

    void typingFiltersWithSpacesKept() {
        WindowFixture fixture;
        fixture.openWindow(storeWithEveryCommand(fixture.stores()));
        auto* sheet = openPalette(fixture);
        QVERIFY(sheet);
        auto* search = sheet->searchField();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral(" run"));
        QCOMPARE(search->text(), QStringLiteral(" run"));
        QCOMPARE(listedTitles(sheet->list()), QStringList{});
        // keyClicks() adds to the text already there, so without clearing the next query would
        // read " runTOOLS".
        search->clear();
        QTest::keyClicks(search, QStringLiteral("TOOLS"));
        QCOMPARE(listedTitles(sheet->list()), QStringList{"Developer tools"});
        search->clear();
        QTest::keyClicks(search, QStringLiteral(" "));
        QCOMPARE(listedTitles(sheet->list()), allTitles);
    }

    void returnInTheSearchFieldDoesNothing() {
        WindowFixture fixture;
        fixture.openWindow(storeWithEveryCommand(fixture.stores()));
        auto* sheet = openPalette(fixture);
        QVERIFY(sheet);
        auto& store = fixture.store();
        // "Manage" narrows the list to a single command, the case in which Return would have an
        // obvious one to run.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("Manage"));
        QTest::keyClick(sheet->searchField(), Qt::Key_Return);
        // Qt reports the main Return key and the keypad Enter key as different keys, so both are
        // tried.
        QTest::keyClick(sheet->searchField(), Qt::Key_Enter);
        // Gives queued events a chance to close the sheet or open another before the checks that
        // nothing happened.
        QTest::qWait(20);
        QVERIFY(sheet->isVisible());
        QVERIFY(store.isCommandPalettePresented());
        QVERIFY(!store.isAccountManagerPresented());
    }

    void clickingACommandRunsItAndCloses_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<StoreSetup>("check");
        QTest::newRow("accounts") << "Manage accounts"
                                  << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isAccountManagerPresented()); });
        QTest::newRow("query builder") << "Run query"
                                       << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isQueryBuilderPresented()); });
        QTest::newRow("developer tools") << "Developer tools" << StoreSetup([](WorkspaceStore& s) {
            QVERIFY(s.isDeveloperToolsPresented());
        });
        QTest::newRow("history") << "Open history"
                                 << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isHistoryPresented()); });
        // Production writes are locked in this store, so the unlock prompt is the flag to look
        // for.
        QTest::newRow("create document") << "Create document" << StoreSetup([](WorkspaceStore& s) {
            QVERIFY(s.isCreateWriteUnlockPresented());
        });
        QTest::newRow("production writes") << "Enable production writes" << StoreSetup([](WorkspaceStore& s) {
            QCOMPARE(s.queryStatus(), std::string("Production writes enabled for 15 minutes"));
        });
    }

    void clickingACommandRunsItAndCloses() {
        QFETCH(QString, title);
        QFETCH(StoreSetup, check);
        WindowFixture fixture;
        fixture.openWindow(storeWithEveryCommand(fixture.stores()));
        // The document table loads its collection when shown; its status
        // sentence comes before the command's.
        QCoreApplication::processEvents();
        QTRY_VERIFY(!fixture.store().isLoadingDocuments());
        // Only the palette is shown here: the other flags stay raised.
        for (const Presentation presentation : allPresentations()) {
            if (presentation != Presentation::commandPalette) {
                // Without a factory the presentation raised by the command has no sheet to show,
                // so the wait for an empty window can succeed while its flag remains for the check
                // to read.
                fixture.window().presentations().setFactory(presentation, nullptr);
            }
        }
        auto* sheet = openPalette(fixture);
        QVERIFY(sheet);
        // A QPointer turns null when its object is destroyed, so deletion can be observed without
        // touching a dangling pointer.
        QPointer<CommandPalette> guard(sheet);
        clickRow(sheet, title);
        // The flag must be down as soon as the click returns; the sheet's closing and deletion may
        // take further event processing, so the next two checks wait.
        QVERIFY(!fixture.store().isCommandPalettePresented());
        QVERIFY(fixture.waitForNoPresentation());
        QTRY_VERIFY(!guard);
        check(fixture.store());
    }

    void toggleInspectorTwiceRestoresIt() {
        WindowFixture fixture;
        fixture.openWindow(storeWithEveryCommand(fixture.stores()));
        auto& store = fixture.store();
        // The starting value is read rather than assumed: the first opening must give its opposite
        // and the second must bring it back.
        const bool first = store.isInspectorPresented();
        for (int opening = 0; opening < 2; ++opening) {
            auto* sheet = openPalette(fixture);
            QVERIFY(sheet);
            // Every opening starts afresh.
            QVERIFY(sheet->searchField()->text().isEmpty());
            QCOMPARE(listedTitles(sheet->list()), allTitles);
            // Leaves text in the field, so that the second opening would show it if the sheet kept
            // its old query.
            QTest::keyClicks(sheet->searchField(), QStringLiteral("insp"));
            clickRow(sheet, QStringLiteral("Toggle inspector"));
            QVERIFY(fixture.waitForNoPresentation());
            QCOMPARE(store.isInspectorPresented(), opening == 0 ? !first : first);
        }
    }

    void escapeClosesWithoutRunning() {
        WindowFixture fixture;
        fixture.openWindow(storeWithEveryCommand(fixture.stores()));
        auto* sheet = openPalette(fixture);
        QVERIFY(sheet);
        // Taken by value before the key press, so it can reveal a change in the write protection
        // after the sheet has closed.
        const auto protection = fixture.store().protection();
        QTest::keyClick(sheet->searchField(), Qt::Key_Escape);
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(!fixture.store().isCommandPalettePresented());
        QCOMPARE(fixture.store().protection(), protection);
    }

    void listFollowsTheStoreWhileOpen() {
        WindowFixture fixture;
        fixture.openWindow(storeWithEveryCommand(fixture.stores()));
        auto* sheet = openPalette(fixture);
        QVERIFY(sheet);
        auto& store = fixture.store();
        // All seven titles contain an "e", so this query hides none of them: rows that disappear
        // below do so because of the store. The text itself must survive each refresh.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("e"));
        store.setProtection(productionGrantedUntil(fixture.stores().now() + std::chrono::minutes(5)));
        QVERIFY(!listedTitles(sheet->list()).contains("Enable production writes"));
        store.setSelectedCollection(std::nullopt);
        QVERIFY(!listedTitles(sheet->list()).contains("Run query"));
        // "Enable production writes" would stay listed while connecting if the store were locked;
        // the five-minute grant above keeps it out, leaving one title.
        store.setConnectionStatus("Connecting");
        QCOMPARE(listedTitles(sheet->list()), QStringList{"Manage accounts"});
        QCOMPARE(sheet->searchField()->text(), QStringLiteral("e"));
    }

    void storeClearingTheFlagClosesThePalette() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto* sheet = openPalette(fixture);
        QVERIFY(sheet);
        // Here the closing starts from the store instead of the sheet, so the sheet has to follow
        // the flag in this direction too.
        fixture.store().setIsCommandPalettePresented(false);
        QVERIFY(fixture.waitForNoPresentation());
    }
};

// The Q_OBJECT class is defined in a source file, so its generated moc code is included after it;
// without that its meta-object would be missing at link time.
QTEST_MAIN(CommandPaletteTests)
#include "CommandPaletteTests.moc"
