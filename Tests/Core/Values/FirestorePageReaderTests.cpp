#include "Values/FirestorePageReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tamrel;

namespace {

// A reply text as the HTTP session holds one: with the parser's padding
// after it, or without (then the reader copies it first).
std::string reply(std::string text, bool padded = true) {
    if (padded) text.reserve(text.size() + json::parsingPadding);
    return text;
}

// Everything a document holds, in one comparable text. Written REST text
// tells -0.0 from 0.0 and keeps NaN comparable.
// The names of every map in the order the map keeps them (its lookups rely on
// it, and a map out of order would still write the same JSON).
void appendNames(const FirestoreValue& value, std::string& text);

void appendNames(const FirestoreMap& map, std::string& text) {
    text += '{';
    for (const auto& [key, value] : map) {
        text += key;
        text += ',';
        appendNames(value, text);
    }
    text += '}';
}

void appendNames(const FirestoreValue& value, std::string& text) {
    if (const auto* map = value.asMap()) appendNames(*map, text);
    if (const auto* array = value.asArray()) {
        for (const auto& element : *array) appendNames(element, text);
    }
}

std::string describe(const std::vector<FirestoreDocument>& documents) {
    std::string text;
    for (const auto& document : documents) {
        text += json::serialize(document.toJSON());
        appendNames(document.fields, text);
        text += document.createTime ? formatRFC3339(*document.createTime) : "-";
        text += document.updateTime ? formatRFC3339(*document.updateTime) : "-";
        text += "\n";
    }
    return text;
}

std::string describe(const DocumentPage& page) {
    return describe(page.documents) + "token:" + page.nextPageToken.value_or("<none>");
}

// The page read through the JSON tree, or the failure's text.
std::string listedThroughTree(const std::string& text) {
    try {
        const auto document = json::Document::parseString(text);
        return describe(FirestorePageReader::listedPageFromJSON(document.root()));
    } catch (const json::DecodingError& error) {
        return std::string("failed: ") + error.what();
    }
}

std::string resultsThroughTree(const std::string& text) {
    try {
        const auto document = json::Document::parseString(text);
        return describe(FirestorePageReader::queryResultsFromJSON(document.root()));
    } catch (const json::DecodingError& error) {
        return std::string("failed: ") + error.what();
    }
}

std::string listing(const std::string& documents, const std::string& rest = "") {
    return R"({"documents":[)" + documents + "]" + rest + "}";
}

std::string document(const std::string& fields, const std::string& name = "projects/p/databases/(default)/documents/c/d") {
    return R"({"name":")" + name + R"(","fields":{)" + fields +
           R"(},"createTime":"2024-01-02T03:04:05.123456Z","updateTime":"2024-01-02T03:04:05.654Z"})";
}

}  // namespace

