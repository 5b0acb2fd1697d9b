/*
 * Ties each analytics event to its raw string through one constexpr table and filters the metadata
 * a record may carry. Compile-time checks keep the table in step with the enum, so going from
 * event to string is a plain index, while going from string to event scans the rows. The record's
 * constructor runs the filter, so the in-memory client, which guards its list with a mutex, stores
 * records already reduced.
 */
#include "Values/Telemetry.h"

#include "Values/Unicode.h"

#include <algorithm>

namespace tamrel {

// --- Analytics -----------------------------------------------------------

namespace {

struct EventName {
    AnalyticsEvent event;
    std::string_view rawValue;
};

constexpr EventName eventNames[] = {
    {AnalyticsEvent::firstLaunch, "first_launch"},
    {AnalyticsEvent::onboardingStarted, "onboarding_started"},
    {AnalyticsEvent::onboardingStepViewed, "onboarding_step_viewed"},
    {AnalyticsEvent::onboardingSkipped, "onboarding_skipped"},
    {AnalyticsEvent::onboardingCompleted, "onboarding_completed"},
    {AnalyticsEvent::demoStarted, "demo_started"},
    {AnalyticsEvent::connectStarted, "connect_started"},
    {AnalyticsEvent::accountAddStarted, "account_add_started"},
    {AnalyticsEvent::accountConnected, "account_connected"},
    {AnalyticsEvent::projectOpened, "project_opened"},
    {AnalyticsEvent::databaseOpened, "database_opened"},
    {AnalyticsEvent::collectionOpened, "collection_opened"},
    {AnalyticsEvent::documentOpened, "document_opened"},
    {AnalyticsEvent::documentCreateCompleted, "document_create_completed"},
    {AnalyticsEvent::documentWriteCompleted, "document_write_completed"},
    {AnalyticsEvent::documentDeleted, "document_deleted"},
    {AnalyticsEvent::jsonEditorOpened, "json_editor_opened"},
    {AnalyticsEvent::jsonWriteCompleted, "json_write_completed"},
    {AnalyticsEvent::queryRun, "query_run"},
    {AnalyticsEvent::savedQueryCreated, "saved_query_created"},
    {AnalyticsEvent::importCompleted, "import_completed"},
    {AnalyticsEvent::exportCompleted, "export_completed"},
    {AnalyticsEvent::bulkOperationCompleted, "bulk_operation_completed"},
};

// A new event needs an enumerator, a row at the same position and a larger size in the header's
// array type; this check compares the last two.
static_assert(std::size(eventNames) == std::tuple_size_v<decltype(allAnalyticsEvents)>);

// `toString` indexes the table by the event, so it must follow declaration order.
constexpr bool tableFollowsDeclarationOrder() {
    for (std::size_t i = 0; i < std::size(eventNames); ++i) {
        // For example, projectOpened has the value 9, so its row must be the tenth; swapping it
        // with a neighbour stops the build.
        if (static_cast<std::size_t>(eventNames[i].event) != i) return false;
    }
    return true;
}
static_assert(tableFollowsDeclarationOrder());

constexpr std::array<AnalyticsEvent, std::size(eventNames)> makeAllEvents() {
    std::array<AnalyticsEvent, std::size(eventNames)> events{};
    for (std::size_t i = 0; i < events.size(); ++i) events[i] = eventNames[i].event;
    return events;
}

}  // namespace

// The initializer is a constant expression, so the array is filled before any dynamic initializer
// runs and other files' globals may read it.
const std::array<AnalyticsEvent, 23> allAnalyticsEvents = makeAllEvents();

// The event must be a declared enumerator, as the index is not checked. The view points at a
// string literal and stays valid for the whole run.
std::string_view toString(AnalyticsEvent event) { return eventNames[static_cast<std::size_t>(event)].rawValue; }

std::optional<AnalyticsEvent> analyticsEventFromRawValue(std::string_view rawValue) {
    for (const auto& name : eventNames) {
        if (name.rawValue == rawValue) return name.event;
    }
    return std::nullopt;
}

AnalyticsMetadata AnalyticsRecord::safeMetadata(const AnalyticsMetadata& metadata) {
    AnalyticsMetadata kept;
    for (const auto& [key, value] : metadata) {
        // Other keys are dropped silently: {"step": "2", "Step": "3"} keeps just the first entry.
        if (std::find(allowedMetadataKeys.begin(), allowedMetadataKeys.end(), key) == allowedMetadataKeys.end()) {
            continue;
        }
        // Counted in user-perceived characters, so an emoji or a letter with
        // combining marks is never split.
        kept.emplace(key, unicode::prefixGraphemes(value, maximumMetadataValueLength));
    }
    return kept;
}

void InMemoryAnalyticsClient::record(const AnalyticsRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<AnalyticsRecord> InMemoryAnalyticsClient::records() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so callers can walk it while other threads go
    // on recording.
    return records_;
}

}  // namespace tamrel
