/*
 * Checks the onboarding walkthrough at the level of the workspace store, without any window. A
 * test launches a store over a fixture, moves through the steps by calling the store, and then
 * compares three things: the store's own state, the progress JSON in the settings, and the
 * analytics events. Settings and recorded events belong to the fixture, so a second store made
 * over the same fixture stands for the next launch of the program. Event lists are therefore
 * cumulative, and tests note the count so far before the part they want to judge.
 */
#include "StoreFixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Tests read and remove the value under this key directly, so it has to equal the key the store
// writes its progress under.
constexpr const char* kProgressKey = "Tamrel.onboarding.progress";

// The progress as stored in the settings.
nlohmann::json storedProgress(const StoreFixture& fixture) {
    const QByteArray data = fixture.defaults()->value(kProgressKey).toByteArray();
    // An absent value gives an empty byte array, which the parser rejects by throwing, so a test
    // that gets a result also knows that something was stored.
    return nlohmann::json::parse(data.toStdString());
}

// Builds an expected record. The step here counts from one and is text, while the stored progress
// counts from zero: the second step is "2" in an event and 1 in the settings. Without an action
// the key is left out of the metadata altogether, not set to an empty string.
AnalyticsRecord onboardingEvent(AnalyticsEvent kind, const std::string& step, const std::string& source,
                                std::optional<std::string> action = std::nullopt) {
    AnalyticsMetadata metadata{{"step", step}, {"source", source}};
    if (action) metadata["action"] = *action;
    return AnalyticsRecord(kind, metadata);
}

// The events of the walkthrough and of its closing actions, in the order
// recorded, once every pending one has arrived; those after the first `skip`.
std::vector<AnalyticsRecord> walkthroughEvents(const StoreFixture& fixture, std::size_t skip = 0) {
    QCoreApplication::processEvents();
    std::vector<AnalyticsRecord> result;
    for (const auto& record : fixture.analytics()->records()) {
        // These two kinds would shift the positions the tests compare by. The connect and demo
        // events pass through, because the closing actions are checked by them.
        if (record.event() != AnalyticsEvent::firstLaunch && record.event() != AnalyticsEvent::documentOpened) {
            result.push_back(record);
        }
    }
    // The clamp keeps the erased range inside the vector: with three records and a skip of five,
    // all three go and the result is empty.
    result.erase(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(std::min(skip, result.size())));
    return result;
}

