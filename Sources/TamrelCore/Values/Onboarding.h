#pragma once

// The first-run walkthrough's pages and how far the user got through them.

#include "Values/JSON.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tamrel {

// The walkthrough's pages, in the order they are shown.
enum class OnboardingStep : std::int32_t {
    browseFirestore = 0,
    safeChanges = 1,
    accountIdentity = 2,
};

inline constexpr std::array<OnboardingStep, 3> allOnboardingSteps = {
    OnboardingStep::browseFirestore, OnboardingStep::safeChanges, OnboardingStep::accountIdentity};

constexpr std::int32_t rawValue(OnboardingStep step) { return static_cast<std::int32_t>(step); }
// The page's position counted from 1, for display.
constexpr std::int32_t number(OnboardingStep step) { return rawValue(step) + 1; }
// 0, 1 or 2; nothing for any other value.
std::optional<OnboardingStep> onboardingStepFromRawValue(std::int64_t rawValue);
// The raw value as a JSON number; any other number fails with dataCorrupted.
nlohmann::json toJSON(OnboardingStep step);
OnboardingStep onboardingStepFromJSON(const json::Node& node);

// How far the user got through the walkthrough, and which walkthrough version
// was completed. The application keeps its JSON form in the user settings and
// changes it only through the operations below, which return the page to show.
class OnboardingProgress {
public:
    // The walkthrough version described by `OnboardingStep`. It is offered
    // while the completed version is below this one.
    static constexpr std::int64_t currentVersion = 1;

    // The starting value: nothing completed, nothing in progress, first page.
    // Also what the application uses when its stored progress is missing or
    // does not decode.
    OnboardingProgress() = default;
    OnboardingProgress(std::int64_t completedVersion, std::optional<std::int64_t> inProgressVersion,
                       OnboardingStep step)
        : completedVersion_(completedVersion), inProgressVersion_(inProgressVersion), step_(step) {}

    // The highest version completed or skipped; 0 when none.
    std::int64_t completedVersion() const { return completedVersion_; }
    // The version the user is in the middle of; absent when none.
    std::optional<std::int64_t> inProgressVersion() const { return inProgressVersion_; }
    // The page shown, or to show on resume.
    OnboardingStep step() const { return step_; }

    // The page to show at launch, or nothing. A user with a saved account is
    // never shown the walkthrough and it counts as completed; otherwise an
    // unfinished walkthrough of this version resumes where it was left, and
    // any other unfinished state starts over from the first page.
    std::optional<OnboardingStep> presentationStep(bool hasSavedAccounts);
    // Continue: the next page, or nothing (and completed) after the last.
    std::optional<OnboardingStep> advance();
    // Back: the previous page; on the first page nothing changes.
    OnboardingStep moveBack();
    // Marks this version completed; never lowers `completedVersion`.
    void complete();

    friend bool operator==(const OnboardingProgress&, const OnboardingProgress&) = default;

    // {"completedVersion", "inProgressVersion" (only when present), "step"}.
    nlohmann::json toJSON() const;
    static OnboardingProgress fromJSON(const json::Node& node);

private:
    std::int64_t completedVersion_ = 0;
    std::optional<std::int64_t> inProgressVersion_;
    OnboardingStep step_ = OnboardingStep::browseFirestore;
};

}  // namespace tamrel
