/*
 * Checks how edits and deletions of Firestore documents are collected into a list of pending
 * changes, and how one such change is stored as JSON. The planner tests drive the calls an editor
 * would make against a list held by the fixture: fetch the document to edit, change a field, stage
 * the result. A clock and an id source that count upwards make each new change recognisable. The
 * JSON tests then cover exact output, round trips, optional members that are absent or null, and
 * the kind of error for each sort of bad input.
 */
#include "Values/JSONReading.h"
#include "Values/Models.h"
#include "Values/StagedChangePlanner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

using namespace tamrel;
using Kind = json::DecodingErrorKind;

namespace {

// Full document names begin with this prefix. Some tests below use the short form users/x on
// purpose, which the planner does not treat as the same document. It has to be defined before X0
// to Z0, which use it while they are being initialised.
const std::string kRoot = "projects/p/databases/(default)/documents/";

// Insertion order must not matter for equality: an edit adds a and then b to a document that
// already has v, while the expected map lists a, b, v.
FieldMap integers(std::initializer_list<std::pair<const char*, std::int64_t>> entries) {
    FieldMap fields;
    for (const auto& [key, value] : entries) fields.set(key, FirestoreValue::integer(value));
    return fields;
}

// The create time is the same for all of them, so two loads of one path can differ only in fields
// and update time.
FirestoreDocument loaded(const std::string& path, FieldMap fields, const char* updateTime) {
    return {kRoot + path, std::move(fields), parseRFC3339("2024-01-01T00:00:00.000001Z"), parseRFC3339(updateTime)};
}

// The same document (name and times) with other fields.
FirestoreDocument withFields(FirestoreDocument document, FieldMap fields) {
    // The document came in by value, so the shared constants are left as they are.
    document.fields = std::move(fields);
    return document;
}

// Loaded documents; X1 is X0 read again after someone else wrote it.
const FirestoreDocument X0 = loaded("users/x", integers({{"v", 1}}), "2024-02-01T00:00:00.000001Z");
// Has the same fields as X0 on purpose. Only the update time tells them apart, which lets the
// tests see which of the two was kept as the baseline.
const FirestoreDocument X1 = loaded("users/x", integers({{"v", 1}}), "2024-02-01T00:00:05.250001Z");
const FirestoreDocument Y0 = loaded("users/y", integers({{"v", 1}}), "2024-02-02T00:00:00.5Z");
const FirestoreDocument Z0 = loaded("users/z", integers({{"v", 1}}), "2024-02-03T00:00:00Z");

template <typename T>
T decode(const std::string& text) {
    return json::decode(text, [](const json::Node& node) { return T::fromJSON(node); });
}

// Counterpart of decode for input that must fail. When nothing is thrown, the test is marked as
// failed and the error returned merely fills the return type.
json::DecodingError decodeFailure(const std::string& text) {
    try {
        decode<StagedChange>(text);
    } catch (const json::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << text << " decoded";
    return json::DecodingError(Kind::dataCorrupted, {}, "");
}

// A deterministic clock and id source, and the list the application keeps.
class PlannerTest : public ::testing::Test {
protected:
    // The generator below adds one before it returns, so the first id is 1 and not 0, which would
    // be the nil UUID.
    static constexpr std::uint8_t kFirstID = 1;
    const Instant start = *parseRFC3339("2024-05-06T07:08:09.123456Z");
    int ticks = 0;
    std::uint8_t issued = 0;
    // Each call moves on by one microsecond, the first one included, so the first change is
    // stamped start plus 1. The lambdas hold this and count in the fixture's own members.
    // GoogleTest builds a new fixture for each test, so the counts start again from zero.
    Clock clock = [this] { return start + std::chrono::microseconds(++ticks); };
    UuidGenerator ids = [this] { return idNumber(++issued); };
    std::vector<StagedChange> changes;

    // Puts the number into the last byte and leaves the others zero, so ids can be predicted from
    // the order in which they were issued. One byte gives 255 ids before the count returns to
    // zero.
    static Uuid idNumber(std::uint8_t number) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[15] = number;
        return Uuid(bytes);
    }

    // What the field editor does: start from the pending edit, set one field,
    // keep the loaded document's name and times.
    void edit(const FirestoreDocument& document, const char* field, std::int64_t value) {
        // Takes the fields of the pending update if there is one, so edits add up: a set to 2 and
        // then b set to 3 leaves both in the new document. Starting from the loaded document would
        // lose the first edit.
        FieldMap fields = StagedChangePlanner::editingDocument(document, changes).fields;
        fields.set(field, FirestoreValue::integer(value));
        // Name and times come from the document passed in and not from the pending edit. After a
        // reload the edited document therefore carries the newer update time.
        FirestoreDocument edited{document.name, std::move(fields), document.createTime, document.updateTime};
        StagedChangePlanner::stageUpdate(document, edited, changes, clock, ids);
    }

    // Passes the loaded document itself. Which baseline is remembered is left to the planner,
    // which may keep that of an earlier change.
    void remove(const FirestoreDocument& document) { StagedChangePlanner::stageDelete(document, changes, clock, ids); }
};

// One user action. The document is pointed at and must outlive the step, as the constants above
// do. A removal leaves field and value at their defaults.
struct Step {
    enum Action { edit, remove } action;
    const FirestoreDocument* document;
    const char* field = "";
    std::int64_t value = 0;
};

// The target supplies only the name expected as the path. It can differ from the baseline in
// before, and a deletion has an empty after.
struct Expected {
    ChangeOperation operation;
    const FirestoreDocument* target;
    std::optional<FirestoreDocument> before;
    std::optional<FirestoreDocument> after;
};

// The steps start from an empty list, and pending describes the whole list afterwards, in order.
// An empty pending means that the steps cancel out.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expected> pending;
};

}  // namespace

