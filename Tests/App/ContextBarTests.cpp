// The workspace context bar: crumbs and write target as tables of cases,
// then its wiring to the store in a workspace window.

#include "WindowFixture.h"

#include "Widgets/SymbolTextLabel.h"
#include "Window/ContextBarPresenter.h"
#include "Window/WorkspaceContextBar.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

// Makes the enum usable as a table column, which Qt Test stores and fetches by meta-type. The
// macro has to stand outside any namespace, hence the fully qualified name.
Q_DECLARE_METATYPE(tamrel::app::WorkspaceMode)

namespace {

// "name>path" pairs joined by spaces.
QString crumbsText(const std::vector<contextbar::Crumb>& crumbs) {
    // Flattens the crumbs into one string so that a table cell can hold them: orders at
    // users/alice/orders becomes "orders>users/alice/orders". No crumbs give an empty string.
    QStringList parts;
    for (const auto& crumb : crumbs) parts << QString::fromStdString(crumb.name + ">" + crumb.path);
    return parts.join(' ');
}

// Tests index the result from the root crumb to the open collection. They fetch it again after
// each change of path, because earlier pointers may belong to buttons that have been replaced.
QList<QPushButton*> crumbButtons(const WindowFixture& fixture) {
    QList<QPushButton*> buttons;
    for (QWidget* widget : fixture.findAll("collection-crumb")) buttons << qobject_cast<QPushButton*>(widget);
    return buttons;
}

}  // namespace

