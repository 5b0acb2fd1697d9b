/*
 * Checks how document, account, environment and workspace records turn into JSON and back, and how
 * the JSON reader and writer beneath them report failures. Valid text goes through a helper that
 * hands the root node to the type's fromJSON; the way back is toJSON followed by json::serialize.
 * Written JSON is compared as whole text, so the expected strings also fix the member order, which
 * is sorted by name. Text that must be refused goes through a second helper that returns the
 * thrown error, whose kind, message and coding path are then compared.
 */
#include "Values/Models.h"

#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace tamrel;
using Kind = json::DecodingErrorKind;

namespace {

// Works for a type with a static fromJSON that accepts a json::Node. A DecodingError passes
// through to the caller, which is what the failure helper below relies on.
template <typename T>
T decode(const std::string& text) {
    return json::decode(text, [](const json::Node& node) { return T::fromJSON(node); });
}

// Returns the error by value, so it can still be inspected after the handler has ended. An
// exception of another type is not caught here and fails the test through the framework.
template <typename T>
json::DecodingError decodeFailure(const std::string& text) {
    try {
        decode<T>(text);
    } catch (const json::DecodingError& error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned. The placeholder's kind is dataCorrupted: a caller expecting that kind sees its
    // comparison pass, yet the test stays failed.
    ADD_FAILURE() << text << " decoded";
    return json::DecodingError(Kind::dataCorrupted, {}, "");
}

}  // namespace

// The id is the last segment that is not empty, so a trailing slash is skipped, and a name without
// such a segment is its own id. The path loses its front part only when the name starts with the
// full projects/…/databases/…/documents/ form, and only up to the first "documents" there:
// "projects/p/databases/d/documents/documents/x" gives "documents/x".
TEST(FirestoreDocumentTests, IdAndDocumentPath) {
    struct Case {
        const char* name;
        const char* id;
        const char* path;
    } cases[] = {
        {"projects/p/databases/(default)/documents/users/alice", "alice", "users/alice"},
        {"users/alice/", "alice", "users/alice/"},
        {"", "", ""},
        {"///", "///", "///"},
        {"projects/p/databases/(default)/documents/users/alice/posts/1", "1", "users/alice/posts/1"},
        {"projects/p/databases/d/documents/documents/x", "x", "documents/x"},
        // A relative path keeps a document or collection named "documents".
        {"users/documents/posts/p1", "p1", "users/documents/posts/p1"},
        {"documents/documents/documents/x", "x", "documents/documents/documents/x"},
        {"a/projects/p/databases/d/documents/x", "x", "a/projects/p/databases/d/documents/x"},
    };
    for (const auto& c : cases) {
        FirestoreDocument document{c.name, {}, std::nullopt, std::nullopt};
        EXPECT_EQ(document.id(), c.id) << c.name;
        EXPECT_EQ(document.documentPath(), c.path) << c.name;
    }
}

TEST(FirestoreDocumentTests, RestJSONRoundTripKeepsMicroseconds) {
    // The input leaves out "fields", carries a member the record does not know, and gives the
    // update time with an offset, so one decode covers the default, the skipping and the time
    // conversion.
    auto document = decode<FirestoreDocument>(R"({"name":"projects/p/databases/(default)/documents/users/a",
        "createTime":"2024-01-02T03:04:05.123456Z","updateTime":"2024-01-02T03:04:09.5+01:00","unknown":[1]})");
    EXPECT_TRUE(document.fields.empty());
    // Times are written in UTC: 03:04:09.5+01:00 becomes 02:04:09.500Z. A fraction takes three
    // digits when whole milliseconds suffice and six otherwise. An empty field map is still
    // written as {}.
    EXPECT_EQ(json::serialize(document.toJSON()),
              R"({"createTime":"2024-01-02T03:04:05.123456Z","fields":{},)"
              R"("name":"projects/p/databases/(default)/documents/users/a","updateTime":"2024-01-02T02:04:09.500Z"})");
    EXPECT_EQ(decode<FirestoreDocument>(json::serialize(document.toJSON())), document);

