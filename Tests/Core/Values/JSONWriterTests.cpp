// The streaming writer must give exactly the bytes json::serialize gives for
// the same value: stored files are written with either and read back by
// both old and new code.

#include "FileStoreTestSupport.h"
#include "Storage/OperationHistory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace tamrel;

namespace {

// Feeds `value` to the writer; object members in nlohmann's (sorted) order.
void write(json::Writer& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            out.beginObject();
            // The order matters: the writer throws when a key does not come after the one before
            // it.
            for (const auto& [key, member] : value.items()) {
                out.key(key);
                write(out, member);
            }
            out.endObject();
            break;
        case nlohmann::json::value_t::array:
            out.beginArray();
            for (const auto& element : value) write(out, element);
            out.endArray();
            break;
        case nlohmann::json::value_t::string: out.string(value.get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::number_integer: out.integer(value.get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_float: out.number(value.get<double>()); break;
        case nlohmann::json::value_t::boolean: out.boolean(value.get<bool>()); break;
        case nlohmann::json::value_t::null: out.null(); break;
        // Unsigned numbers end here too, so test values must hold signed integers. FAIL returns
        // from this call alone; the callers above it carry on with the failure recorded.
        default: FAIL() << "no such value in the tests";
    }
}

// Each call uses a new writer, so nothing carries over from one value or style to the next.
std::string written(const nlohmann::json& value, json::Style style) {
    json::Writer out(style);
    write(out, value);
    return out.take();
}

// Text pieces that exercise the escaping: quotes, backslashes, every control
// character, DEL, a slash, two-, three- and four-byte UTF-8, bidirectional
// controls, the line and paragraph separators and U+FDD0 and U+FDD1 (written
// as escapes) and other format characters and noncharacters (written as
// themselves).
const std::vector<std::string> kPieces = [] {
    std::vector<std::string> pieces = {"plain",  "\"",     "\\",     "/",      "\x7F",        "é",      "日本語",
                                       "😀",      "",       "a b",    "Z",      "_0",          "\u202E", "\u2066",
                                       "\u2069", "\u200B", "\u200D", "\uFEFF", "\U000E0041",  "\u00AD", "\u2028",
                                       "\u2029", "\uFDD0", "\uFDD1", "\uFDEF", "a\u2029\r\nb"};
    // The constructor taking a count and a character gives a string of length one even for the
    // zero character, which a conversion from a C string would turn into an empty text.
    for (char c = 0; c < 0x20; ++c) pieces.emplace_back(1, c);
    return pieces;
}();

// Doubles whose shortest forms differ in shape: whole numbers, negative
// zero, exponents on both sides, the extremes and subnormals.
const std::vector<double> kDoubles = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.5,
                                      0.1,
                                      1e15,
                                      1e16,
                                      1e17,
                                      1e21,
                                      1e22,
                                      1e-5,
                                      1e-7,
                                      1.25e-300,
                                      5e-324,
                                      2.2250738585072014e-308,
                                      1.7976931348623157e308,
                                      123456789012345680000.0,
                                      3.141592653589793,
                                      37.0};

// Draws JSON values from a seeded engine, so a failure comes back on the next run. Another
// standard library may give other values for the same seed, because the standard fixes the
// engine's output but not that of the distribution.
class ValueGenerator {
public:
    explicit ValueGenerator(std::uint64_t seed) : random_(seed) {}

    std::string text() {
        std::string result;
        // Mostly short texts; some long ones, mostly plain, with a piece
        // that needs care here and there (the writer scans plain text a word
        // at a time).
        const bool isLong = pick(3) == 0;
        // The loop runs down to and including zero, so a short text has 1 to 5 pieces and a long
        // one 1 to 31. As one piece is empty, the whole text may be empty as well.
        for (int n = pick(isLong ? 30 : 4); n >= 0; --n) {
            // In a long text about three pieces in four are plain; a short one takes all of its
            // pieces from kPieces.
            result += isLong && pick(3) != 0 ? "plain text" : kPieces[pick(kPieces.size() - 1)];
        }
        return result;
    }

