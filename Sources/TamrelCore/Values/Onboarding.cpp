/*
 * Drives the walkthrough as a small state machine over the completed version, the version in
 * progress and the current page. presentationStep opens, resumes or suppresses a run at launch;
 * advance and moveBack then shift the page by its position in allOnboardingSteps, and advancing
 * past the last page ends in complete. The JSON form carries all three values, so a run can resume
 * after a restart.
 */
#include "Values/Onboarding.h"

#include "Values/JSONReading.h"

#include <nlohmann/json.hpp>

namespace tamrel {

std::optional<OnboardingStep> onboardingStepFromRawValue(std::int64_t rawValue) {
    for (OnboardingStep step : allOnboardingSteps) {
        if (tamrel::rawValue(step) == rawValue) return step;
    }
    return std::nullopt;
}

nlohmann::json toJSON(OnboardingStep step) { return rawValue(step); }

OnboardingStep onboardingStepFromJSON(const json::Node& node) {
    std::int64_t value = node.integer();
    if (auto step = onboardingStepFromRawValue(value)) return *step;
    node.fail(json::DecodingErrorKind::dataCorrupted,
              "Cannot initialize OnboardingStep from invalid Int value " + std::to_string(value));
}

void OnboardingProgress::complete() {
    // A stored completed version of 2 stays 2 while currentVersion is 1.
    completedVersion_ = std::max(completedVersion_, currentVersion);
    inProgressVersion_.reset();
    step_ = OnboardingStep::browseFirestore;
}

std::optional<OnboardingStep> OnboardingProgress::presentationStep(bool hasSavedAccounts) {
    if (hasSavedAccounts) {
        complete();
        return std::nullopt;
    }
    // Tested before the resume case, so a finished walkthrough stays hidden even if a later
    // advance set the in-progress mark again.
    if (completedVersion_ >= currentVersion) return std::nullopt;
    if (inProgressVersion_ == currentVersion) return step_;
    inProgressVersion_ = currentVersion;
    step_ = OnboardingStep::browseFirestore;
    return step_;
}

std::optional<OnboardingStep> OnboardingProgress::advance() {
    auto position = std::find(allOnboardingSteps.begin(), allOnboardingSteps.end(), step_);
    // From safeChanges at index 1, 2 < 3 holds and accountIdentity follows; from there 3 < 3 fails
    // and the run completes.
    if (position + 1 < allOnboardingSteps.end()) {
        step_ = *(position + 1);
        inProgressVersion_ = currentVersion;
        return step_;
    }
    complete();
    return std::nullopt;
}

OnboardingStep OnboardingProgress::moveBack() {
    auto position = std::find(allOnboardingSteps.begin(), allOnboardingSteps.end(), step_);
    if (position != allOnboardingSteps.begin() && position != allOnboardingSteps.end()) {
        step_ = *(position - 1);
        inProgressVersion_ = currentVersion;
        return step_;
    }
    return OnboardingStep::browseFirestore;
}

nlohmann::json OnboardingProgress::toJSON() const {
    nlohmann::json object = {{"completedVersion", completedVersion_}, {"step", tamrel::toJSON(step_)}};
    if (inProgressVersion_) object["inProgressVersion"] = *inProgressVersion_;
    return object;
}

OnboardingProgress OnboardingProgress::fromJSON(const json::Node& node) {
    auto object = node.object();
    std::int64_t completed = object.required("completedVersion").integer();
    std::optional<std::int64_t> inProgress;
    // Absence means no run is in progress, whereas an unknown step fails the whole decode.
    if (auto member = object.optional("inProgressVersion")) inProgress = member->integer();
    OnboardingStep step = onboardingStepFromJSON(object.required("step"));
    return OnboardingProgress(completed, inProgress, step);
}

}  // namespace tamrel