// A store that has restored no saved account, so the walkthrough decides by
// the stored progress alone.
std::shared_ptr<WorkspaceStore> launch(const StoreFixture& fixture) {
    // Each call makes a new store over the fixture's existing settings, so calling it twice on one
    // fixture tests what survives a restart. Waiting for the restore matters, since callers check
    // right afterwards whether the walkthrough shows.
    auto store = fixture.makeStore();
    app::testing::await(store->restoreAccounts());
    return store;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Every slot builds its own fixture, so no
// progress or events pass from one to another.
class OnboardingStoreTests : public QObject {
    Q_OBJECT

private slots:
    void theFirstRunOpensAtStepOneAndResumesWhereItWasLeft() {
        StoreFixture fixture;
        auto store = launch(fixture);
        QVERIFY(store->isOnboardingPresented());
        QVERIFY(!store->isOnboardingReplay());
        QCOMPARE(store->onboardingStep(), OnboardingStep::browseFirestore);
        // The launch alone has already written the progress, before the user does anything:
        // nothing completed, version 1 under way, at index 0.
        QCOMPARE(storedProgress(fixture),
                 nlohmann::json({{"completedVersion", 0}, {"inProgressVersion", 1}, {"step", 0}}));

        store->onboardingContinue();
        QCOMPARE(store->onboardingStep(), OnboardingStep::safeChanges);
        QCOMPARE(storedProgress(fixture),
                 nlohmann::json({{"completedVersion", 0}, {"inProgressVersion", 1}, {"step", 1}}));
        QCOMPARE(walkthroughEvents(fixture),
                 (std::vector<AnalyticsRecord>{
                     onboardingEvent(AnalyticsEvent::onboardingStarted, "1", "first_run", "start"),
                     onboardingEvent(AnalyticsEvent::onboardingStepViewed, "1", "first_run"),
                     onboardingEvent(AnalyticsEvent::onboardingStepViewed, "2", "first_run"),
                 }));

        // The next launch, still without accounts, resumes on step 2.
        const auto earlier = walkthroughEvents(fixture).size();
        auto next = launch(fixture);
        QVERIFY(next->isOnboardingPresented());
        QCOMPARE(next->onboardingStep(), OnboardingStep::safeChanges);
        // Resuming records a start event with the action "resume" at step 2, followed by a view of
        // that step. The three events of the first launch are skipped by count.
        QCOMPARE(walkthroughEvents(fixture, earlier),
                 (std::vector<AnalyticsRecord>{
                     onboardingEvent(AnalyticsEvent::onboardingStarted, "2", "first_run", "resume"),
                     onboardingEvent(AnalyticsEvent::onboardingStepViewed, "2", "first_run"),
                 }));
    }

    void savedAccountsCompleteAnUnfinishedWalkthroughSilently() {
        StoreFixture fixture;
        launch(fixture)->onboardingContinue();
        // The account has to be saved before the second store restores its accounts, as that
        // restore is what finds it and ends the walkthrough left at step 2.
        fixture.accountRegistry()->upsert(accountRecord("Robot", {"p"}));

        const auto earlier = walkthroughEvents(fixture).size();
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(reachableFirestore()));
        app::testing::await(store->restoreAccounts());
        QVERIFY(!store->isOnboardingPresented());
        // Completion drops the in-progress version and sets the step back to 0, although the
        // walkthrough had been left at index 1.
        QCOMPARE(storedProgress(fixture), nlohmann::json({{"completedVersion", 1}, {"step", 0}}));
        QVERIFY(walkthroughEvents(fixture, earlier).empty());
    }

    void continueOnTheLastStepCompletesTheFirstRun() {
        StoreFixture fixture;
        auto store = launch(fixture);
        store->onboardingContinue();
        store->onboardingContinue();
        QCOMPARE(store->onboardingStep(), OnboardingStep::accountIdentity);
        // Two calls led from the first step to the third; this one has no further step to go to
        // and finishes instead.
        store->onboardingContinue();

        QVERIFY(!store->isOnboardingPresented());
        QCOMPARE(store->onboardingStep(), OnboardingStep::accountIdentity);  // where the user finished
        QCOMPARE(storedProgress(fixture), nlohmann::json({{"completedVersion", 1}, {"step", 0}}));
        QCOMPARE(walkthroughEvents(fixture),
                 (std::vector<AnalyticsRecord>{
                     onboardingEvent(AnalyticsEvent::onboardingStarted, "1", "first_run", "start"),
                     onboardingEvent(AnalyticsEvent::onboardingStepViewed, "1", "first_run"),
                     onboardingEvent(AnalyticsEvent::onboardingStepViewed, "2", "first_run"),
                     onboardingEvent(AnalyticsEvent::onboardingStepViewed, "3", "first_run"),
                     onboardingEvent(AnalyticsEvent::onboardingCompleted, "3", "first_run", "finish"),
                 }));

        // A completed first run is never shown again by itself.
        const auto earlier = walkthroughEvents(fixture).size();
        QVERIFY(!launch(fixture)->isOnboardingPresented());
        QVERIFY(walkthroughEvents(fixture, earlier).empty());
    }

    void backMovesOneStepAndStopsAtTheFirst() {
        StoreFixture fixture;
        auto store = launch(fixture);
        store->onboardingContinue();
        store->onboardingBack();
        QCOMPARE(store->onboardingStep(), OnboardingStep::browseFirestore);
        QCOMPARE(storedProgress(fixture),
                 nlohmann::json({{"completedVersion", 0}, {"inProgressVersion", 1}, {"step", 0}}));

        // On the first step of a first run the progress is written again
        // and the step counts as viewed.
        fixture.defaults()->remove(kProgressKey);
        const auto before = walkthroughEvents(fixture).size();
        store->onboardingBack();
        QCOMPARE(store->onboardingStep(), OnboardingStep::browseFirestore);
        // The value was removed just before, so finding it again proves a new write. Otherwise the
        // unchanged old value would satisfy the comparison too.
        QCOMPARE(storedProgress(fixture),
                 nlohmann::json({{"completedVersion", 0}, {"inProgressVersion", 1}, {"step", 0}}));
        auto events = walkthroughEvents(fixture);
        QCOMPARE(events.size(), before + 1);
        QCOMPARE(events.back(), onboardingEvent(AnalyticsEvent::onboardingStepViewed, "1", "first_run"));

        // On the first step of a replay nothing happens at all.
        store->replayOnboarding();
        const auto replayed = walkthroughEvents(fixture).size();
        store->onboardingBack();
        QCOMPARE(store->onboardingStep(), OnboardingStep::browseFirestore);
        // The count was taken after the replay's own opening events, so equality means that going
        // back recorded nothing, not even another view.
        QCOMPARE(walkthroughEvents(fixture).size(), replayed);
    }

    void aReplayNeverTouchesTheStoredProgress() {
        StoreFixture fixture;
        auto store = launch(fixture);
        // Skipping completes the first run, so the replay below starts from settled progress.
        store->skipOnboarding();
        // Kept as raw bytes, so the later comparison would notice even a rewrite that parses to
        // the same JSON but is written differently.
        const QByteArray completed = fixture.defaults()->value(kProgressKey).toByteArray();
        const auto before = walkthroughEvents(fixture).size();

        store->replayOnboarding();
        QVERIFY(store->isOnboardingPresented() && store->isOnboardingReplay());
        QCOMPARE(store->onboardingStep(), OnboardingStep::browseFirestore);
        store->onboardingContinue();
        store->onboardingContinue();
        store->onboardingBack();
        store->onboardingContinue();
        store->onboardingContinue();
        QVERIFY(!store->isOnboardingPresented() && !store->isOnboardingReplay());
        QCOMPARE(fixture.defaults()->value(kProgressKey).toByteArray(), completed);

        const auto replay = walkthroughEvents(fixture, before);
        // The moves go from step 1 to 2, 3, back to 2, to 3 and out. That makes one start, views
        // of 1, 2, 3, 2 and 3, and one completion: seven events, with the step back at index 4.
        QCOMPARE(replay.size(), std::size_t(7));
        QCOMPARE(replay[0], onboardingEvent(AnalyticsEvent::onboardingStarted, "1", "replay", "replay"));
        QCOMPARE(replay[1], onboardingEvent(AnalyticsEvent::onboardingStepViewed, "1", "replay"));
        QCOMPARE(replay[3], onboardingEvent(AnalyticsEvent::onboardingStepViewed, "3", "replay"));
        QCOMPARE(replay[4], onboardingEvent(AnalyticsEvent::onboardingStepViewed, "2", "replay"));
        QVERIFY(replay[6].event() == AnalyticsEvent::onboardingCompleted);
        QCOMPARE(replay[6].metadata().at("action"), std::string("finish"));
        QCOMPARE(replay[6].metadata().at("step"), std::string("3"));
    }

    void aReplayDuringTheFirstRunLeavesItInProgress() {
        StoreFixture fixture;
        auto store = launch(fixture);
        store->onboardingContinue();
        store->replayOnboarding();
        QCOMPARE(store->onboardingStep(), OnboardingStep::browseFirestore);
        store->skipOnboarding();
        // The stored index 1 comes from the first run. The replay began again at step 1 and was
        // skipped there, yet neither its position nor its end reached the settings.
        QCOMPARE(storedProgress(fixture),
                 nlohmann::json({{"completedVersion", 0}, {"inProgressVersion", 1}, {"step", 1}}));

        auto next = launch(fixture);
        QVERIFY(next->isOnboardingPresented());
        QCOMPARE(next->onboardingStep(), OnboardingStep::safeChanges);
    }

    void skippingRecordsTheSourceAndNoCompletion() {
        StoreFixture fixture;
        auto store = launch(fixture);
        store->replayOnboarding();
        store->onboardingContinue();
        const auto before = walkthroughEvents(fixture).size();
        store->skipOnboarding();
        QVERIFY(!store->isOnboardingPresented() && !store->isOnboardingReplay());
        auto events = walkthroughEvents(fixture);
        QCOMPARE(events.size(), before + 1);
        // Both the step and the source are the replay's, though a first run is still in progress
        // beneath it: the replay had moved on to step 2, while the first run stands at step 1.
        QCOMPARE(events.back(), onboardingEvent(AnalyticsEvent::onboardingSkipped, "2", "replay", "skip"));

        // Skipping a first run completes it.
        StoreFixture fresh;
        auto first = launch(fresh);
        first->skipOnboarding();
        QCOMPARE(walkthroughEvents(fresh).back(),
                 onboardingEvent(AnalyticsEvent::onboardingSkipped, "1", "first_run", "skip"));
        QCOMPARE(storedProgress(fresh), nlohmann::json({{"completedVersion", 1}, {"step", 0}}));
    }

    void connectingAtTheEndOpensTheAccountManagerAMomentLater() {
        StoreFixture fixture;
        auto store = launch(fixture);
        store->onboardingContinue();
        store->onboardingContinue();
        QElapsedTimer clock;
        // Started before the call, so that the measured time cannot come out shorter than the
        // delay itself.
        clock.start();
        store->finishOnboardingAndConnect();
        QVERIFY(!store->isOnboardingPresented());
        QVERIFY(!store->isAccountManagerPresented());
        QCOMPARE(storedProgress(fixture), nlohmann::json({{"completedVersion", 1}, {"step", 0}}));

        // The account manager opens from the event loop, which this macro keeps running until the
        // condition holds or its timeout passes. The check before it shows that the walkthrough
        // closes first; the lower bound after it shows that the wait was real.
        QTRY_VERIFY(store->isAccountManagerPresented());
        QVERIFY(clock.elapsed() >= 190);
        const auto events = walkthroughEvents(fixture);
        // The completion comes second to last because the connect event follows it. Its action
        // names the way out that was chosen, in place of the plain "finish".
        QCOMPARE(events[events.size() - 2],
                 onboardingEvent(AnalyticsEvent::onboardingCompleted, "3", "first_run", "connect_firebase"));
        QCOMPARE(events.back(), AnalyticsRecord(AnalyticsEvent::connectStarted, {{"source", "onboarding"}}));
    }

    void exploringTheDemoAtTheEndStartsItAtOnce() {
        StoreFixture fixture;
        auto store = launch(fixture);
        // Called from the first step, without walking through the rest, so the completion below
        // carries step "1".
        store->finishOnboardingAndExploreDemo();
        QVERIFY(!store->isOnboardingPresented());
        // Read without waiting, unlike the account manager above: the demo and its open collection
        // must be there when the call returns.
        QCOMPARE(store->workspaceMode(), WorkspaceMode::demo);
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("users"));
        const auto events = walkthroughEvents(fixture);
        QCOMPARE(events[events.size() - 2],
                 onboardingEvent(AnalyticsEvent::onboardingCompleted, "1", "first_run", "explore_demo"));
        QCOMPARE(events.back(), AnalyticsRecord(AnalyticsEvent::demoStarted, {{"source", "onboarding"}}));
    }
};

// Needs no GUI application: a core application supplies the event loop that the delayed opening
// and the pending events depend on.
QTEST_GUILESS_MAIN(OnboardingStoreTests)
#include "OnboardingStoreTests.moc"