// Replies of the usual shape are read straight to typed documents, exactly as
// the tree reader reads them.
TEST(FirestorePageReader, ReadsTheUsualShapeAsTheTreeReaderDoes) {
    const std::string everyCase = document(
        R"("s":{"stringValue":"héllo \"quoted\" \u00e9\n"},"i":{"integerValue":"-9223372036854775808"},)"
        R"("d":{"doubleValue":-0.0},"d0":{"doubleValue":-0},"e":{"doubleValue":1e300},"w":{"doubleValue":3},"n":{"doubleValue":"NaN"},)"
        R"("inf":{"doubleValue":"-Infinity"},"b":{"booleanValue":true},"z":{"nullValue":null},)"
        R"("t":{"timestampValue":"2024-05-06T07:08:09.000001Z"},"g":{"geoPointValue":{"latitude":-12.5}},)"
        R"("r":{"referenceValue":"projects/p/databases/(default)/documents/c/e"},"y":{"bytesValue":"AAEC/w=="},)"
        R"("a":{"arrayValue":{"values":[{"integerValue":"1"},{"arrayValue":{}},{"mapValue":{}}]}},)"
        R"("m":{"mapValue":{"fields":{"inner":{"mapValue":{"fields":{"x":{"stringValue":"deep"}}}}}}})");
    const std::string cases[] = {
        listing(everyCase, R"(,"nextPageToken":"next")"),
        listing(""),
        "{}",
        R"({"documents":null,"nextPageToken":null})",
        // Members in any order, names with escapes, outside ASCII, empty.
        listing(document(R"("zeta":{"integerValue":"1"},"Alpha":{"integerValue":"2"},"":{"integerValue":"3"},)"
                         R"("\u00e9t\u00e9":{"integerValue":"4"},"a\"b":{"integerValue":"5"},"a.b":{"integerValue":"6"})")),
        // Names that share their first eight bytes or more, differ only in
        // length, hold a zero byte, or bytes outside ASCII: sorted by their
        // whole text.
        listing(document(R"("longname_b":{"integerValue":"1"},"longname_a":{"integerValue":"2"},)"
                         R"("longname":{"integerValue":"3"},"longname\u0000":{"integerValue":"4"},)"
                         R"("longnam":{"integerValue":"5"},"\u00ffx":{"integerValue":"6"},"\u007fx":{"integerValue":"7"},)"
                         R"("longname_a1":{"integerValue":"8"},"a":{"integerValue":"9"})")),
        // Documents whose names repeat the last document's, or differ from
        // them only in one place, in their number, or after eight shared
        // bytes; maps at one depth in different documents.
        listing(document(R"("b":{"integerValue":"1"},"a":{"integerValue":"2"})", "projects/p/databases/(default)/documents/c/1") +
                "," + document(R"("b":{"integerValue":"3"},"a":{"integerValue":"4"})", "projects/p/databases/(default)/documents/c/2") +
                "," + document(R"("b":{"integerValue":"5"},"c":{"integerValue":"6"})", "projects/p/databases/(default)/documents/c/3") +
                "," + document(R"("b":{"integerValue":"7"})", "projects/p/databases/(default)/documents/c/4") +
                "," + document(R"("b":{"integerValue":"8"},"a":{"integerValue":"9"},"0":{"integerValue":"10"})",
                               "projects/p/databases/(default)/documents/c/5") +
                "," + document(R"("longname_b":{"integerValue":"11"},"longname_a":{"integerValue":"12"})",
                               "projects/p/databases/(default)/documents/c/6") +
                "," + document(R"("longname_b":{"integerValue":"13"},"longname_c":{"integerValue":"14"})",
                               "projects/p/databases/(default)/documents/c/7") +
                "," + document(R"("m":{"mapValue":{"fields":{"y":{"integerValue":"15"},"x":{"integerValue":"16"}}}},)"
                               R"("n":{"mapValue":{"fields":{"y":{"integerValue":"17"},"w":{"integerValue":"18"}}}})",
                               "projects/p/databases/(default)/documents/c/8")),
        // A document without fields or times, members the reader does not use.
        listing(R"({"name":"projects/p/databases/(default)/documents/c/bare","extra":[1,{"x":null},"s",true]})"),
        listing(document(R"("m":{"mapValue":{"fields":null}},"a":{"arrayValue":{"values":null}})")),
        listing(document(R"("g":{"geoPointValue":{"latitude":null,"longitude":2,"altitude":1}})")),
        // The null value as written by an update ("NULL_VALUE") or in any other form.
        listing(document(R"("a":{"nullValue":"NULL_VALUE"},"b":{"nullValue":0},"c":{"nullValue":{"x":[1]}})")),
        // The name of a Value object's member written with escapes.
        listing(document(R"("s":{"string\u0056alue":"escaped name"})")),
        // Texts with white space after them, and ending in an escaped backslash.
        listing(document("\"s\" : {\"stringValue\" : \"spaced\" \t\r\n } ,\n\"i\":{\"integerValue\":\"12\"\n},"
                         "\"t\":{\"timestampValue\":\"2024-05-06T07:08:09Z\"  },\"y\":{\"bytesValue\":\"AAEC\"\t},"
                         R"("e":{"stringValue":"ends with \\"},"q":{"referenceValue":"\"quoted\""},"u":{"stringValue":""})",
                         "projects/p/databases/(default)/documents/c/d\\\" ")),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        for (bool padded : {true, false}) {
            const auto quick = FirestorePageReader::readListedPage(reply(text, padded));
            ASSERT_TRUE(quick.has_value());
            EXPECT_EQ(describe(*quick), listedThroughTree(reply(text)));
        }
    }
}

TEST(FirestorePageReader, ReadsQueryResultsAsTheTreeReaderDoes) {
    const std::string cases[] = {
        "[" R"({"document":)" + document(R"("n":{"integerValue":"1"})") + R"(,"readTime":"2024-01-01T00:00:00Z"},)" +
            R"({"readTime":"2024-01-01T00:00:00Z","skippedResults":2},)" + R"({"document":null},)" +
            R"({"document":)" + document(R"("n":{"integerValue":"2"})", "projects/p/databases/(default)/documents/c/e") +
            R"(,"done":true}])",
        "[]",
        R"([{"readTime":"2024-01-01T00:00:00Z"}])",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const auto quick = FirestorePageReader::readQueryResults(reply(text));
        ASSERT_TRUE(quick.has_value());
        EXPECT_EQ(describe(*quick), resultsThroughTree(reply(text)));
    }
    EXPECT_EQ(FirestorePageReader::readQueryResults(reply(cases[0]))->size(), 2u);
}

