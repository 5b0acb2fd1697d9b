#include "Values/Telemetry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamrel;

namespace {

using Step = OnboardingStep;

OnboardingProgress decodeProgress(const std::string& text) { return json::decode(text, OnboardingProgress::fromJSON); }

std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

}  // namespace

// --- Onboarding ----------------------------------------------------------

TEST(OnboardingStepTests, RawValuesAndNumbers) {
    EXPECT_EQ(allOnboardingSteps, (std::array{Step::browseFirestore, Step::safeChanges, Step::accountIdentity}));
    for (Step step : allOnboardingSteps) {
        EXPECT_EQ(onboardingStepFromRawValue(rawValue(step)), step);
        EXPECT_EQ(number(step), rawValue(step) + 1);
    }
    EXPECT_EQ(number(Step::accountIdentity), 3);
    EXPECT_EQ(onboardingStepFromRawValue(3), std::nullopt);
    EXPECT_EQ(onboardingStepFromRawValue(-1), std::nullopt);
}

TEST(OnboardingProgressTests, PresentationAtLaunch) {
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
    EXPECT_EQ(progress.advance(), std::nullopt);
    EXPECT_EQ(progress, OnboardingProgress(1, std::nullopt, Step::browseFirestore));
    // Once completed, launch no longer shows it.
    EXPECT_EQ(progress.presentationStep(false), std::nullopt);
}

TEST(OnboardingProgressTests, MoveBack) {
    OnboardingProgress first(0, std::nullopt, Step::browseFirestore);
    EXPECT_EQ(first.moveBack(), Step::browseFirestore);
    EXPECT_EQ(first, OnboardingProgress(0, std::nullopt, Step::browseFirestore));

    OnboardingProgress last(0, std::nullopt, Step::accountIdentity);
    EXPECT_EQ(last.moveBack(), Step::safeChanges);
    EXPECT_EQ(last, OnboardingProgress(0, 1, Step::safeChanges));
    EXPECT_EQ(last.moveBack(), Step::browseFirestore);
    EXPECT_EQ(last, OnboardingProgress(0, 1, Step::browseFirestore));
}

TEST(OnboardingProgressTests, CompleteNeverLowersTheVersion) {
    for (auto [before, after] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {3, 3}, {-1, 1}}) {
        OnboardingProgress progress(before, 1, Step::accountIdentity);
        progress.complete();
        EXPECT_EQ(progress, OnboardingProgress(after, std::nullopt, Step::browseFirestore)) << before;
    }
}

TEST(OnboardingProgressTests, JSONForm) {
    EXPECT_EQ(json::serialize(OnboardingProgress().toJSON()), R"({"completedVersion":0,"step":0})");
    OnboardingProgress inProgress(0, 1, Step::accountIdentity);
    EXPECT_EQ(json::serialize(inProgress.toJSON()), R"({"completedVersion":0,"inProgressVersion":1,"step":2})");
    EXPECT_EQ(decodeProgress(json::serialize(inProgress.toJSON())), inProgress);
    EXPECT_EQ(decodeProgress(R"({"completedVersion":1,"inProgressVersion":null,"step":1,"other":"x"})"),
              OnboardingProgress(1, std::nullopt, Step::safeChanges));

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
            ADD_FAILURE() << failure.text << " decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), failure.kind) << failure.text << ": " << error.what();
        }
    }
}

// --- Analytics -----------------------------------------------------------

TEST(AnalyticsEventTests, RawValues) {
    EXPECT_EQ(allAnalyticsEvents.size(), 23u);
    EXPECT_EQ(allAnalyticsEvents.front(), AnalyticsEvent::firstLaunch);
    EXPECT_EQ(allAnalyticsEvents.back(), AnalyticsEvent::bulkOperationCompleted);
    EXPECT_EQ(toString(AnalyticsEvent::firstLaunch), "first_launch");
    EXPECT_EQ(toString(AnalyticsEvent::documentCreateCompleted), "document_create_completed");
    EXPECT_EQ(toString(AnalyticsEvent::queryRun), "query_run");
    for (AnalyticsEvent event : allAnalyticsEvents) EXPECT_EQ(analyticsEventFromRawValue(toString(event)), event);
    EXPECT_EQ(analyticsEventFromRawValue("firstLaunch"), std::nullopt);
    EXPECT_EQ(analyticsEventFromRawValue("FIRST_LAUNCH"), std::nullopt);
    EXPECT_EQ(analyticsEventFromRawValue(""), std::nullopt);
}