TEST_F(PlannerTest, StagingSequencesLeaveOneChangePerDocumentInOrderOfLastStaging) {
    using enum Step::Action;
    using enum ChangeOperation;
    // A change is dropped when the edited document equals the baseline as a whole, times included.
    // Setting v to 2 and back to 1 on X0 gives X0 again, and nothing remains. If the second edit
    // is made on the reloaded X1, the baseline is still X0 but the result equals X1, whose update
    // time differs, so the update stays. A delete keeps the baseline of any pending update or
    // delete, while an update takes over only that of a pending update: after deleting X0, an edit
    // of X1 starts from X1.
    const Sequence sequences[] = {
        {"edit twice keeps the first baseline and the whole new document",
         {{edit, &X0, "a", 2}, {edit, &X0, "b", 3}},
         {{update, &X0, X0, withFields(X0, integers({{"a", 2}, {"b", 3}, {"v", 1}}))}}},
        {"edit back to the baseline", {{edit, &X0, "v", 2}, {edit, &X0, "v", 1}}, {}},
        {"edit that changes nothing", {{edit, &X0, "v", 1}}, {}},
        {"edit that changes nothing still replaces a pending delete", {{remove, &X0}, {edit, &X0, "v", 1}}, {}},
        {"edit back to the old fields after a reload stays pending",
         {{edit, &X0, "v", 2}, {edit, &X1, "v", 1}},
         {{update, &X0, X0, X1}}},
        {"delete after an edit remembers the baseline", {{edit, &X0, "v", 2}, {remove, &X0}}, {{delete_, &X0, X0, {}}}},
        {"delete of a reloaded document after an edit remembers the baseline",
         {{edit, &X0, "v", 2}, {remove, &X1}},
         {{delete_, &X0, X0, {}}}},
        {"edit after a delete replaces it",
         {{remove, &X0}, {edit, &X0, "v", 2}},
         {{update, &X0, X0, withFields(X0, integers({{"v", 2}}))}}},
        {"delete twice", {{remove, &X0}, {remove, &X0}}, {{delete_, &X0, X0, {}}}},
        {"an update takes its baseline only from a pending update",
         {{remove, &X0}, {edit, &X1, "v", 2}},
         {{update, &X1, X1, withFields(X1, integers({{"v", 2}}))}}},
        {"a delete takes its baseline from a pending delete", {{remove, &X0}, {remove, &X1}}, {{delete_, &X0, X0, {}}}},
        {"restaging a document moves it to the end",
         {{edit, &X0, "v", 2}, {edit, &Y0, "v", 2}, {remove, &Z0}, {edit, &X0, "v", 3}},
         {{update, &Y0, Y0, withFields(Y0, integers({{"v", 2}}))},
          {delete_, &Z0, Z0, {}},
          {update, &X0, X0, withFields(X0, integers({{"v", 3}}))}}},
        {"several documents interleaved",
         {{edit, &X0, "v", 2},
          {remove, &Y0},
          {edit, &X0, "w", 5},
          {edit, &Z0, "v", 9},
          {edit, &Y0, "v", 4},
          {edit, &Z0, "v", 1}},
         {{update, &X0, X0, withFields(X0, integers({{"v", 2}, {"w", 5}}))},
          {update, &Y0, Y0, withFields(Y0, integers({{"v", 4}}))}}},
    };

    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // Only the list is emptied between sequences. The id and time counters run on, so the
        // checks below ask for distinct ids and not for particular numbers.
        changes.clear();
        for (const auto& step : sequence.steps) {
            if (step.action == edit) {
                // The names brought in by using enum hide the fixture's methods edit and remove
                // inside this function, so the calls need this.
                this->edit(*step.document, step.field, step.value);
            } else {
                this->remove(*step.document);
            }
        }
        // Both lists are indexed together below, so a difference in length has to end the test
        // first.
        ASSERT_EQ(changes.size(), sequence.pending.size());
        std::set<Uuid> seen;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const auto& change = changes[i];
            const auto& expected = sequence.pending[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(change.operation, expected.operation);
            EXPECT_EQ(change.path, expected.target->name);
            EXPECT_EQ(change.before, expected.before);
            EXPECT_EQ(change.after, expected.after);
            // These are optionals, so the checks ask for no value at all. A flag that was set to
            // false would count as present and fail here.
            EXPECT_FALSE(change.expectedCurrentDocument);
            EXPECT_FALSE(change.requiresMissingCurrentDocument);
            EXPECT_FALSE(change.isHistoryRevert);
            // The second part of insert's result is false when the id was already there, which
            // reveals a reused identity.
            EXPECT_TRUE(seen.insert(change.id).second);
        }
    }
}

