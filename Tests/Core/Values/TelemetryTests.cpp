/*
 * Tests the analytics values and the clients that take them. Event names must survive a round trip
 * through their raw strings, and a record is filtered and shortened as it is constructed, so the
 * tests read the outcome back through metadata(). The client tests then send finished records and
 * compare what was kept, first in sequence and then from several threads at once.
 */
#include "Values/Telemetry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tamrel;

namespace {

// Appends the piece whole each time, so a cluster of several code points is never split; a count
// of 0 gives an empty string.
std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

}  // namespace

// --- Analytics -----------------------------------------------------------

TEST(AnalyticsEventTests, RawValues) {
    // The size, the first and the last event pin the list, so adding an event means changing the
    // count here too.
    EXPECT_EQ(allAnalyticsEvents.size(), 23u);
    EXPECT_EQ(allAnalyticsEvents.front(), AnalyticsEvent::firstLaunch);
    EXPECT_EQ(allAnalyticsEvents.back(), AnalyticsEvent::bulkOperationCompleted);
    EXPECT_EQ(toString(AnalyticsEvent::firstLaunch), "first_launch");
    EXPECT_EQ(toString(AnalyticsEvent::documentCreateCompleted), "document_create_completed");
    EXPECT_EQ(toString(AnalyticsEvent::queryRun), "query_run");
    // The round trip also proves that no two events share a raw string, since a shared one could
    // map back to only one of them.
    for (AnalyticsEvent event : allAnalyticsEvents) EXPECT_EQ(analyticsEventFromRawValue(toString(event)), event);
    // Lookup is exact: the enumerator's own spelling, another letter case and empty text all find
    // nothing.
    EXPECT_EQ(analyticsEventFromRawValue("firstLaunch"), std::nullopt);
    EXPECT_EQ(analyticsEventFromRawValue("FIRST_LAUNCH"), std::nullopt);
    EXPECT_EQ(analyticsEventFromRawValue(""), std::nullopt);
}

TEST(AnalyticsRecordTests, KeepsOnlyAllowedKeys) {
    // "Step" differs from the allowed "step" only in case and is dropped, while "source" stays
    // although its value is empty: the key decides, not the value.
    AnalyticsRecord record(AnalyticsEvent::onboardingStepViewed,
                           {{"step", "2"}, {"email", "ann@example.com"}, {"Step", "3"}, {"source", ""}});
    EXPECT_EQ(record.event(), AnalyticsEvent::onboardingStepViewed);
    EXPECT_EQ(record.metadata(), (AnalyticsMetadata{{"source", ""}, {"step", "2"}}));

    // Built from the allowed list itself, so this check follows the list when keys are added or
    // removed.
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

// The limit counts what a reader sees as one character, not bytes or code points: 80 flags are
// kept whole although they hold 160 code points.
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
        // The single entry must survive even for the empty value, because at() throws when the key
        // is absent.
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
    // Calls through the base reference, as code holding some client would; the only expectation is
    // that the call returns.
    AnalyticsClient& any = noop;
    any.record(sent.front());
}

TEST(AnalyticsClientTests, InMemoryClientTakesConcurrentRecordsWhole) {
    InMemoryAnalyticsClient client;
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> senders;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop changes it while the thread runs; the
        // client can be captured by reference because the threads are joined before it goes away.
        senders.emplace_back([&client, i] {
            for (int n = 0; n < perThread; ++n) {
                client.record(AnalyticsRecord(AnalyticsEvent::documentOpened,
                                              {{"source", std::to_string(i)}, {"count", std::to_string(n)}}));
            }
        });
    }
    for (auto& sender : senders) sender.join();
    auto records = client.allRecords();
    // All 4 * 200 = 800 records must be there before their order is worth checking, so a wrong
    // count ends the test.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(threads * perThread));
    // Each sender's records arrive in the order it sent them.
    std::vector<int> next(threads, 0);
    // next[sender] is the count expected from that sender. Senders may interleave freely: 0/0,
    // 1/0, 0/1 passes, but 0/1 before 0/0 fails.
    for (const auto& record : records) {
        int sender = std::stoi(record.metadata().at("source"));
        EXPECT_EQ(std::stoi(record.metadata().at("count")), next[sender]++);
    }
}
