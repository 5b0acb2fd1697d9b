// The demo workspace's local evaluator over 100,000 generated documents: two
// filters (one through a nested map) and one ordering, reported as documents
// examined per second. One variant orders by a number, one by a text field.

#include "Values/Query.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using tamrel::FirestoreValue;

constexpr int documentCount = 100'000;

// Built on the first call and kept for the life of the process, so both benchmarks, and each
// repeated call the library makes to settle its iteration count, query the same list.
const std::vector<tamrel::FirestoreDocument>& documents() {
    static const std::vector<tamrel::FirestoreDocument> generated = [] {
        const char* cities[] = {"Oslo", "Bergen", "Rome", "Lisbon", "Kyoto", "Lima", "Accra", "Quito"};
        // The fixed seed gives the same documents on every run. Each field draws from this one
        // sequence in turn, so adding, removing or reordering a draw changes the data that follows
        // it.
        std::mt19937 random(42);
        std::vector<tamrel::FirestoreDocument> list;
        list.reserve(documentCount);
        for (int i = 0; i < documentCount; ++i) {
            // The random part can repeat; the index after it keeps each id unique.
            std::string id = "user" + std::to_string(random() % 1'000'000) + "-" + std::to_string(i);
            tamrel::FieldMap fields{
                {"name", FirestoreValue::string("User " + std::to_string(random() % 50'000))},
                {"age", FirestoreValue::integer(static_cast<std::int64_t>(random() % 80))},
                {"score", FirestoreValue::doubleValue(static_cast<double>(random() % 100'000) / 100.0)},
                {"active", FirestoreValue::boolean(random() % 2 == 0)},
                {"address", FirestoreValue::map({{"city", FirestoreValue::string(cities[random() % 8])},
                                                 {"zip", FirestoreValue::string(std::to_string(random() % 9000))}})},
                {"tags", FirestoreValue::array({FirestoreValue::string("a"), FirestoreValue::string("b")})},
            };
            // Removed after its number was drawn, so the gaps do not shift the sequence. Indexes
            // 0, 10, 20 and so on lose it: 10,000 of the 100,000.
            if (i % 10 == 0) fields.erase("score");  // some documents lack the ordered field
            list.push_back({"projects/demo/databases/(default)/documents/users/" + id, std::move(fields), std::nullopt,
                            std::nullopt});
        }
        return list;
    }();
    return generated;
}

void runQuery(benchmark::State& state, const char* orderField) {
    using tamrel::QueryOperator;
    // Ages run evenly from 0 to 79, so 62 of 80 pass the first filter, and 4 of the 8 cities pass
    // the second: about 39% of the documents meet both.
    tamrel::FirestoreQuery query(
        "users",
        {{tamrel::Uuid::random(), "age", QueryOperator::greaterThanOrEqual, FirestoreValue::integer(18)},
         {tamrel::Uuid::random(), "address.city", QueryOperator::in,
          FirestoreValue::array({FirestoreValue::string("Oslo"), FirestoreValue::string("Rome"),
                                 FirestoreValue::string("Lima"), FirestoreValue::string("Kyoto")})}},
        {{tamrel::Uuid::random(), orderField, tamrel::QueryOrder::Direction::descending}}, 1000);
    // Fetched before the loop so that generating the documents is not timed.
    const auto& input = documents();
    std::size_t returned = 0;
    for (auto _ : state) {
        auto result = tamrel::LocalQueryEvaluator::run(query, input);
        returned = result.size();
        benchmark::DoNotOptimize(result);
    }
    // The library divides this total by the measured time: 20 iterations in 2 seconds would show
    // 1,000,000 documents per second.
    state.counters["documents"] = benchmark::Counter(
        static_cast<double>(input.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["returned"] = static_cast<double>(returned);
}

void TwoFiltersOrderedByNumber(benchmark::State& state) { runQuery(state, "score"); }
// Unlike the score, the name is present in every document.
void TwoFiltersOrderedByText(benchmark::State& state) { runQuery(state, "name"); }

BENCHMARK(TwoFiltersOrderedByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(TwoFiltersOrderedByText)->Unit(benchmark::kMillisecond);

}  // namespace
