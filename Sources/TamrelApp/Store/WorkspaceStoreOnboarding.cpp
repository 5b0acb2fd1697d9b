// The first-run walkthrough: when it opens, how its buttons move the step and
// close it, the progress kept in the settings so an interrupted walkthrough
// resumes where it stopped, and the product events it records. A replay
// (opened from the menu) moves only the shown step and never touches the
// stored progress.

#include "Store/WorkspaceStore.h"

#include <algorithm>
#include <chrono>

namespace tamrel::app {

namespace {

// The action recorded with the completion event when Continue on the last
// page ends the walkthrough.
constexpr const char* kFinishAction = "finish";

// The delay between closing the walkthrough and what the user chose to do
// next, so that the two sheets do not overlap.
constexpr std::chrono::milliseconds kAfterOnboardingDelay(200);

std::ptrdiff_t stepIndex(OnboardingStep step) {
    auto found = std::find(allOnboardingSteps.begin(), allOnboardingSteps.end(), step);
    return found == allOnboardingSteps.end() ? -1 : found - allOnboardingSteps.begin();
}

}  // namespace

void WorkspaceStore::recordOnboarding(AnalyticsEvent event, const std::optional<std::string>& action) {
    // The metadata tells the state at the moment of the call, not when the
    // event is delivered.
    AnalyticsMetadata metadata{{"step", std::to_string(number(onboardingStep_))},
                               {"source", isOnboardingReplay_ ? "replay" : "first_run"}};
    if (action) metadata["action"] = *action;
    recordEvent(event, metadata);
}

void WorkspaceStore::prepareAutomaticOnboarding(bool hasSavedAccounts) {
    const auto step = onboardingProgress_.presentationStep(hasSavedAccounts);
    if (!step) {
        persistOnboardingProgress();
        return;
    }
    setOnboardingStep(*step);
    setIsOnboardingReplay(false);
    setIsOnboardingPresented(true);
    persistOnboardingProgress();
    recordOnboarding(AnalyticsEvent::onboardingStarted,
                     std::string(*step == OnboardingStep::browseFirestore ? "start" : "resume"));
    recordOnboarding(AnalyticsEvent::onboardingStepViewed);
}

void WorkspaceStore::replayOnboarding() {
    setIsOnboardingReplay(true);
    setOnboardingStep(OnboardingStep::browseFirestore);
    setIsOnboardingPresented(true);
    recordOnboarding(AnalyticsEvent::onboardingStarted, std::string("replay"));
    recordOnboarding(AnalyticsEvent::onboardingStepViewed);
}

void WorkspaceStore::onboardingBack() {
    if (isOnboardingReplay_) {
        const auto index = stepIndex(onboardingStep_);
        if (index <= 0) return;
        setOnboardingStep(allOnboardingSteps[static_cast<std::size_t>(index - 1)]);
    } else {
        setOnboardingStep(onboardingProgress_.moveBack());
        persistOnboardingProgress();
    }
    recordOnboarding(AnalyticsEvent::onboardingStepViewed);
}

void WorkspaceStore::onboardingContinue() {
    if (isOnboardingReplay_) {
        const auto index = stepIndex(onboardingStep_);
        if (index < 0) return;
        if (static_cast<std::size_t>(index) + 1 == allOnboardingSteps.size()) {
            finishOnboarding(kFinishAction, true);
            return;
        }
        setOnboardingStep(allOnboardingSteps[static_cast<std::size_t>(index + 1)]);
    } else {
        const auto next = onboardingProgress_.advance();
        if (!next) {
            finishOnboarding(kFinishAction, true);
            return;
        }
        setOnboardingStep(*next);
        persistOnboardingProgress();
    }
    recordOnboarding(AnalyticsEvent::onboardingStepViewed);
}

void WorkspaceStore::finishOnboarding(const std::string& action, bool recordsCompletionEvent) {
    if (!isOnboardingReplay_) {
        onboardingProgress_.complete();
        persistOnboardingProgress();
    }
    setIsOnboardingPresented(false);
    setIsOnboardingReplay(false);
    if (recordsCompletionEvent) recordOnboarding(AnalyticsEvent::onboardingCompleted, action);
}

void WorkspaceStore::skipOnboarding() {
    // Recorded first, while the replay flag still tells the source.
    recordOnboarding(AnalyticsEvent::onboardingSkipped, std::string("skip"));
    finishOnboarding("skip", false);
}

void WorkspaceStore::finishOnboardingAndConnect() {
    finishOnboarding("connect_firebase", true);
    recordEvent(AnalyticsEvent::connectStarted, {{"source", "onboarding"}});
    presentAfterOnboarding([this] { setIsAccountManagerPresented(true); });
}

void WorkspaceStore::finishOnboardingAndExploreDemo() {
    finishOnboarding("explore_demo", true);
    recordEvent(AnalyticsEvent::demoStarted, {{"source", "onboarding"}});
    startDemo();
}

void WorkspaceStore::presentAfterOnboarding(std::function<void()> action) {
    // The pending action holds the store until it has run; nothing cancels it.
    QTimer::singleShot(kAfterOnboardingDelay, Qt::PreciseTimer, this,
                       [self = shared_from_this(), action = std::move(action)] { action(); });
}

}  // namespace tamrel::app