    // Half of the numbers come from the list of awkward shapes, the other half from random bits,
    // which reach exponents over the whole range.
    double number() {
        if (pick(1) == 0) return kDoubles[pick(kDoubles.size() - 1)];
        // Any finite bit pattern.
        for (;;) {
            std::uint64_t bits = random_();
            double value;
            // Copying the bytes is the defined way to view an integer's bits as a double; a
            // pointer cast would break the aliasing rules.
            std::memcpy(&value, &bits, sizeof value);
            // Infinities and NaN are drawn again, as JSON has no number for them and the writer
            // throws.
            if (std::isfinite(value)) return value;
        }
    }

    nlohmann::json value(int depth) {
        // With depth left, the draw runs from 0 to 8: five scalar cases, two numbers for objects
        // and two, through default, for arrays.
        switch (pick(depth > 0 ? 8 : 5)) {
            case 0: return text();
            // The cast keeps the number signed, the integer type that write handles, and makes
            // about half of the values negative.
            case 1: return static_cast<std::int64_t>(random_());
            case 2: return number();
            case 3: return pick(1) == 1;
            case 4: return nullptr;
            case 5:
            case 6: {
                nlohmann::json object = nlohmann::json::object();
                // A text drawn twice replaces the earlier member, so an object may end up with
                // fewer members than were drawn.
                for (int n = pick(4); n > 0; --n) object[text()] = value(depth - 1);
                return object;
            }
            default: {
                nlohmann::json array = nlohmann::json::array();
                for (int n = pick(4); n > 0; --n) array.push_back(value(depth - 1));
                return array;
            }
        }
    }

private:
    // The upper bound is included: pick(1) is a coin toss, and an index needs size() - 1. The list
    // must not be empty, or that subtraction wraps around.
    int pick(std::size_t highest) {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, highest)(random_));
    }
    // Shared by all draws, so one more or one fewer draw anywhere changes every value after it.
    std::mt19937_64 random_;
};

TEST(JSONWriterTests, WritesTheBytesOfSerializeForGeneratedValues) {
    ValueGenerator generator(20240601);
    for (int i = 0; i < 400; ++i) {
        const nlohmann::json value = generator.value(4);
        for (auto style : {json::Style::compact, json::Style::pretty}) {
            // ASSERT stops at the first difference and prints the value, so hundreds of similar
            // failures do not bury it.
            ASSERT_EQ(written(value, style), json::serialize(value, style)) << value.dump();
        }
    }
    // The extremes of the integers and the empty containers, alone and nested.
    const nlohmann::json edges = {{"min", std::numeric_limits<std::int64_t>::min()},
                                  {"max", std::numeric_limits<std::int64_t>::max()},
                                  {"object", nlohmann::json::object()},
                                  {"array", nlohmann::json::array()},
                                  {"nested", {nlohmann::json::array(), nlohmann::json::object(), {{"", {}}}}}};
    for (auto style : {json::Style::compact, json::Style::pretty}) {
        EXPECT_EQ(written(edges, style), json::serialize(edges, style));
        // Empty containers keep their brackets together in the pretty style as well.
        EXPECT_EQ(written(nlohmann::json::object(), style), "{}");
        EXPECT_EQ(written(nlohmann::json::array(), style), "[]");
    }
}

TEST(JSONWriterTests, RefusesWhatSerializeRefuses) {
    // Ill-formed UTF-8: a cut sequence, overlong forms, surrogates, beyond
    // U+10FFFF, stray continuation and invalid lead bytes.
    const std::vector<std::string> illFormed = {
        "\xC3",         "a\xE2\x82",        "\xC0\x80",         "\xC1\xBF",         "\xE0\x9F\xBF", "\xED\xA0\x80",
        "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80",         "\xFF"};
    for (const auto& text : illFormed) {
        // Prints the bytes in readable form, as the text itself is not valid UTF-8.
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_THROW(json::serialize(nlohmann::json(text)), json::EncodingError);
        json::Writer out;
        EXPECT_THROW(out.string(text), json::EncodingError);
        // A second writer, because a key is accepted only inside an open object. Names must be
        // checked as strictly as string values.
        json::Writer keys;
        keys.beginObject();
        EXPECT_THROW(keys.key(text), json::EncodingError);
    }
    // The well-formed neighbours of those are written as they are.
    for (std::string text :
         {"\xC2\x80", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
        // These sit right at the borders: ED 9F BF is U+D7FF, the last code point before the
        // surrogates, whose first, ED A0 80, is refused above. F4 8F BF BF is U+10FFFF, the
        // highest there is.
        EXPECT_EQ(written(text, json::Style::compact), json::serialize(nlohmann::json(text)));
    }
    for (double number : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()}) {
        json::Writer out;
        EXPECT_THROW(out.number(number), json::EncodingError);
    }
}

