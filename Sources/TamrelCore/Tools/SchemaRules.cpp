/*
 * Validates a document's fields rule by rule, collecting violations instead of stopping at the
 * first. validate looks up each rule's path, then tests the value's type name, its text and, for
 * numbers, its range. valueText and numberText fix how values and bounds are spelled, so changing
 * either changes which allowed values match as well as the messages.
 */
#include "Tools/SchemaRules.h"

#include "Values/Query.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tamrel {
namespace {

// The set {"Double", "Integer"} and a found "String" give "Expected Double or Integer; found
// String."
std::string typeMismatchSentence(const std::set<std::string>& allowedTypes, const char* found) {
    // std::set keeps the names in code-point order.
    std::string sentence = "Expected ";
    bool first = true;
    for (const auto& name : allowedTypes) {
        if (!first) sentence += " or ";
        sentence += name;
        first = false;
    }
    return sentence + "; found " + found + ".";
}

std::optional<double> numericValue(const FirestoreValue& value) {
    if (const double* number = value.asDouble()) return *number;
    if (const std::int64_t* integer = value.asInteger()) return static_cast<double>(*integer);
    return std::nullopt;
}

}  // namespace

std::string SchemaRuleValidator::numberText(double value) {
    // nlohmann writes the shortest round-trip digits, keeps ".0" on whole
    // numbers and uses an exponent only below 1e-4 or from 1e16 on; it would
    // write NaN and infinities as null.
    if (!std::isfinite(value)) return shortestDecimal(value);
    return nlohmann::json(value).dump();
}

// Doubles and timestamps are handled before the general display text. A double 5 therefore becomes
// "5.0", and an allowed value written as "5" does not match it.
std::string SchemaRuleValidator::valueText(const FirestoreValue& value) {
    if (const double* number = value.asDouble()) return numberText(*number);
    if (const Instant* instant = value.asTimestamp()) return formatRFC3339(*instant);
    return value.displayText();
}

std::vector<SchemaViolation> SchemaRuleValidator::validate(const FieldMap& fields,
                                                           const std::vector<SchemaRule>& rules) {
    std::vector<SchemaViolation> violations;
    for (const auto& rule : rules) {
        auto add = [&](std::string message) { violations.push_back({rule.path, std::move(message)}); };
        std::optional<FirestoreValue> value = LocalQueryEvaluator::value(rule.path, fields);
        if (!value) {
            if (rule.required) add("Required field is missing.");
            // The checks below dereference the value, so an absent field must leave the loop body
            // here, whether or not it was required.
            continue;
        }
        const char* typeName = value->typeName();
        if (!rule.allowedTypes.empty() && !rule.allowedTypes.contains(typeName)) {
            add(typeMismatchSentence(rule.allowedTypes, typeName));
        }
        // Runs even after a type mismatch, so one value can give both violations.
        if (!rule.allowedValues.empty() && !rule.allowedValues.contains(valueText(*value))) {
            add("Value is not in the allowed enum.");
        }
        if (std::optional<double> number = numericValue(*value)) {
            // Both comparisons are strict, so a value equal to a bound passes: with a minimum of
            // 5, 5 is accepted and 4.9 is reported. Any comparison with NaN is false, so NaN adds
            // nothing here.
            if (rule.minimum && *number < *rule.minimum) add("Value is below " + numberText(*rule.minimum) + ".");
            if (rule.maximum && *number > *rule.maximum) add("Value is above " + numberText(*rule.maximum) + ".");
        }
    }
    return violations;
}

}  // namespace tamrel