TEST(AnalyticsRecordTests, KeepsOnlyAllowedKeys) {
    AnalyticsRecord record(AnalyticsEvent::onboardingStepViewed,
                           {{"step", "2"}, {"email", "ann@example.com"}, {"Step", "3"}, {"source", ""}});
    EXPECT_EQ(record.event(), AnalyticsEvent::onboardingStepViewed);
    EXPECT_EQ(record.metadata(), (AnalyticsMetadata{{"source", ""}, {"step", "2"}}));

    AnalyticsMetadata all;
    for (auto key : AnalyticsRecord::allowedMetadataKeys) all.emplace(std::string(key), "v");
    EXPECT_EQ(AnalyticsRecord(AnalyticsEvent::queryRun, all).metadata(), all);
    EXPECT_TRUE(AnalyticsRecord(AnalyticsEvent::queryRun, {{"token", "secret"}}).metadata().empty());
    EXPECT_TRUE(AnalyticsRecord(AnalyticsEvent::queryRun).metadata().empty());

    // Keys outside the set make no difference to equality.
    EXPECT_EQ(AnalyticsRecord(AnalyticsEvent::queryRun, {{"collection", "users"}, {"email", "a"}}),
              AnalyticsRecord(AnalyticsEvent::queryRun, {{"collection", "users"}, {"email", "b"}}));
    EXPECT_NE(AnalyticsRecord(AnalyticsEvent::queryRun, {{"collection", "users"}}),
              AnalyticsRecord(AnalyticsEvent::documentOpened, {{"collection", "users"}}));
}

TEST(AnalyticsRecordTests, CutsValuesToEightyCharacters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster, five code points
    const std::string flag = "\U0001F1F3\U0001F1F4";                          // one cluster, two code points
    const std::string heart = "\u2764\uFE0F";                                 // one cluster, two code points
    const std::string accented = "e\u0301";                                   // one cluster, two code points
    struct Case {
        const char* name;
        std::string value;
        std::string kept;
    } cases[] = {
        {"81 letters", std::string(81, 'a'), std::string(80, 'a')},
        {"80 letters", std::string(80, 'b'), std::string(80, 'b')},
        {"empty", "", ""},
        {"100 flags", repeat(flag, 100), repeat(flag, 80)},
        {"100 red hearts", repeat(heart, 100), repeat(heart, 80)},
        {"100 families", repeat(family, 100), repeat(family, 80)},
        {"81 accented letters", repeat(accented, 81), repeat(accented, 80)},
        {"80 accented letters", repeat(accented, 80), repeat(accented, 80)},
    };
    for (const auto& c : cases) {
        AnalyticsRecord record(AnalyticsEvent::collectionOpened, {{"collection", c.value}});
        EXPECT_EQ(record.metadata().at("collection"), c.kept) << c.name;
    }
}

TEST(AnalyticsClientTests, InMemoryClientKeepsRecordsInOrder) {
    InMemoryAnalyticsClient client;
    EXPECT_TRUE(client.allRecords().empty());
    std::vector<AnalyticsRecord> sent{AnalyticsRecord(AnalyticsEvent::firstLaunch),
                                      AnalyticsRecord(AnalyticsEvent::projectOpened, {{"environment", "production"}}),
                                      AnalyticsRecord(AnalyticsEvent::queryRun, {{"collection", "users"}})};
    for (const auto& record : sent) client.record(record);
    EXPECT_EQ(client.allRecords(), sent);
    EXPECT_EQ(client.records(), sent);

    NoopAnalyticsClient noop;
    AnalyticsClient& any = noop;
    any.record(sent.front());
}

TEST(AnalyticsClientTests, InMemoryClientTakesConcurrentRecordsWhole) {
    InMemoryAnalyticsClient client;
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> senders;
    for (int i = 0; i < threads; ++i) {
        senders.emplace_back([&client, i] {
            for (int n = 0; n < perThread; ++n) {
                client.record(AnalyticsRecord(AnalyticsEvent::documentOpened,
                                              {{"source", std::to_string(i)}, {"count", std::to_string(n)}}));
            }
        });
    }
    for (auto& sender : senders) sender.join();
    auto records = client.allRecords();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(threads * perThread));
    // Each sender's records arrive in the order it sent them.
    std::vector<int> next(threads, 0);
    for (const auto& record : records) {
        int sender = std::stoi(record.metadata().at("source"));
        EXPECT_EQ(std::stoi(record.metadata().at("count")), next[sender]++);
    }
}
