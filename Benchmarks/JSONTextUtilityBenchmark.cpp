// Validating and formatting a pasted JSON text of 20 MB: an array of records
// with strings (escapes and text beyond ASCII among them), numbers written in
// several ways, nested objects and arrays, laid out compactly (or on lines, for
// minifying). Validation
// reads the text and scans it for repeated keys; formatting validates and then
// lays the text out again.

#include "Tools/JSONTextUtility.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tamrel;

constexpr std::size_t textBytes = 20 * 1000 * 1000;

std::string record(std::size_t i) {
    const std::string n = std::to_string(i);
    return "{\"id\":\"user" + n + "\",\"name\":\"User " + n +
           ", \\\"\u00C5se\\\" Nordmann\\n\",\"age\":" + std::to_string(20 + i % 60) + ",\"score\":" + n +
           ".50,\"ratio\":2e-3,\"delta\":-0,\"active\":" + (i % 2 == 0 ? "true" : "false") +
           ",\"manager\":null,\"tags\":[\"alpha\",\"\u65E5\u672C\",3,4.25E+2],"
           "\"profile\":{\"city\":\"Troms\u00F8\",\"zip\":\"9008\",\"location\":{\"latitude\":59.91,\"longitude\":10."
           "75}},"
           "\"notes\":\"Lorem ipsum dolor sit amet, consectetur adipiscing elit \\u00e9 \\/ \\t end.\"}";
}

// 20 MB of records, compact or with each record laid out on lines.
std::string generate(bool laidOut) {
    std::string result = "[";
    for (std::size_t i = 0; result.size() < textBytes; ++i) {
        if (i > 0) result += laidOut ? ",\n" : ",";
        result += laidOut ? JSONTextUtility::format(record(i), true) : record(i);
    }
    result += ']';
    return result;
}

const std::string& compactText() {
    static const std::string text = generate(false);
    return text;
}

const std::string& laidOutText() {
    static const std::string text = generate(true);
    return text;
}

void reportThroughput(benchmark::State& state, std::size_t bytes) {
    const auto processed = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(processed));
    state.counters["MB/s"] = benchmark::Counter(processed / 1e6, benchmark::Counter::kIsRate);
}

void BM_Validate(benchmark::State& state) {
    const std::string& input = compactText();
    for (auto _ : state) {
        JSONValidationReport report = JSONTextUtility::validate(input);
        if (!report.isValid) state.SkipWithError(report.message.c_str());
        benchmark::DoNotOptimize(report);
    }
    reportThroughput(state, input.size());
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

void BM_FormatPretty(benchmark::State& state) {
    const std::string& input = compactText();
    for (auto _ : state) {
        std::string formatted = JSONTextUtility::format(input, true);
        benchmark::DoNotOptimize(formatted);
    }
    reportThroughput(state, input.size());
}
BENCHMARK(BM_FormatPretty)->Unit(benchmark::kMillisecond);

void BM_FormatMinified(benchmark::State& state) {
    const std::string& input = laidOutText();
    for (auto _ : state) {
        std::string minified = JSONTextUtility::format(input, false);
        benchmark::DoNotOptimize(minified);
    }
    reportThroughput(state, input.size());
}
BENCHMARK(BM_FormatMinified)->Unit(benchmark::kMillisecond);

}  // namespace
