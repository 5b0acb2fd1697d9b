#include "Values/JSON.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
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

}  // namespace
