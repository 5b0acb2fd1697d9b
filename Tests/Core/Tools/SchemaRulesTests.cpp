/*
 * Checks SchemaRuleValidator, which runs a list of rules over the fields of one document and
 * returns a path and a sentence for each broken constraint. Many cases share one constant document
 * and differ only in the rule, while those about number texts and locale build their own fields.
 * Violations are compared as whole vectors, so the order of checks within a rule and the order of
 * the rules are both fixed. A fixture switches the shared presentation settings around its test to
 * show that enum matching does not depend on them.
 */
#include "Tools/SchemaRules.h"

#include "Values/Presentation.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tamrel;
using namespace std::chrono;

namespace {

using V = FirestoreValue;

// Leaves everything but the path at its default, which constrains nothing, so a test sees only the
// constraints it adds itself.
SchemaRule rule(std::string path) {
    SchemaRule result;
    result.path = std::move(path);
    return result;
}

// Covers the kinds of value the checks treat differently: NaN for the range check, null for the
// type check, and an array of maps to show that a path does not reach into arrays.
const FieldMap document{
    {"name", V::string("Ada")},
    {"age", V::integer(7)},
    {"score", V::doubleValue(2.5)},
    {"ratio", V::doubleValue(std::numeric_limits<double>::quiet_NaN())},
    {"active", V::boolean(true)},
    {"nickname", V::null()},
    {"address", V::map({{"city", V::string("London")}})},
    {"tags", V::array({V::map({{"city", V::string("x")}})})},
};

}  // namespace