TEST_F(PlannerTest, RestagingBuildsANewChangeWithNewIdentityAndTime) {
    edit(X0, "v", 2);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, idNumber(kFirstID));
    EXPECT_EQ(changes[0].createdAt, start + std::chrono::microseconds(1));

    remove(X0);
    ASSERT_EQ(changes.size(), 1u);
    // The deletion replaces the update in the list but does not take over its id or time: it is
    // the second change built, so it gets id 2 and start plus 2 microseconds.
    EXPECT_EQ(changes[0].id, idNumber(kFirstID + 1));
    EXPECT_EQ(changes[0].createdAt, start + std::chrono::microseconds(2));

    // An edit back to the baseline builds nothing and takes no id or time.
    edit(X0, "v", 1);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(issued, kFirstID + 1);
}

TEST_F(PlannerTest, EditingDocumentStartsFromTheLastPendingUpdateOnly) {
    const FirestoreDocument b = withFields(X0, integers({{"v", 2}}));
    const FirestoreDocument c = withFields(X0, integers({{"v", 3}}));
    // Builds entries directly, including combinations that the planner's staging calls would not
    // leave behind. The three trailing {} leave the expected document and both flags unset.
    // Members of a braced list are evaluated from left to right, so the id is drawn before the
    // time.
    auto change = [&](ChangeOperation operation, std::string path, std::optional<FirestoreDocument> after) {
        return StagedChange{ids(), operation, std::move(path), X0, std::move(after), clock(), {}, {}, {}};
    };
    struct Case {
        const char* name;
        std::vector<StagedChange> pending;
        // The document that editing is expected to begin from, not one that is staged.
        FirestoreDocument start;
    } cases[] = {
        {"nothing pending", {}, X0},
        {"only a delete", {change(ChangeOperation::delete_, X0.name, std::nullopt)}, X0},
        {"an update", {change(ChangeOperation::update, X0.name, b)}, b},
        {"a later create is passed over",
         {change(ChangeOperation::update, X0.name, b), change(ChangeOperation::create, X0.name, c)},
         b},
        {"an earlier update is not consulted",
         {change(ChangeOperation::update, X0.name, b), change(ChangeOperation::update, X0.name, std::nullopt)},
         X0},
        {"another document's update", {change(ChangeOperation::update, Y0.name, c)}, X0},
        {"an update under the short path", {change(ChangeOperation::update, X0.documentPath(), c)}, X0},
    };
    // The last pending update with the same full name decides. If it carries no document, the
    // loaded one is used and an earlier update is not searched for. Version c, with v at 3,
    // appears only in entries that must be passed over, so a wrong choice shows in the fields.
    for (const auto& c : cases) {
        EXPECT_EQ(StagedChangePlanner::editingDocument(X0, c.pending), c.start) << c.name;
    }
}

