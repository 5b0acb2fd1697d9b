// The welcome tour: its pages, counter, progress and buttons per step as a
// table, and the sheet in the workspace window: Return always continues,
// Back by mouse and keys, the ways out of the last page, and no dismissal
// but its own buttons.

#include "Sheets/OnboardingView.h"
#include "StoreFixture.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Drives the welcome tour through its store and its sheet and checks that the two agree. The store
// holds the current step and whether the tour is presented; tests change the step through the
// store or send keys and clicks to the sheet, then read the result from the other side. openTour
// gives a test its sheet, and this lookup finds a widget in it by object name. Tests that need a
// window build their own WindowFixture, so no step or presentation carries over. The page table is
// checked first, without a window.
template <typename T>
T* in(QWidget* root, const QString& identifier) {
    // qFatal ends the whole run instead of failing one test, so callers can use the result without
    // a null check. A widget with the right name but another type counts as missing too, because
    // findChild matches both.
    if (!root) qFatal("no parent for %s", qPrintable(identifier));
    auto* found = root->findChild<T*>(identifier);
    if (!found) qFatal("no widget %s", qPrintable(identifier));
    return found;
}

// The window has to be open before the replay, since the sheet is presented in it. The result is
// null when what appears is not an OnboardingView, so callers verify it before use. Starting
// disconnected is what lets later checks of the workspace mode show that nothing was connected.
OnboardingView* openTour(WindowFixture& fixture) {
    fixture.openDisconnectedWindow();
    fixture.store().replayOnboarding();
    return qobject_cast<OnboardingView*>(fixture.waitForPresentation("onboarding"));
}

// Return where the keyboard focus is, as a person would press it.
void pressReturn(QWidget& sheet) {
    // The focus widget can be null or belong to another window; the key then goes to the sheet
    // itself.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == &sheet ? target : &sheet, Qt::Key_Return);
}

// Shortcuts answer in the active window only. On the offscreen platform a
// window-modal sheet does not take the activation by itself.
void makeActive(QWidget& sheet) {
    QApplication::setActiveWindow(&sheet);
    if (QApplication::activeWindow() != &sheet) qFatal("the sheet did not become the active window");
}

// Holds the variable for the lifetime of the object. It belongs to the whole process, so the
// destructor removes it before the next test. Declare it ahead of the fixture: the window is then
// built with the value set and destroyed before it is removed.
struct ReduceMotion {
    explicit ReduceMotion(bool on) { qputenv("TAMREL_REDUCE_MOTION", on ? "1" : "0"); }
    ~ReduceMotion() { qunsetenv("TAMREL_REDUCE_MOTION"); }
};

}  // namespace

