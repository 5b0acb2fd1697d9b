// Extended JSON as a user types or pastes it: validation with the default and
// with small limits, the raw tree reader, decoding, and the encoder.
//
// Input: one byte chooses the small limits; the rest is the text.
//
// Properties: every failure is one of the reader's own errors, a syntax error
// without the reader's "last read" quote; a text that decodes also validates,
// and what decodes encodes (compact and pretty) to a text that decodes to the
// same fields; encoding is deterministic; text within
// small limits is also within the default ones; the tree reader never returns
// a tree deeper than it was asked for (plus its placeholder).

#include "FuzzSupport.h"

#include "Values/ExtendedJSON.h"

#include <nlohmann/json.hpp>

#include <vector>

using namespace tamrel;

namespace {

std::size_t treeDepth(const nlohmann::json& tree) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&tree, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (node->is_structured()) {
            for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

// Runs `body`; true when it returned, false when it threw one of the Extended
// JSON errors. Any other exception is a finding.
template <typename Body>
bool accepts(Body&& body, std::string_view what) {
    try {
        body();
        return true;
    } catch (const ExtendedJSONError& error) {
        fuzz::require(std::string_view(error.what()).size() > 0, "an Extended JSON error has a sentence");
    } catch (const ExtendedJSONValidationError& error) {
        fuzz::require(error.line() >= 1 && error.column() >= 1, "a syntax error names a line and column from 1",
                      error.what());
        // The reader's "last read" quote may reach into text around the
        // user's own; the sentence never carries it.
        fuzz::require(error.message().find("; last read: ") == std::string::npos,
                      "a syntax error quotes nothing the reader read before the fault", error.what());
    } catch (const std::exception& error) {
        fuzz::fail(what, error.what());
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t limitChoice = input.byte();
    const std::string text(input.rest());

    const ExtendedJSONLimits small(256 + (limitChoice & 0x3f) * 16, 1 + (limitChoice >> 6), 2 + (limitChoice & 7),
                                   4 + (limitChoice & 0x1f));
    const bool withinSmall =
        accepts([&] { ExtendedJSON::validate(text, small); }, "validation fails only with its own errors");
    const bool valid = accepts([&] { ExtendedJSON::validate(text); }, "validation fails only with its own errors");
    fuzz::require(!withinSmall || valid, "text within small limits is within the default limits");

    const std::int64_t maxDepth = limitChoice % 8;
    accepts(
        [&] {
            const auto tree = ExtendedJSON::parseTree(text, maxDepth);
            fuzz::require(treeDepth(tree) <= static_cast<std::size_t>(maxDepth) + 1,
                          "the tree reader keeps to its depth");
        },
        "the tree reader fails only with its own errors");

    FieldMap fields;
    const bool decoded = accepts([&] { fields = ExtendedJSON::decode(text); }, "decoding fails only with its own errors");
    if (!decoded) return 0;
    fuzz::require(valid, "a text that decodes also validates");

    for (bool pretty : {false, true}) {
        std::string encoded;
        try {
            encoded = ExtendedJSON::encode(fields, pretty);
        } catch (const std::exception& error) {
            fuzz::fail("fields that decoded encode again", error.what());
        }
        FieldMap again;
        try {
            again = ExtendedJSON::decode(encoded);
        } catch (const std::exception& error) {
            fuzz::fail("an encoded text decodes", std::string(error.what()) + "\n" + encoded);
        }
        fuzz::require(again == fields, "decode of an encode gives the same fields", encoded);
        fuzz::require(ExtendedJSON::encode(again, pretty) == encoded, "encoding is deterministic", encoded);
    }
    return 0;
}