// Every other text is declined, and the tree reader decides: it either reads
// it (probing order, repeated names, Values it passes over) or words the
// failure.
TEST(FirestorePageReader, DeclinesWhatTheTreeReaderMustDecide) {
    struct Case {
        const char* why;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"documents\":["},
        {"text after the value", listing("") + " {}"},
        {"a broken member it would pass over", R"({"documents":[],"other":[1,,2]})"},
        {"a root of another type", "[]"},
        {"a Value with two members", listing(document(R"("v":{"stringValue":"a","integerValue":"1"})"))},
        {"a Value with no member", listing(document(R"("v":{})"))},
        {"an unknown Value", listing(document(R"("v":{"otherValue":1})"))},
        {"a field named twice", listing(document(R"("v":{"integerValue":"1"},"v":{"integerValue":"2"})"))},
        {"a document member named twice",
         listing(R"({"name":"projects/p/databases/(default)/documents/c/a","name":"projects/p/databases/(default)/documents/c/b"})")},
        {"an integer that is not decimal", listing(document(R"("v":{"integerValue":"1.5"})"))},
        {"bytes that are not base64", listing(document(R"("v":{"bytesValue":"***"})"))},
        {"an integer past 64 bits as a double", listing(document(R"("v":{"doubleValue":123456789012345678901234567890})"))},
        {"a number out of range", listing(document(R"("v":{"doubleValue":1e400})"))},
        {"a long number out of range",
         listing(document(R"("v":{"doubleValue":0.10777777777777777777777777777777777777777777777777777777771e400})"))},
        {"a long number out of range it would pass over",
         R"({"documents":[],"x":0.10777777777777777777777777777777777777777777777777777777771e400})"},
        {"a null member of a Value", listing(document(R"("v":{"stringValue":null})"))},
        {"a bad timestamp", listing(document(R"("v":{"timestampValue":"yesterday"})"))},
        {"a bad document time", listing(R"({"name":"projects/p/databases/(default)/documents/c/a","createTime":"x"})")},
        {"a document without a name", listing(R"({"fields":{}})")},
        {"a null name", listing(R"({"name":null})")},
        {"a token of another type", R"({"documents":[],"nextPageToken":5})"},
        {"a Value that is not an object", listing(document(R"("v":"plain")"))},
        {"a string with a raw control character", listing(document("\"v\":{\"stringValue\":\"a\x01" "b\"}"))},
    };
    for (const auto& [why, text] : cases) {
        SCOPED_TRACE(why);
        EXPECT_FALSE(FirestorePageReader::readListedPage(reply(text)).has_value()) << text;
    }
    // What the tree reader makes of some of them: the probing order picks
    // the string, the last repeated field wins, and the rest fail.
    auto throughTree = [&](std::string_view why) {
        for (const auto& [name, text] : cases) {
            if (name == why) return listedThroughTree(reply(text));
        }
        ADD_FAILURE() << "no case " << why;
        return std::string();
    };
    EXPECT_NE(throughTree("a Value with two members").find(R"("stringValue":"a")"), std::string::npos);
    EXPECT_NE(throughTree("a field named twice").find(R"("integerValue":"2")"), std::string::npos);
    for (const char* why : {"not JSON", "a broken member it would pass over", "a document without a name",
                            "a bad timestamp", "a number out of range", "a long number out of range it would pass over"}) {
        EXPECT_EQ(throughTree(why).rfind("failed: ", 0), 0u) << why;
    }

    EXPECT_FALSE(FirestorePageReader::readQueryResults(reply(R"([{"document":{"fields":{}}}])")).has_value());
    EXPECT_FALSE(FirestorePageReader::readQueryResults(reply(R"([5])")).has_value());
    EXPECT_FALSE(FirestorePageReader::readQueryResults(reply(R"({})")).has_value());
}

