/*
 * Checks the rules that decide whether an environment may be written to at a given moment and
 * whether a write must be confirmed first. Times are passed in as arguments, so the tests use a
 * fixed instant with offsets and never read a clock. In production a write needs a grant that has
 * not ended: enableTemporaryWrites sets its end and lock removes it. In the other environments the
 * stored end has no say, and confirmation depends on the kind of environment and the risk, not on
 * a grant.
 */
#include "Values/EnvironmentSafety.h"

#include <gtest/gtest.h>

using namespace tamrel;
using namespace std::chrono_literals;

namespace {

// Has a fraction down to the microsecond, so the sums below also work on an instant that is not a
// whole second.
const Instant t = *parseRFC3339("2024-05-06T07:08:09.123456Z");

}  // namespace

TEST(EnvironmentProtectionPolicyTests, ProductionIsLockedWithoutAGrant) {
    EnvironmentProtectionPolicy policy(EnvironmentKind::production());
    EXPECT_FALSE(policy.writeAccessExpiresAt().has_value());
    // Without a grant the answer does not depend on the time: the zero instant, t and a moment
    // long after are all refused.
    for (Instant at : {Instant{}, t, t + 1000h}) EXPECT_FALSE(policy.canWrite(at));
    for (WriteRisk risk : {WriteRisk::ordinary, WriteRisk::destructive, WriteRisk::bulk}) {
        EXPECT_TRUE(policy.requiresConfirmation(risk)) << rawValue(risk);
    }
    // A grant that already ended locks as well as none.
    EnvironmentProtectionPolicy ended(EnvironmentKind::production(), t - 1s);
    EXPECT_FALSE(ended.canWrite(t));
}

TEST(EnvironmentProtectionPolicyTests, GrantAllowsWritesStrictlyBeforeItsEnd) {
    EnvironmentProtectionPolicy policy(EnvironmentKind::production());
    // The usual duration is 900 seconds. The grant covers t up to but not including t + 900s, so
    // the last writable microsecond is t + 899999999us.
    policy.enableTemporaryWrites(t, EnvironmentProtectionPolicy::temporaryWriteDuration);
    EXPECT_EQ(policy.writeAccessExpiresAt(), t + 900s);
    EXPECT_TRUE(policy.canWrite(t));
    EXPECT_TRUE(policy.canWrite(t + 899999ms));
    EXPECT_TRUE(policy.canWrite(t + 899999999us));
    EXPECT_FALSE(policy.canWrite(t + 900s));
    EXPECT_FALSE(policy.canWrite(t + 901s));
    // Confirmation is still needed in production while granted.
    EXPECT_TRUE(policy.requiresConfirmation(WriteRisk::ordinary));

    // A new grant replaces the end, later or earlier.
    policy.enableTemporaryWrites(t + 600s, 900s);
    EXPECT_EQ(policy.writeAccessExpiresAt(), t + 1500s);
    EXPECT_TRUE(policy.canWrite(t + 1499s));
    // Starting again from t with 10 seconds moves the end back from t + 1500s to t + 10s.
    // Durations never add up.
    policy.enableTemporaryWrites(t, 10s);
    EXPECT_EQ(policy.writeAccessExpiresAt(), t + 10s);
    EXPECT_FALSE(policy.canWrite(t + 10s));

    // A duration with a fraction is kept whole.
    policy.enableTemporaryWrites(t, 1500ms);
    // 1500ms is 1500000us, so one microsecond less is still inside the grant. Rounding to whole
    // seconds would break one of these two checks.
    EXPECT_TRUE(policy.canWrite(t + 1499999us));
    EXPECT_FALSE(policy.canWrite(t + 1500ms));

    // The grant before it had ended by t + 1500ms but still covers t; a fresh one makes sure that
    // the lock, not an expiry, refuses the write.
    policy.enableTemporaryWrites(t, 900s);
    policy.lock();
    EXPECT_FALSE(policy.writeAccessExpiresAt().has_value());
    EXPECT_FALSE(policy.canWrite(t));
}

TEST(EnvironmentProtectionPolicyTests, OtherEnvironmentsAreAlwaysWritable) {
    // The custom environment named "production" belongs here: protection follows the kind, not the
    // name.
    for (const auto& environment : {EnvironmentKind::development(), EnvironmentKind::staging(),
                                    EnvironmentKind::custom("qa"), EnvironmentKind::custom("production")}) {
        SCOPED_TRACE(environment.displayName());
        // The end lies an hour before t, which would lock production, yet writing is allowed.
        EnvironmentProtectionPolicy policy(environment, t - 1h);
        EXPECT_TRUE(policy.canWrite(t));
        EXPECT_FALSE(policy.requiresConfirmation(WriteRisk::ordinary));
        EXPECT_TRUE(policy.requiresConfirmation(WriteRisk::destructive));
        EXPECT_TRUE(policy.requiresConfirmation(WriteRisk::bulk));

        // A grant leaves the policy as it was; a lock clears the expiry.
        policy.enableTemporaryWrites(t, 900s);
        EXPECT_EQ(policy.writeAccessExpiresAt(), t - 1h);
        policy.lock();
        EXPECT_FALSE(policy.writeAccessExpiresAt().has_value());
        EXPECT_TRUE(policy.canWrite(t));

        EnvironmentProtectionPolicy fresh(environment);
        fresh.enableTemporaryWrites(t, 900s);
        EXPECT_FALSE(fresh.writeAccessExpiresAt().has_value());
    }
    EXPECT_EQ(EnvironmentProtectionPolicy().environment(), EnvironmentKind::development());
}

TEST(EnvironmentProtectionPolicyTests, GrantAtTheEndOfTimeDoesNotOverflow) {
    EnvironmentProtectionPolicy policy(EnvironmentKind::production());
    Instant last = Instant::max();
    // Adding 900s to a moment one second before the largest Instant would overflow, so the end is
    // held at that largest value. It is still later than the moment of the grant, which therefore
    // works.
    policy.enableTemporaryWrites(last - 1s, 900s);
    EXPECT_EQ(policy.writeAccessExpiresAt(), last);
    EXPECT_TRUE(policy.canWrite(last - 1s));
}

TEST(EnvironmentProtectionPolicyTests, Equality) {
    using P = EnvironmentProtectionPolicy;
    EXPECT_EQ(P(EnvironmentKind::production(), t), P(EnvironmentKind::production(), t));
    EXPECT_NE(P(EnvironmentKind::production(), t), P(EnvironmentKind::production(), t + 1us));
    EXPECT_NE(P(EnvironmentKind::production(), t), P(EnvironmentKind::production()));
    // Custom names are compared with their case.
    EXPECT_NE(P(EnvironmentKind::custom("qa")), P(EnvironmentKind::custom("QA")));
    EXPECT_NE(P(EnvironmentKind::custom("production")), P(EnvironmentKind::production()));
}

TEST(WriteRiskTests, RawValuesAndOrder) {
    EXPECT_EQ(writeRiskFromRawValue(0), WriteRisk::ordinary);
    EXPECT_EQ(writeRiskFromRawValue(1), WriteRisk::destructive);
    EXPECT_EQ(writeRiskFromRawValue(2), WriteRisk::bulk);
    // Numbers outside 0 to 2 give no risk at all instead of being cast to an enumerator that does
    // not exist.
    EXPECT_EQ(writeRiskFromRawValue(3), std::nullopt);
    EXPECT_EQ(writeRiskFromRawValue(-1), std::nullopt);
    EXPECT_LT(WriteRisk::ordinary, WriteRisk::destructive);
    EXPECT_LT(WriteRisk::destructive, WriteRisk::bulk);
}
