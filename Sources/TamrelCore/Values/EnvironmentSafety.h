#pragma once

// Write protection of the active workspace: whether writes may reach it at a
// given moment, and whether a set of writes needs the user's confirmation.

#include "Values/Instant.h"
#include "Values/Models.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace tamrel {

// How much harm a write can do, ordered by raw value:
// ordinary < destructive < bulk.
enum class WriteRisk : std::int32_t {
    ordinary = 0,
    destructive = 1,
    bulk = 2,
};

constexpr std::int32_t rawValue(WriteRisk risk) { return static_cast<std::int32_t>(risk); }
// 0, 1 or 2; nothing for any other value.
std::optional<WriteRisk> writeRiskFromRawValue(std::int64_t rawValue);

// The write lock of one environment. Production is locked unless a timed
// grant is open; every other environment is always writable but asks for
// confirmation of risky writes.
//
// The policy has no clock of its own: every question carries the instant to
// judge, so a grant expires without any event and callers decide what "now"
// is.
class EnvironmentProtectionPolicy {
public:
    using Duration = std::chrono::microseconds;

    // How long one unlock of production writes lasts.
    static constexpr std::chrono::seconds temporaryWriteDuration{900};

    explicit EnvironmentProtectionPolicy(EnvironmentKind environment = EnvironmentKind::development(),
                                         std::optional<Instant> writeAccessExpiresAt = std::nullopt)
        : environment_(std::move(environment)), writeAccessExpiresAt_(writeAccessExpiresAt) {}

    const EnvironmentKind& environment() const { return environment_; }
    // The end of the current grant; absent when there is none.
    const std::optional<Instant>& writeAccessExpiresAt() const { return writeAccessExpiresAt_; }

    // Production: only while a grant ends strictly after `at`. Others: always.
    bool canWrite(Instant at) const;
    // Production: always. Others: for destructive and bulk writes.
    bool requiresConfirmation(WriteRisk risk) const;
    // Production: the grant now ends at `at` + `duration`, replacing any
    // earlier end, later or not. Others: no change.
    void enableTemporaryWrites(Instant at, Duration duration);
    // Ends any grant at once.
    void lock();

    friend bool operator==(const EnvironmentProtectionPolicy&, const EnvironmentProtectionPolicy&) = default;

private:
    EnvironmentKind environment_;
    std::optional<Instant> writeAccessExpiresAt_;
};

}  // namespace tamrel
