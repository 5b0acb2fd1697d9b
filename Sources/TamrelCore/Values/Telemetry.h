#pragma once

// The first-run walkthrough's progress, and product analytics records with
// the clients that receive them.

#include "Values/JSON.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

// --- Onboarding ----------------------------------------------------------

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

// --- Analytics -----------------------------------------------------------

// Named product events.
enum class AnalyticsEvent {
    firstLaunch,
    onboardingStarted,
    onboardingStepViewed,
    onboardingSkipped,
    onboardingCompleted,
    demoStarted,
    connectStarted,
    accountAddStarted,
    accountConnected,
    projectOpened,
    databaseOpened,
    collectionOpened,
    documentOpened,
    documentCreateCompleted,
    documentWriteCompleted,
    documentDeleted,
    jsonEditorOpened,
    jsonWriteCompleted,
    queryRun,
    savedQueryCreated,
    importCompleted,
    exportCompleted,
    bulkOperationCompleted,
};

// Every event in declaration order.
extern const std::array<AnalyticsEvent, 23> allAnalyticsEvents;
// The snake-case raw value, such as "first_launch".
std::string_view toString(AnalyticsEvent event);
// Exactly the raw values; nothing for any other string.
std::optional<AnalyticsEvent> analyticsEventFromRawValue(std::string_view rawValue);

using AnalyticsMetadata = std::map<std::string, std::string>;

// One event with its metadata. The metadata is filtered when the record is
// made: only the allowed keys are kept (exact, case-sensitive), and each value
// is cut to its first 80 user-perceived characters, so no record can carry
// anything else.
class AnalyticsRecord {
public:
    static constexpr std::array<std::string_view, 10> allowedMetadataKeys = {
        "account_kind", "environment", "collection", "operation", "result",
        "count",        "language",    "step",       "action",    "source"};
    static constexpr std::size_t maximumMetadataValueLength = 80;

    explicit AnalyticsRecord(AnalyticsEvent event, const AnalyticsMetadata& metadata = {})
        : event_(event), metadata_(safeMetadata(metadata)) {}

    AnalyticsEvent event() const { return event_; }
    const AnalyticsMetadata& metadata() const { return metadata_; }

    friend bool operator==(const AnalyticsRecord&, const AnalyticsRecord&) = default;

private:
    static AnalyticsMetadata safeMetadata(const AnalyticsMetadata& metadata);

    AnalyticsEvent event_;
    AnalyticsMetadata metadata_;
};

// Receives analytics records. Recording never fails.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void record(const AnalyticsRecord& record) = 0;
};

// Records nothing: no event leaves the process.
class NoopAnalyticsClient final : public AnalyticsClient {
public:
    void record(const AnalyticsRecord&) override {}
};

// Keeps every record in memory, in the order received. Safe to call from any
// thread; calls run one at a time.
class InMemoryAnalyticsClient final : public AnalyticsClient {
public:
    void record(const AnalyticsRecord& record) override;
    // A copy of the records, oldest first.
    std::vector<AnalyticsRecord> records() const;
    std::vector<AnalyticsRecord> allRecords() const { return records(); }

private:
    mutable std::mutex mutex_;
    std::vector<AnalyticsRecord> records_;
};

}  // namespace tamrel