    // The two empty optionals are the times; they are left out of the text rather than written as
    // null. The integer travels as the string "1".
    FirestoreDocument bare{"users/b", {{"n", FirestoreValue::integer(1)}}, std::nullopt, std::nullopt};
    EXPECT_EQ(json::serialize(bare.toJSON()), R"({"fields":{"n":{"integerValue":"1"}},"name":"users/b"})");
    EXPECT_EQ(decodeFailure<FirestoreDocument>(R"({"fields":{}})").kind(), Kind::keyNotFound);
    EXPECT_EQ(decodeFailure<FirestoreDocument>(R"({"name":"a","fields":{"x":{}}})").message(),
              "Unknown Firestore value");
}

// The document reader looks for its four members in one pass; it must still
// read them as lookups by name do: the first of a repeated name counts, null
// is absent for the optional ones, and each failure names its member.
TEST(FirestoreDocumentTests, MembersReadAsLookupsByName) {
    // Decoding succeeds although the second "createTime" is not a time, so a repeated member is
    // not merely overridden: its value must not be converted at all.
    auto document = decode<FirestoreDocument>(
        R"({"updateTime":null,"fields":null,"name":"users/first","createTime":"2024-01-02T03:04:05Z",)"
        R"("name":"users/second","createTime":"not a time"})");
    EXPECT_EQ(document.name, "users/first");
    EXPECT_TRUE(document.fields.empty());
    EXPECT_EQ(document.createTime, parseRFC3339("2024-01-02T03:04:05Z"));
    EXPECT_FALSE(document.updateTime.has_value());

    // A missing member is reported at the object that lacks it, here the root with its empty path,
    // while a null or wrongly typed one is reported at its own path. In the last case both times
    // are bad and "updateTime" comes first in the text, yet "createTime" is named: failures follow
    // the record's reading order, not the text's.
    struct Case {
        const char* text;
        Kind kind;
        const char* path;
    } cases[] = {
        {R"({"fields":{}})", Kind::keyNotFound, ""},
        {R"({"name":null})", Kind::valueNotFound, "name"},
        {R"({"name":5})", Kind::typeMismatch, "name"},
        {R"({"name":"a","fields":[]})", Kind::typeMismatch, "fields"},
        {R"({"name":"a","fields":{"x":{"integerValue":7}}})", Kind::typeMismatch, "fields.x.integerValue"},
        {R"({"name":"a","createTime":"2024-01-02"})", Kind::dataCorrupted, "createTime"},
        {R"({"name":"a","updateTime":"soon","createTime":"later"})", Kind::dataCorrupted, "createTime"},
    };
    for (const auto& c : cases) {
        const auto error = decodeFailure<FirestoreDocument>(c.text);
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(json::describe(error.codingPath()), c.path) << c.text;
    }
}

TEST(FirestoreDocumentTests, EqualityWeighsEveryMember) {
    FirestoreDocument a{"users/a",
                        {{"x", FirestoreValue::integer(1)}, {"y", FirestoreValue::null()}},
                        std::nullopt,
                        parseRFC3339("2024-01-01T00:00:00Z")};
    FirestoreDocument b = a;
    // The same two entries in the opposite order still compare equal, because the order in which a
    // field map was filled is not part of its value.
    b.fields = FirestoreMap::fromEntries({{"y", FirestoreValue::null()}, {"x", FirestoreValue::integer(1)}});
    EXPECT_EQ(a, b);
    // One microsecond is enough to make two documents differ, and below an absent time differs
    // from a present one.
    b.updateTime = parseRFC3339("2024-01-01T00:00:00.000001Z");
    EXPECT_NE(a, b);
    b.updateTime.reset();
    EXPECT_NE(a, b);
}

