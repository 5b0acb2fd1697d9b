// Decoding one page of 1,000 documents (about 1 MB) into typed values, next to
// a plain simdjson parse of the same bytes. TypedDecodePerPlainParse measures
// the two in turns, round by round, and prints the ratio of their medians (a
// ratio taken in one run holds up better on a busy machine than two separate
// figures). The ratio has no goal: both halves run on this machine alone,
// and a page that comes over a real link takes far longer to arrive.

#include "Values/FirestorePageReader.h"
#include "Values/JSONReading.h"
#include "Values/Models.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string makePage(int documents) {
    std::string page = R"({"documents":[)";
    for (int i = 0; i < documents; ++i) {
        if (i > 0) page += ",";
        std::string n = std::to_string(i);
        page += R"({"name":"projects/demo/databases/(default)/documents/users/user)" + n + R"(","fields":{)";
        page += R"("name":{"stringValue":"User number )" + n + R"( with a longer display name"},)";
        page += R"("age":{"integerValue":")" + std::to_string(20 + i % 50) + R"("},)";
        page += R"("score":{"doubleValue":)" + std::to_string(i * 1.25) + R"(},)";
        page += R"("active":{"booleanValue":)" + std::string(i % 2 ? "true" : "false") + R"(},)";
        page += R"("deleted":{"nullValue":null},)";
        page += R"("createdAt":{"timestampValue":"2024-05-06T07:08:09.)" + std::to_string(100000 + i) + R"(Z"},)";
        page += R"("home":{"geoPointValue":{"latitude":51.5,"longitude":-0.12}},)";
        page += R"("manager":{"referenceValue":"projects/demo/databases/(default)/documents/users/user0"},)";
        page += R"("avatar":{"bytesValue":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="},)";
        page += R"("tags":{"arrayValue":{"values":[{"stringValue":"alpha"},{"stringValue":"beta"},{"integerValue":"3"}]}},)";
        page += R"("empty":{"arrayValue":{}},)";
        page += R"("profile":{"mapValue":{"fields":{"city":{"stringValue":"London"},"zip":{"stringValue":"N1 9GU"},)";
        page += R"("visits":{"mapValue":{"fields":{"count":{"integerValue":")" + n + R"("},"last":{"timestampValue":"2024-06-01T10:00:00.5Z"}}}}}}},)";
        page += R"("notes":{"stringValue":"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur. Excepteur sint occaecat cupidatat non proident."})";
        page += R"(},"createTime":"2024-01-02T03:04:05.123456Z","updateTime":"2024-01-02T03:04:05.654321Z"})";
    }
    page += R"(],"nextPageToken":"token"})";
    return page;
}

// Held with room for the parser's padding after the text, as the HTTP session
// holds a reply body, so neither parse below copies it first.
const std::string& page() {
    static const std::string bytes = [] {
        std::string text = makePage(1000);
        text.reserve(text.size() + tamrel::json::parsingPadding);
        return text;
    }();
    return bytes;
}

void PlainSimdjsonParse(benchmark::State& state) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        auto error = parser.parse(page()).get(root);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}

// The page as the client reads it: parsed, then to typed values.
std::vector<tamrel::FirestoreDocument> decodePage() {
    const auto document = tamrel::json::Document::parseString(page());
    return tamrel::FirestorePageReader::listedPageFromJSON(document.root()).documents;
}

void TypedPageDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto documents = decodePage();
        benchmark::DoNotOptimize(documents);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
    state.counters["page_bytes"] = static_cast<double>(page().size());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void TypedDecodePerPlainParse(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::duration<double, std::milli>;
    constexpr int rounds = 201;
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::vector<double> plain, typed, release;
        for (int round = -10; round < rounds; ++round) {  // ten rounds to warm up, not counted
            auto start = Clock::now();
            simdjson::dom::element root;
            auto error = parser.parse(page()).get(root);
            benchmark::DoNotOptimize(error);
            benchmark::DoNotOptimize(root);
            const Milliseconds plainTime = Clock::now() - start;

            // The decoded page is kept while it is shown and released when
            // the next one replaces it: its release is timed on its own.
            start = Clock::now();
            auto documents = decodePage();
            benchmark::DoNotOptimize(documents);
            const Milliseconds typedTime = Clock::now() - start;
            start = Clock::now();
            documents = {};
            const Milliseconds releaseTime = Clock::now() - start;
            if (round < 0) continue;
            plain.push_back(plainTime.count());
            typed.push_back(typedTime.count());
            release.push_back(releaseTime.count());
        }
        state.SetIterationTime(median(typed) / 1000);
        state.counters["plain_ms"] = median(plain);
        state.counters["typed_ms"] = median(typed);
        state.counters["typed_per_plain"] = median(typed) / median(plain);
        state.counters["release_per_plain"] = median(release) / median(plain);
        std::printf("typed decode / plain parse: %.2f\n", median(typed) / median(plain));
    }
}

BENCHMARK(PlainSimdjsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedPageDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedDecodePerPlainParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
