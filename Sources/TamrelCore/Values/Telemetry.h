#pragma once

// Product analytics records and the clients that receive them.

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