TEST_F(PlannerTest, CreatesAndRevertsUnderShortPathsAreNotMatched) {
    const FirestoreDocument shortCreated{"users/x", integers({{"n", 1}}), std::nullopt, std::nullopt};
    // Different from X0 in its fields, so a baseline wrongly taken from the revert would show up
    // in the checks below.
    const FirestoreDocument revertBefore = withFields(X0, integers({{"old", 1}}));
    const StagedChange create{ids(), ChangeOperation::create, "users/x", std::nullopt, shortCreated, clock(), {}, {},
                              {}};
    // Looks like a pending update of the same document, but its path is the short users/x, while
    // X0 is staged under its full name.
    const StagedChange revert{ids(), ChangeOperation::update, "users/x", revertBefore, X0, clock(), X0, false, true};
    changes = {create, revert};

    edit(X0, "v", 1);  // changes nothing: no change of its own, and the others stay
    EXPECT_EQ(changes, (std::vector<StagedChange>{create, revert}));

    edit(X0, "v", 2);
    ASSERT_EQ(changes.size(), 3u);
    // Had the revert been matched, the baseline would be its before document with the field old.
    EXPECT_EQ(changes[2].before, X0);

    // Puts the two entries back without the update just staged, whose baseline X0 the deletion
    // would otherwise keep. The deletion must then remember X1 as it was passed in.
    changes = {create, revert};
    remove(X1);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], create);
    EXPECT_EQ(changes[1], revert);
    EXPECT_EQ(changes[2].operation, ChangeOperation::delete_);
    EXPECT_EQ(changes[2].before, X1);
}

TEST_F(PlannerTest, DiscardRemovesByIdentityAndKeepsTheOrder) {
    edit(X0, "v", 2);
    edit(Y0, "v", 2);
    remove(Z0);
    // A copy, because the list itself shrinks with each discard below.
    const auto all = changes;

    // Only the id still agrees with the list, so the entry for Y0 can be found by nothing else.
    StagedChange sameIdentity = all[1];
    sameIdentity.path = "something else";
    StagedChangePlanner::discard(sameIdentity, changes);
    EXPECT_EQ(changes, (std::vector<StagedChange>{all[0], all[2]}));

    // The id is no longer in the list. Discarding it again must change nothing and must not fail.
    StagedChangePlanner::discard(all[1], changes);
    EXPECT_EQ(changes, (std::vector<StagedChange>{all[0], all[2]}));

    // The change may be passed straight from the list it is removed from.
    StagedChangePlanner::discard(changes[0], changes);
    EXPECT_EQ(changes, (std::vector<StagedChange>{all[2]}));
}