TEST(FirestorePageReader, DeclinesNestingPastItsDepthAndTheTreeReaderDecides) {
    auto nested = [](int depth) {
        std::string value = R"({"integerValue":"1"})";
        for (int i = 0; i < depth; ++i) value = R"({"arrayValue":{"values":[)" + value + "]}}";
        return listing(document(R"("v":)" + value));
    };
    // Shallow nesting is read by the page reader.
    const std::string shallow = nested(20);
    ASSERT_TRUE(FirestorePageReader::readListedPage(reply(shallow)).has_value());
    EXPECT_EQ(describe(*FirestorePageReader::readListedPage(reply(shallow))), listedThroughTree(reply(shallow)));
    // Near the limit the tree reader reads it; past it, it words the failure.
    EXPECT_FALSE(FirestorePageReader::readListedPage(reply(nested(95))).has_value());
    EXPECT_EQ(listedThroughTree(reply(nested(95))).rfind("failed: ", 0), std::string::npos);
    EXPECT_FALSE(FirestorePageReader::readListedPage(reply(nested(150))).has_value());
    EXPECT_EQ(listedThroughTree(reply(nested(150))).rfind("failed: ", 0), 0u);
}

// Readers are pooled across replies and threads; a reply read after a
// declined one reads normally.
TEST(FirestorePageReader, ReadsAgainAfterADeclinedReply) {
    const std::string good = listing(document(R"("n":{"integerValue":"7"})"));
    EXPECT_FALSE(FirestorePageReader::readListedPage(reply("{\"documents\":[")).has_value());
    for (int round = 0; round < 3; ++round) {
        const auto page = FirestorePageReader::readListedPage(reply(good));
        ASSERT_TRUE(page.has_value());
        ASSERT_EQ(page->documents.size(), 1u);
        EXPECT_EQ(*page->documents[0].fields.get("n"), FirestoreValue::integer(7));
    }
}

// A reply's values share a few large blocks of memory. Documents kept from a
// page stay whole when the page is released, on whichever thread, in any
// order; a kept map changed later leaves the copies it shared with intact.
TEST(FirestorePageReader, KeptDocumentsOutliveTheirPage) {
    std::string documents;
    constexpr int count = 900;  // enough to fill several blocks
    for (int i = 0; i < count; ++i) {
        if (i > 0) documents += ",";
        const std::string n = std::to_string(i);
        documents += document(R"("m":{"mapValue":{"fields":{"k":{"integerValue":")" + n + R"("}}}},)"
                              R"("a":{"arrayValue":{"values":[{"stringValue":"element )" + n + R"("}]}},)"
                              R"("y":{"bytesValue":"AAEC"})",
                              "projects/p/databases/(default)/documents/c/d" + n);
    }
    const std::string text = reply(listing(documents));
    const std::string expected = listedThroughTree(text);

    auto page = FirestorePageReader::readListedPage(text);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->documents.size(), std::size_t{count});
    EXPECT_EQ(describe(*page), expected);

    // Every seventh document is kept; the others go with the page, released
    // from both ends at once on two threads.
    std::vector<FirestoreDocument> kept;
    for (int i = 0; i < count; i += 7) kept.push_back(page->documents[static_cast<std::size_t>(i)]);
    std::vector<FirestoreDocument> firstHalf(std::make_move_iterator(page->documents.begin()),
                                             std::make_move_iterator(page->documents.begin() + count / 2));
    std::vector<FirestoreDocument> secondHalf(std::make_move_iterator(page->documents.begin() + count / 2),
                                              std::make_move_iterator(page->documents.end()));
    page.reset();
    std::thread releaseFirst([&] { firstHalf.clear(); });
    std::thread releaseSecond([&] {
        while (!secondHalf.empty()) secondHalf.pop_back();
    });
    releaseFirst.join();
    releaseSecond.join();

    // A later reply reuses the freed memory; the kept documents still read
    // as they were.
    const auto next = FirestorePageReader::readListedPage(text);
    ASSERT_TRUE(next.has_value());
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const auto& original = next->documents[j * 7];
        EXPECT_EQ(kept[j], original);
        FirestoreDocument changed = kept[j];
        FirestoreMap inner = *changed.fields.get("m")->asMap();
        inner.set("k", FirestoreValue::string("changed"));
        changed.fields.set("m", FirestoreValue::map(inner));
        EXPECT_EQ(*kept[j].fields.get("m")->asMap()->get("k"),
                  FirestoreValue::integer(static_cast<std::int64_t>(j * 7)));
        EXPECT_EQ(*changed.fields.get("m")->asMap()->get("k"), FirestoreValue::string("changed"));
    }
    // Released on another thread, last first.
    std::thread releaseKept([&] {
        while (!kept.empty()) kept.pop_back();
    });
    releaseKept.join();
    EXPECT_EQ(describe(*next), expected);
}