TEST(SchemaRules, EachRuleGivesItsViolationsInCheckOrder) {
    struct Case {
        const char* name;
        SchemaRule rule;
        std::vector<std::string> messages;
    };
    // Takes a generic callable so that each row can edit its own copy of a fresh rule in place.
    auto with = [](std::string path, auto change) {
        SchemaRule r = rule(std::move(path));
        change(r);
        return r;
    };
    std::vector<Case> cases = {
        {"missing and required", with("email", [](auto& r) { r.required = true; }), {"Required field is missing."}},
        {"missing and optional ignores every constraint",
         with("email",
              [](auto& r) {
                  // A missing field ends the rule early. Type, enum and minimum are not looked at,
                  // and since the field is not required, nothing is reported.
                  r.allowedTypes = {"String"};
                  r.allowedValues = {"a"};
                  r.minimum = 1;
              }),
         {}},
        {"present, required, unconstrained", with("name", [](auto& r) { r.required = true; }), {}},
        {"type names in code-point order",
         with("name",
              [](auto& r) {
                  // Given in the opposite order from the message, which names Double before
                  // Integer.
                  r.allowedTypes = {"Integer", "Double"};
              }),
         {"Expected Double or Integer; found String."}},
        {"null is a type, without a range check",
         with("nickname",
              [](auto& r) {
                  r.allowedTypes = {"String"};
                  // Null holds no number to compare, so this minimum adds no second violation.
                  r.minimum = 0;
              }),
         {"Expected String; found Null."}},
        {"below, then above",
         with("age",
              [](auto& r) {
                  // A minimum above the maximum is accepted as it stands: 7 is below 10 and above
                  // 5, so both sentences appear, the minimum's first.
                  r.minimum = 10;
                  r.maximum = 5;
              }),
         {"Value is below 10.0.", "Value is above 5.0."}},
        {"bounds are inclusive",
         with("score",
              [](auto& r) {
                  // Equal bounds admit exactly one number: 2.5 is neither below nor above 2.5.
                  r.minimum = 2.5;
                  r.maximum = 2.5;
              }),
         {}},
        {"NaN passes both bounds",
         with("ratio",
              [](auto& r) {
                  // An ordered comparison with NaN is false, so neither the below check nor the
                  // above check fires.
                  r.minimum = 0;
                  r.maximum = 1;
              }),
         {}},
        {"type, enum and range together",
         with("score",
              [](auto& r) {
                  // One failed check does not stop the next. The value 2.5 is a double, its text
                  // is not 3.0, and it exceeds 2, which gives three sentences in the order type,
                  // enum, range.
                  r.allowedTypes = {"Integer"};
                  r.allowedValues = {"3.0"};
                  r.maximum = 2;
              }),
         {"Expected Integer; found Double.", "Value is not in the allowed enum.", "Value is above 2.0."}},
        {"boolean's enum text", with("active", [](auto& r) { r.allowedValues = {"true"}; }), {}},
        {"string enum miss",
         with("name",
              [](auto& r) {
                  r.allowedValues = {"Bob", "Cy"};
              }),
         {"Value is not in the allowed enum."}},
        {"text has no range", with("name", [](auto& r) { r.minimum = 1000; }), {}},
        {"path through a map",
         with("address.city", [](auto& r) { r.allowedValues = {"Paris"}; }),
         {"Value is not in the allowed enum."}},
        {"path through a text finds nothing",
         with("name.first",
              [](auto& r) {
                  // The value of name is a string, so there is no member to find in it and the
                  // path counts as missing. The type constraint is then skipped, leaving one
                  // sentence.
                  r.required = true;
                  r.allowedTypes = {"Map"};
              }),
         {"Required field is missing."}},
        {"path through an array finds nothing", with("tags.city", [](auto& r) { r.allowedTypes = {"Map"}; }), {}},
        {"empty path finds nothing", with("", [](auto& r) { r.required = true; }), {"Required field is missing."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SchemaViolation> expected;
        // A violation carries the path of its rule, even when that path finds nothing in the
        // document.
        for (const auto& message : c.messages) expected.push_back({c.rule.path, message});
        EXPECT_EQ(SchemaRuleValidator::validate(document, {c.rule}), expected);
    }
}

TEST(SchemaRules, ViolationsFollowRuleOrder) {
    // Two rules for age with email between them: neither grouping nor sorting by path would give
    // the expected order.
    SchemaRule tooYoung = rule("age");
    tooYoung.minimum = 18;
    SchemaRule email = rule("email");
    email.required = true;
    SchemaRule ageType = rule("age");
    ageType.allowedTypes = {"String"};

    std::vector<SchemaViolation> expected = {
        {"age", "Value is below 18.0."},
        {"email", "Required field is missing."},
        {"age", "Expected String; found Integer."},
    };
    EXPECT_EQ(SchemaRuleValidator::validate(document, {tooYoung, email, ageType}), expected);
    EXPECT_TRUE(SchemaRuleValidator::validate(document, {}).empty());
}

TEST(SchemaRules, BoundsAreWrittenAsShortestDecimalsWithAFraction) {
    struct Case {
        double bound;
        // A whole number gains a fraction, 5 becoming 5.0, but the exponent form 1e+21 is left
        // without one.
        const char* text;
    } cases[] = {
        {5, "5.0"}, {2.5, "2.5"}, {-0.1, "-0.1"}, {1'000'000, "1000000.0"}, {0.0001, "0.0001"}, {1e21, "1e+21"},
    };
    for (const auto& c : cases) {
        SchemaRule below = rule("huge");
        below.minimum = c.bound;
        SchemaRule above = rule("tiny");
        above.maximum = c.bound;
        std::vector<SchemaViolation> expected = {{"huge", "Value is below " + std::string(c.text) + "."},
                                                 {"tiny", "Value is above " + std::string(c.text) + "."}};
        // These values lie outside each bound in the table, so every case yields one sentence for
        // the minimum and one for the maximum.
        FieldMap fields{{"huge", V::doubleValue(-1e300)}, {"tiny", V::doubleValue(1e300)}};
        EXPECT_EQ(SchemaRuleValidator::validate(fields, {below, above}), expected) << c.text;
    }
}

// Allowed values are matched against texts that read the same in every
// locale and time zone; the shown texts of doubles and timestamps do not.
class SchemaRulesInAnotherLocale : public ::testing::Test {
protected:
    // German number format and a zone nine hours ahead of UTC make the shown texts of doubles and
    // timestamps differ from the texts used for matching.
    void SetUp() override { presentation::setSettings({"de_DE", "Asia/Tokyo"}); }
    // The settings outlive the fixture, so they are set to en_US and UTC again for later tests.
    // GoogleTest calls this even when an ASSERT has ended the test body early.
    void TearDown() override { presentation::setSettings({"en_US", "UTC"}); }
};

TEST_F(SchemaRulesInAnotherLocale, AllowedValuesDoNotDependOnLocaleOrTimeZone) {
    // This is 03:04:05 in UTC but 12:04:05 in Tokyo, so a text in local time could not match the
    // allowed value below.
    const Instant launch = sys_days{2024y / 1 / 2} + hours{3} + minutes{4} + seconds{5};
    FieldMap fields{{"price", V::doubleValue(1234.5)},
                    {"count", V::integer(1234)},
                    {"launch", V::timestamp(launch)},
                    {"at", V::geoPoint(1.5, -2.25)}};
    SchemaRule price = rule("price");
    // One matching entry is enough; 99.0 is there as a value that does not match.
    price.allowedValues = {"1234.5", "99.0"};
    SchemaRule count = rule("count");
    // Integers are matched without a grouping separator.
    count.allowedValues = {"1234"};
    SchemaRule when = rule("launch");
    when.allowedValues = {"2024-01-02T03:04:05.000Z"};
    SchemaRule at = rule("at");
    at.allowedValues = {"1.5, -2.25"};

    // The shown texts are the locale's here, so matching them would fail.
    ASSERT_EQ(fields.get("price")->displayText(), "1.234,5");
    // Only the absence of the ISO date is asserted, which is enough to prove that the shown text
    // is not the one being matched.
    ASSERT_EQ(fields.get("launch")->displayText().find("2024-01-02"), std::string::npos);

    EXPECT_TRUE(SchemaRuleValidator::validate(fields, {price, count, when, at}).empty());

    // A value outside the set still fails, with the same sentence.
    price.allowedValues = {"1.234,5"};
    // The same instant as launch, written with the Tokyo offset. Matching compares texts rather
    // than instants, so it fails.
    when.allowedValues = {"2024-01-02T12:04:05.000+09:00"};
    std::vector<SchemaViolation> expected = {{"price", "Value is not in the allowed enum."},
                                             {"launch", "Value is not in the allowed enum."}};
    EXPECT_EQ(SchemaRuleValidator::validate(fields, {price, when}), expected);
}

TEST(SchemaRules, ValueTextsOfDoublesAndTimestamps) {
    // One microsecond past midnight needs six fraction digits, whereas the whole second in the
    // locale test is written with three.
    const Instant micro = sys_days{2024y / 1 / 2} + microseconds{1};
    EXPECT_EQ(SchemaRuleValidator::valueText(V::doubleValue(5)), "5.0");
    // The sign of zero is kept, so an allowed value of 0.0 would not match negative zero.
    EXPECT_EQ(SchemaRuleValidator::valueText(V::doubleValue(-0.0)), "-0.0");
    EXPECT_EQ(SchemaRuleValidator::valueText(V::doubleValue(std::numeric_limits<double>::infinity())), "inf");
    EXPECT_EQ(SchemaRuleValidator::valueText(V::timestamp(micro)), "2024-01-02T00:00:00.000001Z");
    // Strings pass through unchanged; the comma is not read as a decimal separator.
    EXPECT_EQ(SchemaRuleValidator::valueText(V::string("1,5")), "1,5");
}
