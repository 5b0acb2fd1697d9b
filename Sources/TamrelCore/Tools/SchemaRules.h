#pragma once

// Checks one document's fields against simple schema rules: presence, allowed
// value types, allowed values and a numeric range.

#include "Values/FirestoreValue.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tamrel {

struct SchemaRule {
    // A dotted field path, read as LocalQueryEvaluator::value reads it.
    std::string path;
    // The field must be present.
    bool required = false;
    // Type names as FirestoreValue::typeName writes them; empty allows any.
    std::set<std::string> allowedTypes;
    // Allowed values as SchemaRuleValidator::valueText writes them; empty
    // allows any.
    std::set<std::string> allowedValues;
    // Inclusive bounds for integer and double values.
    std::optional<double> minimum;
    std::optional<double> maximum;

    friend bool operator==(const SchemaRule&, const SchemaRule&) = default;
};

struct SchemaViolation {
    // The rule's path, unchanged.
    std::string path;
    std::string message;

    friend bool operator==(const SchemaViolation&, const SchemaViolation&) = default;
};

class SchemaRuleValidator {
public:
    SchemaRuleValidator() = delete;

    // The violations of the first rule, then of the second, and so on. For a
    // rule whose path finds nothing: "Required field is missing." when the
    // field is required, else nothing. For a found value, in this order: a
    // type not allowed ("Expected Double or Integer; found String.", the
    // allowed names in code-point order); a value not allowed ("Value is not
    // in the allowed enum."); for integers and doubles only, a number below
    // the minimum ("Value is below 5.0.") and one above the maximum ("Value is
    // above 2.5."). NaN passes both bounds. Never fails.
    static std::vector<SchemaViolation> validate(const FieldMap& fields, const std::vector<SchemaRule>& rules);

    // The text an allowed value is matched against: FirestoreValue::displayText,
    // except that a double is written as the Extended JSON text writes it (the
    // shortest text that reads back to it, whole numbers with ".0": 5.0, 0.25,
    // 1e+16; nan, inf and -inf when not finite) and a timestamp in UTC ISO 8601
    // (formatRFC3339), so that a rule means the same in every locale and time
    // zone.
    static std::string valueText(const FirestoreValue& value);

    // A bound as the sentences write it: the double's text as in valueText.
    static std::string numberText(double value);
};

}  // namespace tamrel
