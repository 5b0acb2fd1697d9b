/*
 * Decides whether a write may go ahead from the environment kind and one optional expiry instant,
 * which enableTemporaryWrites sets, lock clears and canWrite compares with the caller's time.
 */
#include "Values/EnvironmentSafety.h"

#include <limits>

namespace tamrel {

std::optional<WriteRisk> writeRiskFromRawValue(std::int64_t rawValue) {
    switch (rawValue) {
        case 0: return WriteRisk::ordinary;
        case 1: return WriteRisk::destructive;
        case 2: return WriteRisk::bulk;
        default: return std::nullopt;
    }
}

bool EnvironmentProtectionPolicy::canWrite(Instant at) const {
    if (!environment_.isProduction()) return true;
    return writeAccessExpiresAt_.has_value() && *writeAccessExpiresAt_ > at;
}

bool EnvironmentProtectionPolicy::requiresConfirmation(WriteRisk risk) const {
    if (environment_.isProduction()) return true;
    return risk == WriteRisk::destructive || risk == WriteRisk::bulk;
}

// A zero or negative duration stores an end that is not after `at`, so canWrite(at) is then false.
void EnvironmentProtectionPolicy::enableTemporaryWrites(Instant at, Duration duration) {
    if (!environment_.isProduction()) return;
    // Clamp at the ends of the instant's range rather than overflow.
    using Rep = Duration::rep;
    Rep start = at.time_since_epoch().count();
    Rep length = duration.count();
    Rep end;
    if (__builtin_add_overflow(start, length, &end)) {
        // A sum overflows only when both operands have the same sign, so the sign of `length`
        // tells which end of the range was passed.
        end = length > 0 ? std::numeric_limits<Rep>::max() : std::numeric_limits<Rep>::min();
    }
    writeAccessExpiresAt_ = Instant(Duration(end));
}

void EnvironmentProtectionPolicy::lock() { writeAccessExpiresAt_.reset(); }

}  // namespace tamrel
