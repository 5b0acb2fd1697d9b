#include "Cloud/FirestoreClient.h"
#include "Cloud/ReadPathWarmUp.h"
#include "FakeHTTPSession.h"
#include "Values/FirestorePageReader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tamrel;

namespace {

std::vector<FirestoreDocument> decodePage(const std::string& text) {
    const auto document = json::Document::parse(text);
    std::vector<FirestoreDocument> documents;
    for (const auto& element : document.root().object().required("documents").array()) {
        documents.push_back(FirestoreDocument::fromJSON(element));
    }
    return documents;
}

void collectKinds(const FirestoreValue& value, std::set<FirestoreValue::Kind>& kinds) {
    kinds.insert(value.kind());
    if (const auto* array = value.asArray()) {
        for (const auto& element : *array) collectKinds(element, kinds);
    }
    if (const auto* map = value.asMap()) {
        for (const auto& [key, member] : *map) collectKinds(member, kinds);
    }
}

}  // namespace

// The warm-up swallows a failure to read its page (it is only an
// optimisation), so a page that stopped reading, or one that left a kind of
// value out, would leave that part of the read path cold without a sound.
TEST(ReadPathWarmUpTests, TheWarmUpPageReadsWithEveryKindOfValue) {
    const auto documents = decodePage(warmUpPage(3));
    ASSERT_EQ(documents.size(), 3u);
    EXPECT_EQ(documents[2].documentPath(), "items/item2");
    EXPECT_TRUE(documents[2].createTime && documents[2].updateTime);

    std::set<FirestoreValue::Kind> kinds;
    for (const auto& [key, value] : documents[0].fields) collectKinds(value, kinds);
    using Kind = FirestoreValue::Kind;
    EXPECT_EQ(kinds, (std::set<Kind>{Kind::string, Kind::integer, Kind::doubleValue, Kind::boolean, Kind::null,
                                     Kind::timestamp, Kind::geoPoint, Kind::reference, Kind::bytes, Kind::array,
                                     Kind::map}));
    // Each document's values are its own, not copies of the first one's.
    EXPECT_EQ(*documents[1].fields.get("count")->asInteger(), 1);
    EXPECT_EQ(*documents[2].fields.get("address")->asMap()->get("visits")->asMap()->get("count")->asInteger(), 2);
}

// The query reply holds the same documents, and is read by the page reader as well
// (a reply the page reader declines would leave that path cold).
TEST(ReadPathWarmUpTests, TheWarmUpQueryReplyHoldsThePagesDocuments) {
    std::string text = warmUpQueryReply(3);
    const auto tree = FirestorePageReader::queryResultsFromJSON(json::Document::parse(text).root());
    EXPECT_EQ(tree, decodePage(warmUpPage(3)));
    text.reserve(text.size() + json::parsingPadding);
    const auto onePass = FirestorePageReader::readQueryResults(text);
    ASSERT_TRUE(onePass.has_value());
    EXPECT_EQ(*onePass, tree);
}

// Memory the warm-up frees is handed to the first real read. Had a text
// grown by doubling, up to half of it would never have been touched, and
// the first read would take the page faults of touching it; so each text is
// made in one go, with room for the parser's padding and little more.
TEST(ReadPathWarmUpTests, TheWarmUpTextsAreMadeInOneGoWithRoomForThePadding) {
    for (const std::size_t count : {1u, 10u, 1000u}) {
        for (const std::string& text : {warmUpPage(count), warmUpQueryReply(count)}) {
            SCOPED_TRACE(std::to_string(count) + " documents: " + text.substr(0, 2));
            EXPECT_GE(text.capacity(), text.size() + json::parsingPadding);
            EXPECT_LE(text.capacity(), text.size() + text.size() / 25 + json::parsingPadding + 128);
        }
    }
}

// A reserved parser reads texts up to its capacity without growing: the
// document it parses into is reserved as well, not sized by the first text
// and grown by every longer one.
TEST(ReadPathWarmUpTests, AReservedParserIsReadyForItsWholeCapacity) {
    constexpr std::size_t capacity = 6 * 1024 * 1024;  // more than any other test reserves
    json::Document::reserveParser(capacity);
    EXPECT_GE(json::Document::keptParserCapacity(), capacity);

    // Reading with it keeps it so.
    std::string text = warmUpPage(100);
    text.reserve(text.size() + json::parsingPadding);
    ASSERT_TRUE(FirestorePageReader::readListedPage(text).has_value());
    EXPECT_GE(json::Document::keptParserCapacity(), capacity);
}

TEST(ReadPathWarmUpTests, TheClientsWarmUpSendsNothingAndLeavesReadsAsTheyWere) {
    tamrel::testing::FakeNetwork network;
    FirestoreRESTClient client(network.session, network.tokens, "https://firestore.test/v1");

    client.warmUp();
    EXPECT_EQ(network.session->requestCount(), 0u);
    EXPECT_EQ(network.tokens->callCount(), 0u);

    // A stopped warm-up, and a second one, change nothing either.
    std::stop_source stopped;
    stopped.request_stop();
    client.warmUp(stopped.get_token());
    client.warmUp();
    EXPECT_EQ(network.session->requestCount(), 0u);

    // The reads after it decode their own replies, nothing of the warm-up's.
    network.session->reply(
        200, R"({"documents":[{"name":"projects/p/databases/(default)/documents/users/a",)"
             R"("fields":{"n":{"integerValue":"7"},"tags":{"arrayValue":{"values":[{"stringValue":"x"}]}}}}]})");
    const auto page = client.listDocuments("p", "(default)", "users", 10, std::nullopt);
    ASSERT_EQ(page.documents.size(), 1u);
    EXPECT_EQ(page.documents[0].documentPath(), "users/a");
    EXPECT_EQ(page.documents[0].fields,
              (FieldMap{{"n", FirestoreValue::integer(7)},
                        {"tags", FirestoreValue::array({FirestoreValue::string("x")})}}));
}

// Parsers are kept for the whole process and handed from thread to thread:
// two threads must never read with the same one at once, and a parser grown
// for a large reply (or reserved by the warm-up) must read small ones right.
TEST(ReadPathWarmUpTests, ThreadsReadingAtOnceEachGetTheirOwnDocument) {
    json::Document::reserveParser(warmUpReplyCapacity);
    constexpr int threadCount = 8;
    constexpr int rounds = 40;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(threadCount, 0);
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int round = 0; round < rounds; ++round) {
                // Alternately a large page and a one-document page of this thread's own.
                const std::size_t count = round % 2 ? 1 : 200;
                std::string text = warmUpPage(count);
                const std::string mark = "item" + std::to_string(count - 1) + "\"";
                text.replace(text.find(mark), mark.size() - 1, "thread" + std::to_string(t));
                const auto documents = decodePage(text);
                if (documents.size() != count || documents.back().documentPath() != "items/thread" + std::to_string(t)) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(threadCount, 0));
}