// The UUID is given in lower case and written in upper case. The three members without a value do
// not appear in the text.
TEST(TamrelAccountTests, JSONForm) {
    TamrelAccount account{*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                          "Work",
                          std::nullopt,
                          AccountKind::serviceAccount,
                          std::nullopt,
                          std::nullopt};
    EXPECT_EQ(json::serialize(account.toJSON()),
              R"({"displayName":"Work","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"serviceAccount"})");
    EXPECT_EQ(decode<TamrelAccount>(json::serialize(account.toJSON())), account);

    // All optional members are present here, plus an unknown "other" that is skipped, so the
    // second round trip covers what the first account leaves empty.
    auto full = decode<TamrelAccount>(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","displayName":"Ann",
        "email":"ann@example.com","kind":"google","avatarURL":"https://example.com/a.png","providerUserID":"123",
        "other":true})");
    EXPECT_EQ(full.email, "ann@example.com");
    EXPECT_EQ(full.avatarURL, "https://example.com/a.png");
    EXPECT_EQ(full.kind, AccountKind::google);
    EXPECT_EQ(decode<TamrelAccount>(json::serialize(full.toJSON())), full);

    // The kind is matched with its case: "Google" is a string as required but names no kind, hence
    // dataCorrupted and not typeMismatch.
    EXPECT_EQ(decodeFailure<TamrelAccount>(
                  R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","displayName":"A","kind":"Google"})")
                  .kind(),
              Kind::dataCorrupted);
    EXPECT_EQ(decodeFailure<TamrelAccount>(R"({"id":"nope","displayName":"A","kind":"google"})").kind(),
              Kind::dataCorrupted);
    // Being optional lets "avatarURL" be absent, not malformed: a present value that is no URL
    // fails the whole account instead of being dropped.
    EXPECT_EQ(
        decodeFailure<TamrelAccount>(
            R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","displayName":"A","kind":"google","avatarURL":"not a url"})")
            .kind(),
        Kind::dataCorrupted);
}

TEST(EnvironmentKindTests, ReadingRules) {
    // A kind is an object whose single member names the case and whose value is an object of its
    // own; a custom name sits in it under "_0".
    EXPECT_EQ(decode<EnvironmentKind>(R"({"custom":{"_0":"qa"}})"), EnvironmentKind::custom("qa"));
    EXPECT_EQ(EnvironmentKind::custom("qa").displayName(), "qa");
    // Only known case names count towards the one expected key, so "other" does not make this two
    // keys, and the stray "x" inside is skipped.
    EXPECT_EQ(decode<EnvironmentKind>(R"({"development":{"x":1},"other":2})"), EnvironmentKind::development());
    EXPECT_EQ(decode<EnvironmentKind>(R"({"production":{}})"), EnvironmentKind::production());
    // Two known keys and no key at all are the same failure: the count of known keys is not one.
    for (const char* bad : {R"({"development":{},"staging":{}})", "{}"}) {
        auto error = decodeFailure<EnvironmentKind>(bad);
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.");
    }
    EXPECT_EQ(decodeFailure<EnvironmentKind>(R"({"development":true})").kind(), Kind::typeMismatch);
    EXPECT_EQ(decodeFailure<EnvironmentKind>(R"({"custom":{}})").kind(), Kind::keyNotFound);

    // A custom environment that happens to be called "production" is a different value from the
    // built-in one. Code that decides by kind must compare kinds, not display names.
    EXPECT_NE(EnvironmentKind::custom("production"), EnvironmentKind::production());
    EXPECT_EQ(EnvironmentKind::custom("production").displayName(), "production");
    EXPECT_EQ(EnvironmentKind::staging().displayName(), "Staging");
    // The empty custom name is included because it must come back as a custom kind and not be
    // taken for a missing name.
    for (const auto& kind : {EnvironmentKind::development(), EnvironmentKind::staging(), EnvironmentKind::production(),
                             EnvironmentKind::custom("")}) {
        EXPECT_EQ(decode<EnvironmentKind>(json::serialize(kind.toJSON())), kind);
    }
    EXPECT_EQ(json::serialize(EnvironmentKind::custom("qa").toJSON()), R"({"custom":{"_0":"qa"}})");
}

TEST(WorkspaceContextTests, JSONFormAndEquality) {
    WorkspaceContext context{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "p", "(default)",
                             EnvironmentKind::staging()};
    // The raw strings need their own delimiter because the text contains (default)", whose )"
    // would end a plain raw string early.
    EXPECT_EQ(json::serialize(context.toJSON()),
              R"json({"accountID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","databaseID":"(default)",)json"
              R"json("environment":{"staging":{}},"projectID":"p"})json");
    EXPECT_EQ(decode<WorkspaceContext>(json::serialize(context.toJSON())), context);
    auto other = context;
    other.environment = EnvironmentKind::production();
    EXPECT_NE(other, context);
    // Without "databaseID" the context is refused; "(default)" is not filled in for it.
    const std::string withoutDatabase =
        R"({"accountID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","projectID":"p","environment":{"staging":{}}})";
    EXPECT_EQ(decodeFailure<WorkspaceContext>(withoutDatabase).kind(), Kind::keyNotFound);
}