// QtTest runs initTestCase once, before the other private slots.
class OnboardingViewTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareWindowTests(); }

    // --- Presenter -----------------------------------------------------------------------

    void eachStepHasItsPageCounterProgressAndButtons() {
        // The expected values are written out by hand, not computed, so a change to the tour's
        // wording or order has to be made here as well. Progress counts from 1, in step with the
        // counter.
        struct Row {
            OnboardingStep step;
            const char* counter;
            int progress;
            bool back;
            bool finishing;
            const char* symbol;
            const char* title;
            QStringList points;
        };
        const std::vector<Row> rows = {
            {OnboardingStep::browseFirestore, "1 of 3", 1, false, false, "tablecells", "See Firestore clearly",
             {"Columns follow the fields in your data", "Sort directly from a column heading",
              "Explore a local demo without an account"}},
            {OnboardingStep::safeChanges, "2 of 3", 2, true, false, "checklist.checked",
             "Change data with a safety net",
             {"Draft first", "Review every pending change", "Apply only after explicit confirmation"}},
            {OnboardingStep::accountIdentity, "3 of 3", 3, true, true, "person.badge.key", "Use the right credential",
             {"Tokens and keys stay in your desktop keyring"}},
        };
        QCOMPARE(onboarding::progressMaximum(), 3);
        for (const auto& row : rows) {
            QCOMPARE(onboarding::counterText(row.step), QString(row.counter));
            // The spoken form is the counter with a prefix: "2 of 3" becomes "Step 2 of 3".
            QCOMPARE(onboarding::counterAccessibleText(row.step), QString("Step ") + row.counter);
            QCOMPARE(onboarding::progressValue(row.step), row.progress);
            QCOMPARE(onboarding::backEnabled(row.step), row.back);
            QCOMPARE(onboarding::showsFinishingChoices(row.step), row.finishing);
            const auto& page = onboarding::page(row.step);
            QCOMPARE(QString(page.symbol), QString(row.symbol));
            QCOMPARE(QString(page.title), QString(row.title));
            QCOMPARE(page.points, row.points);
        }
        QCOMPARE(QString(onboarding::page(OnboardingStep::accountIdentity).message),
                 QString("Connect Google for everyday Firebase work."));
    }

    // --- The sheet -------------------------------------------------------------------------

    void theSheetShowsTheStoresStep() {
        WindowFixture fixture;
        auto* sheet = openTour(fixture);
        QVERIFY(sheet);
        QCOMPARE(sheet->size(), OnboardingView::fixedSize);
        for (const OnboardingStep step : allOnboardingSteps) {
            // The step is set on the store, not by a button. The label and progress checks below
            // do not wait, so the sheet has to follow within this call.
            fixture.store().setOnboardingStep(step);
            auto* counter = in<QLabel>(sheet, "onboarding-step-counter");
            QCOMPARE(counter->text(), onboarding::counterText(step));
            QCOMPARE(counter->accessibleName(), onboarding::counterAccessibleText(step));
            QCOMPARE(in<QProgressBar>(sheet, "onboarding-progress")->value(), onboarding::progressValue(step));
            QCOMPARE(in<QLabel>(sheet, "onboarding-heading")->text(), QString(onboarding::page(step).title));
            // Retried while events run, because the number of point widgets may settle only after
            // the step has changed, for example from three to one on reaching the last page.
            QTRY_COMPARE(sheet->findChildren<QWidget*>("onboarding-point").size(),
                         int(onboarding::page(step).points.size()));
            QCOMPARE(in<QPushButton>(sheet, "onboarding-back")->isEnabled(), onboarding::backEnabled(step));
            const bool finishing = onboarding::showsFinishingChoices(step);
            // isVisible is true only when the parents are shown too, so this needs the sheet on
            // screen.
            QCOMPARE(in<QPushButton>(sheet, "onboarding-demo")->isVisible(), finishing);
            QCOMPARE(in<QPushButton>(sheet, "onboarding-connect")->isVisible(), finishing);
            QVERIFY(in<QPushButton>(sheet, "onboarding-continue")->isVisible());
        }
    }

    // makeActive is not called here: the test passes only if the tour gets the activation and the
    // focus without help.
    void theTourTakesTheKeyboardOnContinueWhenItShows() {
        WindowFixture fixture;
        auto* tour = openTour(fixture);
        QVERIFY(tour);
        // Nothing clicked: the tour is the active window, Continue has the focus.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(tour));
        QCOMPARE(QApplication::focusWidget(), in<QPushButton>(tour, "onboarding-continue"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(fixture.store().onboardingStep(), OnboardingStep::safeChanges);
    }

    void returnAlwaysContinuesAndBackGoesBackByMouse() {
        WindowFixture fixture;
        auto* sheet = openTour(fixture);
        QVERIFY(sheet);
        makeActive(*sheet);
        // Two presses go from the first page through safeChanges to the last.
        pressReturn(*sheet);
        pressReturn(*sheet);
        QCOMPARE(fixture.store().onboardingStep(), OnboardingStep::accountIdentity);

        QTest::mouseClick(in<QPushButton>(sheet, "onboarding-back"), Qt::LeftButton);
        QCOMPARE(fixture.store().onboardingStep(), OnboardingStep::safeChanges);
        // The focus may sit on Back now; Return still moves forward.
        pressReturn(*sheet);
        QCOMPARE(fixture.store().onboardingStep(), OnboardingStep::accountIdentity);

        // On the last page Return finishes the tour and opens nothing else.
        pressReturn(*sheet);
        QVERIFY(!fixture.store().isOnboardingPresented());
        QVERIFY(fixture.waitForNoPresentation());
        // A sheet opened late would be missed by an immediate check. The wait is longer than the
        // 180 ms that the Connect test requires before the accounts sheet, so such a delay is
        // covered.
        QTest::qWait(400);
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::disconnected);
        QVERIFY(!fixture.store().isAccountManagerPresented());
        QVERIFY(!fixture.presentation());
    }

    void backKeysGoBackExceptOnTheFirstPage() {
        const std::vector<QKeyCombination> keys = {Qt::CTRL | Qt::Key_Left, Qt::ALT | Qt::Key_Left};
        for (const QKeyCombination key : keys) {
            WindowFixture fixture;
            auto* sheet = openTour(fixture);
            QVERIFY(sheet);
            makeActive(*sheet);
            // On the first page the key must leave the step alone. This would also pass if the key
            // did nothing at all; the second press, from the second page, rules that out.
            QTest::keyClick(sheet, key.key(), key.keyboardModifiers());
            QCOMPARE(fixture.store().onboardingStep(), OnboardingStep::browseFirestore);
            fixture.store().onboardingContinue();
            makeActive(*sheet);
            QTest::keyClick(sheet, key.key(), key.keyboardModifiers());
            QVERIFY2(fixture.store().onboardingStep() == OnboardingStep::browseFirestore,
                     qPrintable(QKeySequence(key).toString()));
            QVERIFY(fixture.store().isOnboardingPresented());
        }
    }

    void onlyItsOwnButtonsCloseTheSheet() {
        WindowFixture fixture;
        auto* sheet = openTour(fixture);
        QVERIFY(sheet);
        makeActive(*sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        // close() returns false when the widget refuses the close event.
        QVERIFY(!sheet->close());
        sheet->reject();
        // Lets a dismissal that was only queued take effect before the checks.
        QTest::qWait(20);
        QCOMPARE(fixture.presentation(), sheet);
        QVERIFY(sheet->isVisible());
        QVERIFY(fixture.store().isOnboardingPresented());

        // Even standing alone, without the window's guard.
        OnboardingView alone(fixture.store());
        alone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alone));
        QTest::keyClick(&alone, Qt::Key_Escape);
        QVERIFY(alone.isVisible());
    }

    void skipClosesFromEveryPage() {
        for (int page = 0; page < 3; ++page) {
            WindowFixture fixture;
            auto* sheet = openTour(fixture);
            QVERIFY(sheet);
            // The page number is the number of continues: 0 stays on the first page, 2 reaches the
            // last.
            for (int step = 0; step < page; ++step) fixture.store().onboardingContinue();
            QTest::mouseClick(in<QPushButton>(sheet, "onboarding-skip"), Qt::LeftButton);
            QVERIFY(!fixture.store().isOnboardingPresented());
            QVERIFY(fixture.waitForNoPresentation());
        }
    }

    void exploreSampleDataOpensTheDemoAtOnce() {
        WindowFixture fixture;
        auto* sheet = openTour(fixture);
        QVERIFY(sheet);
        // The demo button is visible only on the last page, so the test goes there before
        // clicking.
        fixture.store().setOnboardingStep(OnboardingStep::accountIdentity);
        QTest::mouseClick(in<QPushButton>(sheet, "onboarding-demo"), Qt::LeftButton);
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::demo);
        QVERIFY(!fixture.store().isOnboardingPresented());
        QVERIFY(fixture.waitForNoPresentation());
    }

    void connectFirebaseOpensTheAccountsSheetAfterTheTourHasGone() {
        WindowFixture fixture;
        auto* sheet = openTour(fixture);
        QVERIFY(sheet);
        fixture.store().setOnboardingStep(OnboardingStep::accountIdentity);
        // Started before the click, so the measured time covers the whole handover.
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(in<QPushButton>(sheet, "onboarding-connect"), Qt::LeftButton);
        QVERIFY(!fixture.store().isOnboardingPresented());
        // Right after the click both flags are false: the tour has ended and the accounts sheet is
        // not yet requested.
        QVERIFY(!fixture.store().isAccountManagerPresented());
        QVERIFY(fixture.waitForNoPresentation(150));
        QVERIFY(fixture.waitForPresentation("account-manager", 3000));
        // Checks that there is a real pause between the sheets. If the tour left after 100 ms and
        // the accounts sheet came at 120 ms, the waits above would pass and this would fail.
        QVERIFY2(clock.elapsed() >= 180, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fixture.store().workspaceMode(), WorkspaceMode::disconnected);
    }

    void theHeadingIsAnnouncedOnShowAndOnEachStep() {
        for (const bool reduced : {true, false}) {
            ReduceMotion motion(reduced);
            WindowFixture fixture;
            auto* sheet = openTour(fixture);
            QVERIFY(sheet);
            QCOMPARE(sheet->announcedStep(), std::optional(OnboardingStep::browseFirestore));
            // No events run between this call and the first comparison in either branch, which is
            // how a direct announcement is told from a queued one.
            fixture.store().onboardingContinue();
            if (reduced) {
                // In the same update that shows the page.
                QCOMPARE(sheet->announcedStep(), std::optional(OnboardingStep::safeChanges));
            } else {
                // On the next turn of the event loop.
                QCOMPARE(sheet->announcedStep(), std::optional(OnboardingStep::browseFirestore));
                QTRY_COMPARE(sheet->announcedStep(), std::optional(OnboardingStep::safeChanges));
            }
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(OnboardingViewTests)
#include "OnboardingViewTests.moc"
