/*
 * Checks how a saved query turns into JSON and back, and how the store orders, replaces and
 * removes such queries in its file. The helpers build queries whose IDs come from small numbers,
 * so an expected order can be written as a list of numbers. The coding tests change a query's JSON
 * and decode it again. The store tests go through a fixture with its own temporary folder, and
 * look both at the records the store returns and at the bytes it leaves on disk.
 */
#include "FileStoreTestSupport.h"
#include "Storage/SavedQueries.h"
#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tamrel;
using tamrel::testing::readFile;
using tamrel::testing::TemporaryDirectory;
using tamrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid RFC 3339 time.
Instant at(const char* text) { return *parseRFC3339(text); }

// The first byte is fixed and the last carries the number: 200 is 0xC8, which gives
// 5A000000-0000-0000-0000-0000000000C8.
Uuid idNumber(std::uint8_t number) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = 0x5A;
    bytes[15] = number;
    return Uuid(bytes);
}

// The filter and order IDs are fixed, so two calls give equal queries and whole records can be
// compared.
FirestoreQuery openOrders() {
    QueryFilter status{idNumber(100), "status", QueryOperator::in,
                       FirestoreValue::array({FirestoreValue::string("open"), FirestoreValue::string("held")})};
    QueryFilter total{idNumber(101), "totals.gross", QueryOperator::greaterThanOrEqual,
                      FirestoreValue::doubleValue(9.5)};
    QueryOrder newest{idNumber(102), "createdAt", QueryOrder::Direction::descending};
    return FirestoreQuery("orders", {status, total}, {newest}, 50);
}

// Two calls with the same arguments give equal records. The creation time is the same for all, so
// it cannot explain an order that a test sees.
SavedQuery saved(std::uint8_t number, const char* updatedAt, std::string name = "Open orders") {
    return SavedQuery{idNumber(number), std::move(name), openOrders(), idNumber(200),
                      "shop",           "(default)",     false,        at("2024-01-01T00:00:00.25Z"),
                      at(updatedAt)};
}

std::vector<Uuid> idsOf(const std::vector<SavedQuery>& queries) {
    std::vector<Uuid> ids;
    for (const auto& q : queries) ids.push_back(q.id);
    return ids;
}

SavedQuery decodeQuery(const std::string& text) {
    return json::decode(text, [](const json::Node& node) { return SavedQuery::fromJSON(node); });
}

TEST(SavedQueryTest, CodesEveryMemberAndReadsTheSameQueryBack) {
    // The six fractional digits show that microseconds survive the coding.
    auto query = saved(1, "2024-04-05T06:07:08.123456Z");
    auto object = query.toJSON();
    EXPECT_EQ(object["updatedAt"], "2024-04-05T06:07:08.123456Z");
    EXPECT_EQ(object["accountID"], "5A000000-0000-0000-0000-0000000000C8");
    EXPECT_EQ(object["query"]["filters"][0]["operation"], "IN");
    EXPECT_EQ(object["isFavorite"], false);
    EXPECT_EQ(decodeQuery(json::serialize(object)), query);

    // Without an account the member is left out rather than written as null, and a member the
    // reader does not know is passed over.
    query.accountID.reset();
    object = query.toJSON();
    EXPECT_FALSE(object.contains("accountID"));
    object["unknown"] = "ignored";
    EXPECT_EQ(decodeQuery(json::serialize(object)), query);
}

TEST(SavedQueryTest, ReadingRequiresEveryMemberButTheAccount) {
    for (const char* member :
         {"id", "name", "query", "projectID", "databaseID", "isFavorite", "createdAt", "updatedAt"}) {
        // A fresh object each time, so exactly one member is missing when the decoder runs.
        auto object = saved(1, "2024-04-05T06:07:08Z").toJSON();
        object.erase(member);
        EXPECT_THROW(decodeQuery(json::serialize(object)), json::DecodingError) << member;
    }
    auto object = saved(1, "2024-04-05T06:07:08Z").toJSON();
    // Operators are stored by their own spelling, such as "IN" above; a name outside that set
    // fails the whole query.
    object["query"]["filters"][0]["operation"] = "LIKE";
    EXPECT_THROW(decodeQuery(json::serialize(object)), json::DecodingError);
}

class SavedQueryStoreTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary;
    // Members are initialised in the order they are declared: the path needs the folder, and the
    // store needs the path.
    fs::path file = temporary / "Tamrel" / "saved-queries.json";
    SavedQueryStore store{file};
};

TEST_F(SavedQueryStoreTest, SavesLatestUpdateFirstKeepingTiesAsTheyWere) {
    store.upsert(saved(1, "2024-04-01T00:00:00Z"));
    store.upsert(saved(2, "2024-04-01T00:00:00Z"));
    store.upsert(saved(3, "2024-03-01T00:00:00Z"));  // older: goes last
    store.upsert(saved(4, "2024-05-01T00:00:00.000001Z"));
    store.upsert(saved(5, "2024-05-01T00:00:00Z"));  // a microsecond older than 4
    EXPECT_EQ(idsOf(store.records()),
              (std::vector<Uuid>{idNumber(4), idNumber(5), idNumber(1), idNumber(2), idNumber(3)}));

    // Replacing keeps one entry for the ID and moves it by its update time.
    store.upsert(saved(3, "2024-06-01T00:00:00Z", "Renamed"));
    // Query 3 was last with its March time; the June time brings it to the front.
    auto queries = store.records();
    EXPECT_EQ(idsOf(queries), (std::vector<Uuid>{idNumber(3), idNumber(4), idNumber(5), idNumber(1), idNumber(2)}));
    EXPECT_EQ(queries.front().name, "Renamed");

    // Ties stay in order through further saves.
    store.upsert(saved(2, "2024-04-01T00:00:00Z", "Again"));
    store.remove(idNumber(5));
    // Query 2 was saved again with the time it shares with query 1, and still stands behind it.
    EXPECT_EQ(idsOf(store.records()), (std::vector<Uuid>{idNumber(3), idNumber(4), idNumber(1), idNumber(2)}));
}

TEST_F(SavedQueryStoreTest, ReadsFileOrderAndSortsAtTheNextSave) {
    // The older query comes first in the file, the reverse of what a save would write, so a sort
    // while reading would show.
    auto old = saved(1, "2024-01-01T00:00:00Z");
    auto recent = saved(2, "2024-09-01T00:00:00Z");
    auto text = json::serialize(nlohmann::json::array({old.toJSON(), recent.toJSON()}), json::Style::pretty);
    writeFile(file, text);
    EXPECT_EQ(idsOf(store.records()), (std::vector<Uuid>{idNumber(1), idNumber(2)}));

    // Removing an unknown query writes nothing, not even the sorted order.
    EXPECT_EQ(store.remove(idNumber(9)), std::nullopt);
    EXPECT_EQ(readFile(file), text);

    // May lies between January and September, so the new query lands in the middle and the two old
    // ones change places.
    store.upsert(saved(3, "2024-05-01T00:00:00Z"));
    EXPECT_EQ(idsOf(store.records()), (std::vector<Uuid>{idNumber(2), idNumber(3), idNumber(1)}));
}

TEST_F(SavedQueryStoreTest, RemovingTheLastQueryLeavesAnEmptyArray) {
    store.upsert(saved(1, "2024-01-01T00:00:00Z"));
    // Removing hands back the whole removed record, not just its ID.
    EXPECT_EQ(store.remove(idNumber(1)), saved(1, "2024-01-01T00:00:00Z"));
    EXPECT_TRUE(store.records().empty());
    // The file stays, holding an empty list, rather than being deleted.
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json::array());
}

}  // namespace