TEST(JSONWritingTests, RefusesNonFiniteNumbersInsteadOfWritingNull) {
    // The infinity sits in an array inside an object, so a check of the top-level value alone
    // would not find it. The library's own dump would write it as null.
    nlohmann::json value = {{"a", {1.0, std::numeric_limits<double>::infinity()}}};
    EXPECT_THROW(json::serialize(value), json::EncodingError);
    // The byte C3 opens a two-byte UTF-8 sequence that never ends. Such text has to surface as the
    // same EncodingError as a bad number.
    EXPECT_THROW(json::serialize(nlohmann::json(std::string("\xC3"))), json::EncodingError);
    EXPECT_EQ(json::serialize({{"b", 1}, {"a", {{"d", true}, {"c", nullptr}}}}, json::Style::pretty),
              "{\n  \"a\": {\n    \"c\": null,\n    \"d\": true\n  },\n  \"b\": 1\n}");
}

TEST(JSONReadingTests, OptionalMembersAndErrors) {
    auto document = json::Document::parse(R"({"a":null,"b":"x","list":[1,2,"three"]})");
    auto object = document.root().object();
    // An optional lookup treats a null member and a missing one alike; contains still tells them
    // apart, as "a" shows below.
    EXPECT_FALSE(object.optional("a"));
    EXPECT_FALSE(object.optional("zz"));
    EXPECT_TRUE(object.contains("a"));
    EXPECT_EQ(object.optionalString("b"), "x");
    try {
        object.required("a");
        ADD_FAILURE();
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::valueNotFound);
    }
    try {
        // The elements 1 and 2 read as integers and the third throws, so the path ends in the
        // zero-based index 2.
        for (auto element : object.required("list").array()) element.integer();
        ADD_FAILURE();
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        EXPECT_EQ(json::describe(error.codingPath()), "list[2]");
    }
    // Text that is cut off raises the same exception type as a wrong member, so a caller needs one
    // handler for both.
    EXPECT_THROW(json::Document::parse("{\"a\":"), json::DecodingError);
}

TEST(JSONReadingTests, CodingPathsOfDeepElements) {
    // Paths longer than the steps a node keeps inline, reached by lookups and
    // by iteration, with member names that are temporaries of the caller.
    auto document = json::Document::parse(R"({"a":{"b":[{"c":{"d":[1,2,{"e":"x","f":null}]}}]}})");
    // Walks down to the object at a.b[0].c.d[2], afresh for each case. The temporary names die at
    // the end of their statements, long before an error describes its path, so nodes must not
    // depend on them.
    auto deepest = [&] {
        auto c = document.root().object().required(std::string("a")).object().required("b").array();
        for (auto element : c) {
            auto list = element.object().required(std::string("c") + "").object().required("d").array();
            // Holds the third element when the loop ends, because each pass overwrites it.
            std::optional<json::Node> last;
            for (auto item : list) last = item;
            return last->object();
        }
        // Reached only if the array had no elements; otherwise the loop returns in its first pass.
        throw std::logic_error("no element");
    };
    struct Case {
        std::function<void()> read;
        Kind kind;
        const char* path;
    } cases[] = {
        {[&] { deepest().required("e").integer(); }, Kind::typeMismatch, "a.b[0].c.d[2].e"},
        {[&] { deepest().required("f"); }, Kind::valueNotFound, "a.b[0].c.d[2].f"},
        {[&] { deepest().required("g"); }, Kind::keyNotFound, "a.b[0].c.d[2]"},
        {[&] {
             // Members reached by iteration must carry their key in the path just as looked-up
             // ones do; "e" is a string, so boolean() throws there.
             for (auto [key, value] : deepest()) value.boolean();
         },
         Kind::typeMismatch, "a.b[0].c.d[2].e"},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.path;
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.path;
            EXPECT_EQ(json::describe(error.codingPath()), c.path);
        }
    }
}