// The rule tests call the contextbar functions with plain values. The window tests change the
// store and often read the bar straight after the setter, so those updates must happen within the
// call; waits appear where animation, layout or a timer is involved.
class ContextBarTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareWindowTests(); }

    // --- Texts and rules ---------------------------------------------------------------------

    void crumbsOfAPath_data() {
        QTest::addColumn<QString>("path");  // "-" for no open collection
        QTest::addColumn<QString>("crumbs");
        QTest::newRow("none") << "-"
                              << "";
        QTest::newRow("empty path") << ""
                                    << "";
        QTest::newRow("root collection") << "users"
                                         << "users>users";
        // Parts alternate between collection and document, so those at positions 0, 2 and 4 become
        // crumbs. The document "alice" gets no crumb but stays in the path of "orders".
        QTest::newRow("subcollection") << "users/alice/orders"
                                       << "users>users orders>users/alice/orders";
        QTest::newRow("two levels") << "users/alice/orders/o1/items"
                                    << "users>users orders>users/alice/orders items>users/alice/orders/o1/items";
        QTest::newRow("outer slashes dropped") << "/users/"
                                               << "users>users";
        // Empty parts go before positions are counted: "a//b" becomes a and b, and b at position 1
        // is a document, so only a remains.
        QTest::newRow("empty parts dropped before positions") << "a//b"
                                                              << "a>a";
        // After the empty part is dropped the parts are a, b, c, d. Positions 0 and 2 give a and
        // c, with c's path rebuilt with single slashes.
        QTest::newRow("doubled slash inside a long path") << "a//b/c/d"
                                                          << "a>a c>a/b/c";
        // Neither the ampersand nor the angle brackets are escaped at this stage; that is left to
        // the widget.
        QTest::newRow("data shown as typed") << "a&b/d/<i>"
                                             << "a&b>a&b <i>>a&b/d/<i>";
    }
    void crumbsOfAPath() {
        QFETCH(QString, path);
        // The "-" marker stands for no value, which keeps it apart from the row that passes an
        // empty path. Both must give no crumbs.
        const auto selected = path == "-" ? std::nullopt : std::optional<std::string>(path.toStdString());
        QTEST(crumbsText(contextbar::collectionCrumbs(selected)), "crumbs");
    }

    // When names do not fit, the widest shrink first, down to a common width. With {30, 200, 250}
    // and 230 available, the 30 stays whole and the other two share the remaining 200 as 100 each.
    void crumbNamesGiveWayWidestFirst() {
        // The vectors hold one width per crumb in bar order: whole before cutting, shown after
        // sharing out the available room.
        struct Case {
            const char* name;
            std::vector<int> whole;
            int available;
            std::vector<int> shown;
        };
        // The floor wins over the available room: two names of 50 in a room of 20 become 12 each,
        // 24 in total. It never widens a name, so one of 8 stays at 8.
        const int least = 12;
        const std::vector<Case> cases = {
            {"all fit", {40, 60}, 100, {40, 60}},
            {"room to spare", {40, 60}, 500, {40, 60}},
            {"the one long name gives way", {40, 300}, 200, {40, 160}},
            {"two long names share the room", {300, 250}, 200, {100, 100}},
            {"short names stay whole", {30, 200, 250}, 230, {30, 100, 100}},
            {"none below the least width", {50, 50}, 20, {12, 12}},
            {"a name narrower than the least stays whole", {8, 300}, 20, {8, 12}},
            {"no crumbs", {}, 100, {}},
        };
        for (const auto& c : cases) {
            // The name identifies the case in a failure message, since these cases are not table
            // rows. The first failure ends the slot.
            QVERIFY2(contextbar::crumbNameWidths(c.whole, c.available, least) == c.shown, c.name);
        }
    }

    void writeTargetByModeAndGrant_data() {
        QTest::addColumn<WorkspaceMode>("mode");
        QTest::addColumn<bool>("writesAllowed");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("demoHelp");

        using enum WorkspaceMode;
        // In demo mode the target does not depend on the write permission: this row and the next
        // differ only in that flag and expect the same result.
        QTest::newRow("demo") << demo << true << "demo-project"
                              << QString::fromUtf8("Local demo \u00B7 no remote writes")
                              << "externaldrive.badge.checkmark"
                              << "secondary" << true;
        QTest::newRow("demo ignores its protection")
            << demo << false << "demo-project" << QString::fromUtf8("Local demo \u00B7 no remote writes")
            << "externaldrive.badge.checkmark"
            << "secondary" << true;
        QTest::newRow("connected, locked")
            << connected << false << "my-project" << QString::fromUtf8("Read-only \u00B7 my-project / (default)")
            << "lock.shield"
            << "secondary" << false;
        QTest::newRow("connected, granted")
            << connected << true << "my-project" << QString::fromUtf8("Writes enabled \u00B7 my-project / (default)")
            << "exclamationmark.shield.fill"
            << "red" << false;
        // An empty project name is inserted as it is, leaving two spaces before the slash.
        QTest::newRow("empty project is not special")
            << connected << false << "" << QString::fromUtf8("Read-only \u00B7  / (default)") << "lock.shield"
            << "secondary" << false;
        // Text and symbol follow the write permission alone, but the red tone also needs a
        // connected workspace.
        QTest::newRow("red only when connected")
            << disconnected << true << "" << QString::fromUtf8("Writes enabled \u00B7  / (default)")
            << "exclamationmark.shield.fill"
            << "secondary" << false;
    }
    void writeTargetByModeAndGrant() {
        QFETCH(WorkspaceMode, mode);
        QFETCH(bool, writesAllowed);
        QFETCH(QString, project);
        QFETCH(bool, demoHelp);
        const auto target = contextbar::writeTarget(mode, writesAllowed, project.toStdString(), "(default)");
        QTEST(target.text, "text");
        QTEST(target.symbol, "symbol");
        QTEST(ui::toneName(target.tone), "tone");
        // The long help text is expected in every mode except demo, so the table needs only a flag
        // to choose between the two.
        QCOMPARE(target.tooltip,
                 demoHelp ? QString("All demo changes stay on this computer.")
                          : QString("This is the exact Firebase project and database that pending changes would "
                                    "target. Connected workspaces start read-only."));
    }

    void writesAllowedFollowsTheClock() {
        // A fixed instant keeps the arithmetic independent of when the test runs; the grant lasts
        // 900 seconds from it.
        const Instant now = instantFromUnixSeconds(1'800'000'000);
        const EnvironmentProtectionPolicy granted(EnvironmentKind::production(), now + std::chrono::seconds(900));
        // Uses the overload that takes a policy and an instant, and varies only the instant, so a
        // change of symbol can come only from the passing of time.
        const auto at = [&](Instant instant) {
            return contextbar::writeTarget(WorkspaceMode::connected, granted, instant, "p", "d").symbol;
        };
        QCOMPARE(at(now), QString("exclamationmark.shield.fill"));
        QCOMPARE(at(now + std::chrono::seconds(900)), QString("lock.shield"));  // the grant ends at its end
        // A production policy built without a grant end is locked even at the starting instant.
        QCOMPARE(contextbar::writeTarget(WorkspaceMode::connected,
                                         EnvironmentProtectionPolicy(EnvironmentKind::production()), now, "p", "d")
                     .symbol,
                 QString("lock.shield"));
    }

    // --- In the window -----------------------------------------------------------------------

    void demoBadgeNoteAndTarget() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto* bar = fixture.find<WorkspaceContextBar>("workspace-context-bar");
        QVERIFY(bar);
        QCOMPARE(bar->height(), WorkspaceContextBar::barHeight);
        auto* badge = fixture.find<ui::SymbolTextLabel>("demo-badge");
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), QString("Demo"));
        QCOMPARE(badge->symbol(), QString("sparkles"));
        QCOMPARE(badge->property("tone").toString(), QString("orange"));
        QCOMPARE(badge->toolTip(), QString("All demo changes stay on this computer."));
        auto* note = fixture.find<QLabel>("demo-note");
        QCOMPARE(note->text(), QString::fromUtf8("Local sample data \u2014 writes never leave this computer"));
        // QLabel would otherwise guess whether its text is rich text; the plain format shows the
        // characters as they are.
        QCOMPARE(note->textFormat(), Qt::PlainText);
        QVERIFY(fixture.find("demo-divider")->isVisible());

        auto* target = fixture.find<ui::SymbolTextLabel>("workspace-write-target");
        QCOMPARE(target->text(), QString::fromUtf8("Local demo \u00B7 no remote writes"));
        QCOMPARE(target->symbol(), QString("externaldrive.badge.checkmark"));
        QCOMPARE(target->toolTip(), QString("All demo changes stay on this computer."));
    }

    void crumbsReopenTheirPath() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();

        auto buttons = crumbButtons(fixture);
        // The demo workspace opens with "users" selected. That single crumb is the open collection
        // itself, so it is disabled, drawn in demi-bold and needs no separator.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QString("users"));
        QVERIFY(!buttons[0]->isEnabled());
        QCOMPARE(buttons[0]->font().weight(), QFont::DemiBold);
        QVERIFY(fixture.findAll("collection-crumb-separator").isEmpty());

        // Five parts give crumbs at positions 0, 2 and 4: three buttons with two separators
        // between them. Only the last, the open collection, is disabled.
        store.openCollectionPath("users/orla/orders/o1/items");
        buttons = crumbButtons(fixture);
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(fixture.findAll("collection-crumb-separator").size(), 2);
        // The button's text is just the last name, so the full path to reopen travels in a
        // property.
        QCOMPARE(buttons[1]->property("path").toString(), QString("users/orla/orders"));
        QVERIFY(buttons[0]->isEnabled() && buttons[1]->isEnabled() && !buttons[2]->isEnabled());
        QCOMPARE(buttons[1]->font().weight(), QFont::Normal);

        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QCOMPARE(store.selectedCollection(), std::optional<std::string>("users/orla/orders"));
        // Delivers pending deleteLater() deletions now, so that a crumb replaced by the click
        // cannot be counted among the two expected.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        buttons = crumbButtons(fixture);
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[1]->text(), QString("orders"));

        // Data with "&" shows as typed, not as a mnemonic.
        store.openCollectionPath("a&b/x/c");
        buttons = crumbButtons(fixture);
        // A button reads a single ampersand as a mnemonic marker and draws a doubled one as "&".
        // The doubling therefore belongs in the text only, while the accessible name and the path
        // keep the real value.
        QCOMPARE(buttons[0]->text(), QString("a&&b"));
        QCOMPARE(buttons[0]->accessibleName(), QString("a&b"));
        QCOMPARE(buttons[0]->property("path").toString(), QString("a&b"));
    }

    void crumbsReadAsTextInEitherAppearance() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        store.openCollectionPath("users/orla/orders");
        for (const char* appearance : {"Light", "Dark"}) {
            store.setAppearance(appearance);
            QCoreApplication::sendPostedEvents();
            // A plain sendPostedEvents() does not reliably carry out deferred deletions, so they
            // are asked for by type before the crumbs are counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Fetched anew for each appearance, because the change may have replaced the buttons.
            const auto buttons = crumbButtons(fixture);
            QCOMPARE(buttons.size(), 2);
            QWidget* bar = fixture.find("workspace-context-bar");
            const QColor text = bar->palette().color(QPalette::Active, QPalette::WindowText);
            // The open collection: still not a link, yet drawn in the bar's
            // text colour.
            QVERIFY(!buttons[1]->isEnabled());
            // A disabled button paints from the Disabled colour group, which styles usually grey
            // out, so that is the group that has to match the bar's text.
            QCOMPARE(buttons[1]->palette().color(QPalette::Disabled, QPalette::ButtonText), text);
            // The crumb that reopens a path: a button in the new appearance's
            // colours.
            QVERIFY(buttons[0]->isEnabled());
            QCOMPARE(buttons[0]->palette().color(QPalette::Active, QPalette::ButtonText),
                     bar->palette().color(QPalette::Active, QPalette::ButtonText));
        }
        // The loop ends with "Dark", so the bar's window colour must lie in the lower half of the
        // 0 to 255 lightness range. This shows that the appearance really changed.
        QVERIFY(fixture.find("workspace-context-bar")->palette().color(QPalette::Window).lightness() < 128);
    }

    // At the smallest window size with the inspector open, long collection
    // names end with "…" (whole in their tooltips) and the crumbs never reach
    // the write target, which keeps its whole text.
    void longNamesAreCutWithAnEllipsisAtTheSmallestWindow() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        // The open inspector takes width away from the bar, which makes the room for crumbs as
        // tight as it gets.
        store.setIsInspectorPresented(true);
        window.resize(WorkspaceWindow::minimumContentSize);
        const QString ellipsis(QChar(0x2026));
        const std::string longName = "customer-engagement-events-archive-2024-northern-region";
        // The paths cover one long name alone, a long name after a short one, and two long names
        // competing for the same room.
        for (const std::string& path : {longName, "users/orla/" + longName, longName + "/d1/" + longName + "-items"}) {
            store.openCollectionPath(path);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The bar's width keeps changing while the inspector slides, so nothing is measured
            // until that has stopped.
            QTRY_VERIFY(!window.isInspectorSliding());
            QTest::qWait(20);
            auto* target = fixture.find<ui::SymbolTextLabel>("workspace-write-target");
            QCOMPARE(target->text(), QString::fromUtf8("Local demo \u00B7 no remote writes"));
            // A label at least as wide as its size hint has room for its whole text, so the crumbs
            // have not squeezed it.
            QVERIFY(target->width() >= target->sizeHint().width());
            // The widgets may have different parents, so their rectangles are mapped to window
            // coordinates before they are tested for overlap.
            const QRect targetArea(target->mapTo(&window, QPoint(0, 0)), target->size());
            const QRect badgeArea(fixture.find("demo-badge")->mapTo(&window, QPoint(0, 0)),
                                  fixture.find("demo-badge")->size());
            bool anyCut = false;
            for (QPushButton* crumb : crumbButtons(fixture)) {
                const QRect area(crumb->mapTo(&window, QPoint(0, 0)), crumb->size());
                const QByteArray label = crumb->accessibleName().toUtf8();
                QVERIFY2(!area.intersects(targetArea) && !area.intersects(badgeArea), label.constData());
                // The text fits the button: cut with "…", never at its edges.
                const QString shown = crumb->text();
                QVERIFY2(crumb->fontMetrics().horizontalAdvance(shown) <= crumb->contentsRect().width(),
                         label.constData());
                // The accessible name keeps the whole name, so a different button text means the
                // crumb was cut. This holds because these names contain no ampersand to be
                // doubled.
                if (shown != crumb->accessibleName()) {
                    anyCut = true;
                    QVERIFY2(shown.endsWith(ellipsis), label.constData());
                    // Removing the one-character ellipsis must leave a true beginning of the name.
                    QVERIFY2(crumb->accessibleName().startsWith(shown.chopped(1)), label.constData());
                    QVERIFY2(crumb->toolTip().contains(crumb->accessibleName()), label.constData());
                }
            }
            // Guards against the loop passing without having met a cut name at all.
            QVERIFY2(anyCut, path.c_str());
            // The crumbs stay inside the bar.
            auto* breadcrumb = fixture.find("collection-breadcrumb");
            // geometry() is relative to the parent, so this comparison makes sense only while the
            // breadcrumb and the target share one.
            QVERIFY(breadcrumb->geometry().right() < target->geometry().left());
        }
    }

    void noOpenCollection() {
        WindowFixture fixture;
        // A connected workspace opens with no collection selected, so the hint takes the place of
        // the crumbs.
        fixture.openConnectedWindow();
        QVERIFY(crumbButtons(fixture).isEmpty());
        auto* empty = fixture.find<QLabel>("collection-breadcrumb-empty");
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), QString("Choose a collection"));
        // The badge is looked up and then asked for its visibility, so outside the demo it must
        // still exist, only hidden.
        QVERIFY(!fixture.find("demo-badge")->isVisible());
    }

    void spinnerWhileAPageLoads() {
        WindowFixture fixture;
        fixture.openConnectedWindow();
        auto* spinner = fixture.find<QProgressBar>("documents-loading-indicator");
        QVERIFY(!spinner->isVisible());
        // Sets the flag directly instead of loading a page, and expects the spinner to follow
        // before the setter returns.
        fixture.store().setIsLoadingDocuments(true);
        QVERIFY(spinner->isVisible());
        fixture.store().setIsLoadingDocuments(false);
        QVERIFY(!spinner->isVisible());
    }

    void writeTargetReadOnlyEnabledAndAfterTheGrantEnds() {
        WindowFixture fixture;
        fixture.openConnectedWindow(reachableFirestore(), "my-project");
        WorkspaceStore& store = fixture.store();
        auto* target = fixture.find<ui::SymbolTextLabel>("workspace-write-target");

        // Without a grant end the production policy is locked, which gives the read-only starting
        // point whatever policy the window opened with.
        store.setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production()));
        QCOMPARE(target->text(), QString::fromUtf8("Read-only \u00B7 my-project / (default)"));
        QCOMPARE(target->symbol(), QString("lock.shield"));
        QCOMPARE(target->property("tone").toString(), QString("secondary"));

        store.enableProductionWrites();
        QCOMPARE(target->text(), QString::fromUtf8("Writes enabled \u00B7 my-project / (default)"));
        QCOMPARE(target->symbol(), QString("exclamationmark.shield.fill"));
        QCOMPARE(target->property("tone").toString(), QString("red"));

        // A grant that ends a moment from now: the clock passes its end, and
        // when the store announces the end the bar locks by itself.
        const Instant start = fixture.stores().now();
        // The grant must still be live when the next line checks it. The fixture's clock moves
        // only when told to, so that check does not depend on how fast the test runs.
        store.setProtection(
            EnvironmentProtectionPolicy(EnvironmentKind::production(), start + std::chrono::milliseconds(150)));
        QCOMPARE(target->symbol(), QString("exclamationmark.shield.fill"));
        // Puts the clock 850 milliseconds past the grant's end, so that when the bar next
        // evaluates the policy it finds it over.
        fixture.stores().setNow(start + std::chrono::seconds(1));
        // Runs the event loop for up to five seconds. No setter is called in the meantime, so the
        // change has to come from the store's own announcement.
        QVERIFY(QTest::qWaitFor([&] { return target->symbol() == "lock.shield"; }, 5000));
        QCOMPARE(target->text(), QString::fromUtf8("Read-only \u00B7 my-project / (default)"));
        QCOMPARE(target->property("tone").toString(), QString("secondary"));

        // The target follows the open database.
        store.setDatabaseID("reports");
        // The bar has to pick up the new database ID while project and lock state stay as they
        // were.
        QCOMPARE(target->text(), QString::fromUtf8("Read-only \u00B7 my-project / reports"));
    }
};

QTEST_MAIN(ContextBarTests)
#include "ContextBarTests.moc"