TEST(StagedChangePlannerTests, DefaultClockAndIdentifiers) {
    std::vector<StagedChange> changes;
    // No clock or id source is passed here, so the planner uses its defaults. Reading the time
    // before and after gives limits for the stamps. The limits themselves are allowed, since the
    // readings may fall on the same tick.
    const Instant before = currentInstant();
    StagedChangePlanner::stageUpdate(X0, withFields(X0, integers({{"v", 2}})), changes);
    StagedChangePlanner::stageDelete(Y0, changes);
    const Instant after = currentInstant();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NE(changes[0].id, changes[1].id);
    for (const auto& change : changes) {
        EXPECT_FALSE(change.id.isNil());
        EXPECT_GE(change.createdAt, before);
        EXPECT_LE(change.createdAt, after);
    }
}

TEST(StagedChangeJSONTests, PlannerChangesWriteOnlyTheirMembersWithExactTimes) {
    // The document has no create time, so the output must leave that member out and not write
    // null. The same goes for after, the expected document and both flags, none of which a staged
    // deletion sets.
    std::vector<StagedChange> changes;
    const FirestoreDocument document{kRoot + "users/x", integers({{"v", 1}}), std::nullopt,
                                     parseRFC3339("2024-02-01T00:00:00.000001Z")};
    StagedChangePlanner::stageDelete(
        document, changes, [] { return *parseRFC3339("2024-05-06T07:08:09.123456Z"); },
        [] { return *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"); });
    ASSERT_EQ(changes.size(), 1u);
    // Both times keep their six fraction digits, and the id that was supplied in lower case is
    // written in upper case.
    EXPECT_EQ(json::serialize(changes[0].toJSON()),
              R"json({"before":{"fields":{"v":{"integerValue":"1"}},)json"
              R"json("name":"projects/p/databases/(default)/documents/users/x",)json"
              R"json("updateTime":"2024-02-01T00:00:00.000001Z"},)json"
              R"json("createdAt":"2024-05-06T07:08:09.123456Z","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)json"
              R"json("operation":"delete","path":"projects/p/databases/(default)/documents/users/x"})json");
    EXPECT_EQ(decode<StagedChange>(json::serialize(changes[0].toJSON())), changes[0]);
}

TEST(StagedChangeJSONTests, RoundTripsEveryMemberAndKeepsTheFlagsThreeValued) {
    const Uuid id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Seven microseconds: a writer that dropped the leading zeros of the fraction, or rounded to
    // milliseconds, would fail the round trip.
    const Instant at = *parseRFC3339("2024-05-06T07:08:09.000007Z");
    const FirestoreDocument after = withFields(X0, integers({{"v", 5}}));
    // Fills each member, so none can be lost on the way without the comparison noticing. The two
    // flags differ and would show it if they were swapped.
    const StagedChange revert{id, ChangeOperation::update, "users/x", X1, after, at, X1, false, true};

    auto variants = std::vector<StagedChange>{revert};
    // After the original at index 0, this adds the unset, false and true forms at 1, 2 and 3,
    // which the comparisons below refer to by index.
    for (auto flag : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        auto variant = revert;
        variant.requiresMissingCurrentDocument = flag;
        variant.isHistoryRevert = flag;
        variants.push_back(variant);
    }
    for (const auto& change : variants) {
        // Uses the indented style, so reading must also cope with line breaks and blanks between
        // members.
        const auto text = json::serialize(change.toJSON(), json::Style::pretty);
        EXPECT_EQ(decode<StagedChange>(text), change) << text;
    }

    // Absent, false and true are three different conditions.
    EXPECT_NE(variants[1], variants[2]);
    EXPECT_NE(variants[2], variants[3]);
    EXPECT_NE(variants[1], variants[3]);
    // A single microsecond is enough to make two changes different, so equality does not round
    // times.
    auto laterTime = revert;
    laterTime.createdAt += std::chrono::microseconds(1);
    EXPECT_NE(laterTime, revert);
    // X0 and X1 hold the same fields, so here the documents differ in their update time alone.
    auto otherBefore = revert;
    otherBefore.before = X0;
    EXPECT_NE(otherBefore, revert);
}

TEST(StagedChangeJSONTests, ReadingIgnoresUnknownMembersAndTreatsNullAsAbsent) {
    auto change = decode<StagedChange>(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","operation":"create",
        "path":"users/x","createdAt":"2024-05-06T07:08:09Z","after":{"name":"users/x"},"before":null,
        "isHistoryRevert":null,"requiresMissingCurrentDocument":false,"comment":"ignored"})");
    EXPECT_EQ(change.id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(change.operation, ChangeOperation::create);
    // The input has no fields member. It is read as an empty map, not refused, and is written back
    // below as an empty object.
    EXPECT_EQ(change.after, (FirestoreDocument{"users/x", {}, std::nullopt, std::nullopt}));
    EXPECT_FALSE(change.before);
    EXPECT_FALSE(change.expectedCurrentDocument);
    EXPECT_FALSE(change.isHistoryRevert);
    // Compares with false and not with EXPECT_FALSE, since the flag has to be present and hold
    // false. An unset flag is not equal to false.
    EXPECT_EQ(change.requiresMissingCurrentDocument, false);
    // Writing does not restore the input as it was: the unknown comment and the null members are
    // gone, the id is in upper case, and whole seconds gain three zero digits.
    EXPECT_EQ(json::serialize(change.toJSON()),
              R"({"after":{"fields":{},"name":"users/x"},"createdAt":"2024-05-06T07:08:09.000Z",)"
              R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","operation":"create","path":"users/x",)"
              R"("requiresMissingCurrentDocument":false})");
}

TEST(StagedChangeJSONTests, ReadingFailsAsAWhole) {
    // An unfinished object that ends in a comma. Each row adds its remaining members and the
    // closing brace.
    const std::string head = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","path":"users/x",)";
    // The kind depends on how the input is wrong. Text that cannot be read as an operation, time
    // or id is dataCorrupted, a value of the wrong JSON type is typeMismatch, and a missing member
    // is keyNotFound. Operations are case-sensitive, so Delete fails where delete would pass. One
    // bad member makes the whole change fail, even an optional one such as before without its
    // name.
    struct Case {
        std::string text;
        Kind kind;
    } cases[] = {
        {head + R"("operation":"remove","createdAt":"2024-05-06T07:08:09Z"})", Kind::dataCorrupted},
        {head + R"("operation":"Delete","createdAt":"2024-05-06T07:08:09Z"})", Kind::dataCorrupted},
        {head + R"("operation":1,"createdAt":"2024-05-06T07:08:09Z"})", Kind::typeMismatch},
        {head + R"("createdAt":"2024-05-06T07:08:09Z"})", Kind::keyNotFound},
        {head + R"("operation":"delete"})", Kind::keyNotFound},
        {head + R"("operation":"delete","createdAt":"2024-05-06"})", Kind::dataCorrupted},
        {head + R"("operation":"delete","createdAt":"2024-05-06T07:08:09Z","isHistoryRevert":"yes"})",
         Kind::typeMismatch},
        {head + R"("operation":"delete","createdAt":"2024-05-06T07:08:09Z","before":{"fields":{}}})",
         Kind::keyNotFound},
        {R"({"id":"nope","path":"p","operation":"delete","createdAt":"2024-05-06T07:08:09Z"})", Kind::dataCorrupted},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","operation":"delete","createdAt":"2024-05-06T07:08:09Z"})",
         Kind::keyNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeFailure(c.text).kind(), c.kind) << c.text;
    }
    // The empty object names no kind of Firestore value. The error arises three levels down, and
    // its path must still begin at the change itself.
    const auto badField = decodeFailure(
        head + R"("operation":"update","createdAt":"2024-05-06T07:08:09Z","after":{"name":"n","fields":{"x":{}}}})");
    EXPECT_EQ(badField.message(), "Unknown Firestore value");
    EXPECT_EQ(json::describe(badField.codingPath()), "after.fields.x");
}
