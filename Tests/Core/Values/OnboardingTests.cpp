/*
 * Checks the walkthrough's saved progress: which step is presented at launch, how moving forward
 * and back changes it, and how it is written to and read from JSON. A progress value holds a
 * completed version, an optional in-progress version and a current step. The operations change
 * that value in place and return the step to show, so the tests check both the return value and
 * the state left behind. The JSON tests cover the exact text written and the kind of error raised
 * for bad input.
 */
#include "Values/Onboarding.h"

#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tamrel;

namespace {

using Step = OnboardingStep;

// Goes from text to value in one call, so syntax errors and wrong fields both reach the caller as
// json::DecodingError.
OnboardingProgress decodeProgress(const std::string& text) { return json::decode(text, OnboardingProgress::fromJSON); }

}  // namespace

TEST(OnboardingStepTests, RawValuesAndNumbers) {
    EXPECT_EQ(allOnboardingSteps, (std::array{Step::browseFirestore, Step::safeChanges, Step::accountIdentity}));
    // Raw values count from 0 and displayed numbers from 1, so the last step has raw value 2 and
    // number 3.
    for (Step step : allOnboardingSteps) {
        EXPECT_EQ(onboardingStepFromRawValue(rawValue(step)), step);
        EXPECT_EQ(number(step), rawValue(step) + 1);
    }
    EXPECT_EQ(number(Step::accountIdentity), 3);
    // Values just outside 0 to 2 give no step; they are not clamped to the nearest one.
    EXPECT_EQ(onboardingStepFromRawValue(3), std::nullopt);
    EXPECT_EQ(onboardingStepFromRawValue(-1), std::nullopt);
}

TEST(OnboardingProgressTests, PresentationAtLaunch) {
    // The braces hold completed version, in-progress version and step, in that order. The
    // walkthrough resumes only when the in-progress version is 1; with 2 it restarts at the first
    // step. A completed version of 1 or more shows nothing and leaves the progress untouched,
    // while a saved account marks it completed and resets the step.
    struct Case {
        const char* name;
        OnboardingProgress start;
        bool hasSavedAccounts;
        std::optional<Step> shown;
        OnboardingProgress end;
    } cases[] = {
        {"first launch starts", {}, false, Step::browseFirestore, {0, 1, Step::browseFirestore}},
        {"unfinished walkthrough resumes",
         {0, 1, Step::safeChanges},
         false,
         Step::safeChanges,
         {0, 1, Step::safeChanges}},
        {"walkthrough of another version restarts",
         {0, 2, Step::accountIdentity},
         false,
         Step::browseFirestore,
         {0, 1, Step::browseFirestore}},
        {"completed is not shown",
         {1, std::nullopt, Step::safeChanges},
         false,
         std::nullopt,
         {1, std::nullopt, Step::safeChanges}},
        {"later version completed is not shown",
         {4, 1, Step::safeChanges},
         false,
         std::nullopt,
         {4, 1, Step::safeChanges}},
        {"saved account completes a fresh progress", {}, true, std::nullopt, {1, std::nullopt, Step::browseFirestore}},
        {"saved account completes mid-walkthrough",
         {0, 1, Step::accountIdentity},
         true,
         std::nullopt,
         {1, std::nullopt, Step::browseFirestore}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingProgress progress = c.start;
        // This call may modify the progress, so it has to run before the end state is compared.
        EXPECT_EQ(progress.presentationStep(c.hasSavedAccounts), c.shown);
        EXPECT_EQ(progress, c.end);
    }
}

TEST(OnboardingProgressTests, ContinueThroughToCompletion) {
    OnboardingProgress progress(0, std::nullopt, Step::browseFirestore);
    // Moving on marks the walkthrough as in progress even when it was not.
    EXPECT_EQ(progress.advance(), Step::safeChanges);
    EXPECT_EQ(progress, OnboardingProgress(0, 1, Step::safeChanges));
    EXPECT_EQ(progress.advance(), Step::accountIdentity);
    // Advancing past the last step returns no step and completes the walkthrough, which also
    // clears the in-progress version and returns the step to the first.
    EXPECT_EQ(progress.advance(), std::nullopt);
    EXPECT_EQ(progress, OnboardingProgress(1, std::nullopt, Step::browseFirestore));
    // Once completed, launch no longer shows it.
    EXPECT_EQ(progress.presentationStep(false), std::nullopt);
}

TEST(OnboardingProgressTests, MoveBack) {
    // There is nothing before the first step, so moving back returns that same step and does not
    // mark the walkthrough as in progress.
    OnboardingProgress first(0, std::nullopt, Step::browseFirestore);
    EXPECT_EQ(first.moveBack(), Step::browseFirestore);
    EXPECT_EQ(first, OnboardingProgress(0, std::nullopt, Step::browseFirestore));

    OnboardingProgress last(0, std::nullopt, Step::accountIdentity);
    EXPECT_EQ(last.moveBack(), Step::safeChanges);
    // An actual move back does set the in-progress version to 1, as moving forward does.
    EXPECT_EQ(last, OnboardingProgress(0, 1, Step::safeChanges));
    EXPECT_EQ(last.moveBack(), Step::browseFirestore);
    EXPECT_EQ(last, OnboardingProgress(0, 1, Step::browseFirestore));
}

TEST(OnboardingProgressTests, CompleteNeverLowersTheVersion) {
    // The result is the larger of the old version and 1: 0 and -1 become 1, while 3 stays 3.
    for (auto [before, after] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {3, 3}, {-1, 1}}) {
        OnboardingProgress progress(before, 1, Step::accountIdentity);
        progress.complete();
        EXPECT_EQ(progress, OnboardingProgress(after, std::nullopt, Step::browseFirestore)) << before;
    }
}