// Keys must rise strictly, so after "b" both the smaller "a" and a second "b" are refused. Wrong
// use of the writer gives std::logic_error, while data that cannot be written gives
// json::EncodingError.
TEST(JSONWriterTests, RefusesMembersOutOfOrderAndUnbalancedBrackets) {
    json::Writer out;
    out.beginObject();
    out.key("b");
    out.null();
    EXPECT_THROW(out.key("a"), std::logic_error);
    EXPECT_THROW(out.key("b"), std::logic_error);
    // Byte order: "Z" < "a" < "é".
    json::Writer bytes;
    bytes.beginObject();
    // "é" begins with the byte C3, which is above "a" only when bytes are compared as unsigned; as
    // signed characters it would come first and be refused.
    for (const char* name : {"Z", "a", "é"}) {
        bytes.key(name);
        bytes.null();
    }
    bytes.endObject();
    EXPECT_EQ(bytes.text(), R"({"Z":null,"a":null,"é":null})");
    json::Writer unbalanced;
    // Inside an array neither the closing bracket of an object nor a key is allowed.
    unbalanced.beginArray();
    EXPECT_THROW(unbalanced.endObject(), std::logic_error);
    EXPECT_THROW(unbalanced.key("a"), std::logic_error);
}

// --- Records -----------------------------------------------------------------

Instant at(const char* text) { return *parseRFC3339(text); }

// Every kind of value, with the forms that need care in text.
FieldMap everyKind() {
    Bytes allBytes;
    // The counter is an int because a std::uint8_t can never reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<std::uint8_t>(i));
    FieldMap nested{{"é", FirestoreValue::string("\x01\x1F\"\\/")}, {"", FirestoreValue::map({})}};
    // The zero character is appended as a separate string, since a literal converted from const
    // char* would end at it. One field holds NaN, so the tests compare the written text of these
    // fields and not the values.
    FieldMap fields{
        {"string", FirestoreValue::string("Grüße, 日本, 😀, tab\t, nul " + std::string(1, '\0'))},
        {"integerMin", FirestoreValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"integerMax", FirestoreValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"nan", FirestoreValue::doubleValue(std::numeric_limits<double>::quiet_NaN())},
        {"infinity", FirestoreValue::doubleValue(std::numeric_limits<double>::infinity())},
        {"minusInfinity", FirestoreValue::doubleValue(-std::numeric_limits<double>::infinity())},
        {"minusZero", FirestoreValue::doubleValue(-0.0)},
        {"large", FirestoreValue::doubleValue(1.7976931348623157e308)},
        {"small", FirestoreValue::doubleValue(5e-324)},
        {"whole", FirestoreValue::doubleValue(37.0)},
        {"tenth", FirestoreValue::doubleValue(0.1)},
        {"boolean", FirestoreValue::boolean(false)},
        {"null", FirestoreValue::null()},
        {"milliseconds", FirestoreValue::timestamp(at("2024-05-06T07:08:09.123Z"))},
        {"microseconds", FirestoreValue::timestamp(at("0001-01-01T00:00:00.000001Z"))},
        {"geo", FirestoreValue::geoPoint(-0.0, 1e-300)},
        {"reference", FirestoreValue::reference("projects/p/databases/(default)/documents/a b/ü")},
        {"bytes", FirestoreValue::bytes(allBytes)},
        {"noBytes", FirestoreValue::bytes({})},
        {"emptyArray", FirestoreValue::array({})},
        {"emptyMap", FirestoreValue::map({})},
        {"array", FirestoreValue::array({FirestoreValue::integer(1), FirestoreValue::array({FirestoreValue::null()}),
                                         FirestoreValue::map(nested)})},
        {"map", FirestoreValue::map(nested)},
        {"Zupper", FirestoreValue::string("sorts before the lower-case keys")},
        {"a\"quote\n", FirestoreValue::string("a key that needs escapes")},
    };
    return fields;
}

