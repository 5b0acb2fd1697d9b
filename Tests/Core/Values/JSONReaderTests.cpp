#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tamrel;

namespace {

// Empty input reaches the reader from empty vectors (a keychain item or a key
// file with no bytes), whose data pointer may be null; it must fail like any
// other text that is not JSON, never reach the parser as a null buffer.
TEST(JSONReaderTests, EmptyInputFailsAsNotJSONWhateverItsBuffer) {
    const std::vector<unsigned char> noBytes;
    const std::string emptyString;
    const std::string spaces = "  \n\t";
    struct Case {
        const char* name;
        std::function<void()> parse;
    };
    const std::vector<Case> cases = {
        {"default string view", [] { json::Document::parse(std::string_view()); }},
        {"empty vector",
         [&] { json::Document::parse(std::string_view(reinterpret_cast<const char*>(noBytes.data()), 0)); }},
        {"empty string", [&] { json::Document::parseString(emptyString); }},
        {"only white space", [&] { json::Document::parseString(spaces); }},
    };
    for (const auto& c : cases) {
        try {
            c.parse();
            ADD_FAILURE() << c.name << ": parsed";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingErrorKind::dataCorrupted) << c.name;
            EXPECT_EQ(error.message().rfind("The given data was not valid JSON.", 0), 0u) << c.name << ": " << error.message();
        }
    }
    // The reader stays usable afterwards.
    EXPECT_EQ(json::Document::parse(std::string_view("[1]")).root().array().size(), 1u);
}

// Parsers are kept for the whole process and handed from thread to thread:
// two threads must never read with the same one at once, and a parser grown
// for a large text must read small ones right.
TEST(JSONReaderTests, ThreadsReadingAtOnceEachGetTheirOwnDocument) {
    constexpr int threadCount = 8;
    constexpr int rounds = 40;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(threadCount, 0);
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &mismatches] {
            const std::string mark = "thread " + std::to_string(t);
            for (int round = 0; round < rounds; ++round) {
                // Alternately a large text and a short one, each of this thread's own.
                const std::size_t count = round % 2 ? 1 : 5000;
                std::string text = "[";
                for (std::size_t i = 0; i + 1 < count; ++i) text += R"({"n":")" + std::to_string(i) + R"(","pad":"..."},)";
                text += R"({"n":")" + mark + R"("}])";
                const auto document = json::Document::parseString(text);
                std::size_t read = 0;
                std::string last;
                for (const auto& element : document.root().array()) {
                    last = element.object().requiredString("n");
                    ++read;
                }
                if (read != count || last != mark) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(threadCount, 0));
}

}  // namespace