TEST(OnboardingProgressTests, JSONForm) {
    // A missing in-progress version is left out of the output rather than written as null.
    EXPECT_EQ(json::serialize(OnboardingProgress().toJSON()), R"({"completedVersion":0,"step":0})");
    OnboardingProgress inProgress(0, 1, Step::accountIdentity);
    EXPECT_EQ(json::serialize(inProgress.toJSON()), R"({"completedVersion":0,"inProgressVersion":1,"step":2})");
    EXPECT_EQ(decodeProgress(json::serialize(inProgress.toJSON())), inProgress);
    // When reading, an explicit null means the same as an absent key, and unknown keys are
    // ignored.
    EXPECT_EQ(decodeProgress(R"({"completedVersion":1,"inProgressVersion":null,"step":1,"other":"x"})"),
              OnboardingProgress(1, std::nullopt, Step::safeChanges));

    // A value of the wrong JSON type is a type mismatch, whereas a number that cannot be used,
    // such as step 3 or version 0.5, counts as corrupted data. Text that is cut off is also
    // reported as corrupted.
    struct Failure {
        const char* text;
        json::DecodingErrorKind kind;
    } failures[] = {
        {R"({"completedVersion":0,"step":3})", json::DecodingErrorKind::dataCorrupted},
        {R"({"completedVersion":0,"step":-1})", json::DecodingErrorKind::dataCorrupted},
        {R"({"completedVersion":0,"step":"1"})", json::DecodingErrorKind::typeMismatch},
        {R"({"completedVersion":0})", json::DecodingErrorKind::keyNotFound},
        {R"({"step":0})", json::DecodingErrorKind::keyNotFound},
        {R"({"completedVersion":0.5,"step":0})", json::DecodingErrorKind::dataCorrupted},
        {R"({"completedVersion":0,"step":0,"inProgressVersion":"1"})", json::DecodingErrorKind::typeMismatch},
        {R"([0,0])", json::DecodingErrorKind::typeMismatch},
        {R"({"completedVersion":0,"step":0)", json::DecodingErrorKind::dataCorrupted},
    };
    for (const auto& failure : failures) {
        try {
            decodeProgress(failure.text);
            // Reached only if decoding succeeded; without it, a case that raises no error would
            // pass unnoticed.
            ADD_FAILURE() << failure.text << " decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), failure.kind) << failure.text << ": " << error.what();
        }
    }
}