// The seed is fixed, so each call builds the same twelve entries, oldest first. Twelve is the
// least number in which every remainder by 3 meets every remainder by 4, so the failed outcome
// appears with each of the three operations.
std::vector<OperationHistoryEntry> generatedHistory() {
    std::vector<OperationHistoryEntry> entries;
    ValueGenerator generator(7);
    for (std::uint8_t i = 0; i < 12; ++i) {
        OperationHistoryEntry entry;
        std::array<std::uint8_t, 16> id{};
        // The index in the last byte keeps the identifiers distinct.
        id[15] = i;
        entry.id = Uuid(id);
        if (i % 3 != 0) entry.accountID = Uuid(std::array<std::uint8_t, 16>{0xAB});
        entry.projectID = "shop";
        entry.databaseID = "(default)";
        entry.path = "orders/ö" + std::to_string(i);
        // Relies on the enumerators having the values 0, 1 and 2.
        entry.operation = static_cast<ChangeOperation>(i % 3);
        FieldMap fields = everyKind();
        // Generated texts and numbers as well.
        for (int n = 0; n < 8; ++n) {
            // A generated name may repeat or be empty; set then replaces the value stored under
            // it, so the number of fields differs between entries.
            fields.set(generator.text(), FirestoreValue::string(generator.text()));
            fields.set(generator.text(), FirestoreValue::doubleValue(generator.number()));
        }
        const FirestoreDocument snapshot{"projects/shop/databases/(default)/documents/" + entry.path, fields,
                                         at("2024-01-02T03:04:05.123456Z"),
                                         i % 2 ? std::optional<Instant>() : at("2024-01-02T03:04:05Z")};
        // A creation has no state before it and a deletion none after it; other operations carry
        // both.
        if (entry.operation != ChangeOperation::create) entry.before = snapshot;
        if (entry.operation != ChangeOperation::delete_) entry.after = snapshot;
        // One second apart, so the order of the list is also the order in time.
        entry.timestamp = at("2024-06-01T10:00:00.654321Z") + std::chrono::seconds(i);
        if (i % 4 == 1) entry.outcome = OperationOutcome::failed("Permission denied: ü \"x\"\n");
        entries.push_back(std::move(entry));
    }
    return entries;
}

TEST(JSONWriterTests, RecordsWriteTheTextOfTheirJSON) {
    for (const auto& [key, value] : everyKind()) {
        SCOPED_TRACE(key);
        json::Writer out;
        value.writeJSON(out);
        // Compared with serialize and not with a literal: the two ways of writing must agree,
        // while the form itself is fixed by the tests of FirestoreValue.
        EXPECT_EQ(out.text(), json::serialize(value.toJSON()));
    }
    for (const auto& entry : generatedHistory()) {
        // Pretty, the style the history file is compared in below.
        json::Writer out(json::Style::pretty);
        entry.writeJSON(out);
        ASSERT_EQ(out.text(), json::serialize(entry.toJSON(), json::Style::pretty));
    }
    // A non-finite coordinate fails as toJSON fails.
    json::Writer out;
    EXPECT_THROW(FirestoreValue::geoPoint(std::nan(""), 0).writeJSON(out), json::EncodingError);
}

TEST(JSONWriterTests, HistoryFileKeepsItsBytes) {
    // The history written through the writer is the file nlohmann wrote for
    // the same entries, newest first.
    tamrel::testing::TemporaryDirectory folder;
    // The folder is declared first and so is destroyed after the store that writes into it.
    OperationHistoryStore store(folder / "Tamrel" / "history.json", 100);
    const auto entries = generatedHistory();
    // Recorded oldest first, so the store itself has to put the newest in front.
    for (const auto& entry : entries) store.record(entry);

    nlohmann::json expected = nlohmann::json::array();
    // Walks backwards to build the newest-first order from the same entries.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) expected.push_back(it->toJSON());
    // Reads the file while the store still exists, so the entries must reach the disk without
    // waiting for its destructor.
    EXPECT_EQ(tamrel::testing::readFile(store.filePath()), json::serialize(expected, json::Style::pretty));
    EXPECT_EQ(store.entries().size(), entries.size());
}

}  // namespace
