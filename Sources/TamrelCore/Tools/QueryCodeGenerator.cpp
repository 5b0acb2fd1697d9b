/*
 * Turns a Firestore query into text a developer can paste: Swift, TypeScript or Kotlin client
 * code, or a raw HTTP request for the REST API. The dispatcher at the end picks one builder by
 * language. The three client builders take the filters, then the orderings, then the limit,
 * sending names and string values through one escaping routine and values through one literal
 * writer. The REST builder instead serializes a request object as JSON and puts the address and
 * headers around it. No state is kept between calls, so the result depends on the arguments and
 * fixed constants alone.
 */
#include "Tools/QueryCodeGenerator.h"

#include "Values/Base64.h"
#include "Values/Instant.h"
#include "Values/JSON.h"
#include "Values/PercentEncoding.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace tamrel {

// The views point at string literals, so callers may keep them for the life of the program.
std::string_view rawValue(QueryCodeLanguage language) {
    switch (language) {
        case QueryCodeLanguage::swift: return "swift";
        case QueryCodeLanguage::typeScript: return "typeScript";
        case QueryCodeLanguage::kotlin: return "kotlin";
        case QueryCodeLanguage::rest: return "rest";
    }
    return {};
}

// Searches by running rawValue() over the language list, so the two directions cannot drift apart.
// The match is exact and case-sensitive: "Swift" finds nothing. A language left out of the list
// could not be found here even if rawValue() names it.
std::optional<QueryCodeLanguage> queryCodeLanguageFromRawValue(std::string_view text) {
    for (auto language : allQueryCodeLanguages) {
        if (rawValue(language) == text) return language;
    }
    return std::nullopt;
}

namespace {

// Uppercase hex, zero-padded to at least the given width: 0x1F gives "001F" at width 4 and "1F" at
// width 1. A 32-bit value needs at most eight digits, so the 16-byte buffer suffices while the
// width stays at 15 or less.
std::string hexDigits(std::uint32_t value, int minimumWidth) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", minimumWidth, static_cast<unsigned>(value));
    return buffer;
}

// A Unicode escape for one code point inside a string literal.
std::string unicodeEscape(std::uint32_t codePoint, QueryCodeLanguage language) {
    if (language == QueryCodeLanguage::swift) return "\\u{" + hexDigits(codePoint, 1) + "}";
    return "\\u" + hexDigits(codePoint, 4);
}

// Appends the escape of the code point starting at `text[index]` when it is a
// character that cannot stand raw in a literal, and returns the number of
// bytes it takes; returns 0 when it can stand as it is. Handled: the C0
// controls and DEL, the C1 controls (U+0080-U+009F, two bytes in UTF-8), the
// line and paragraph separators U+2028 and U+2029 (three bytes), which older
// JavaScript parsers end a line at, and the bidirectional controls
// (U+202A-U+202E, U+2066-U+2069), which would make the code read otherwise
// than it runs.
std::size_t appendControlEscape(std::string& out, std::string_view text, std::size_t index,
                                QueryCodeLanguage language) {
    // Where plain char is signed, bytes from 0x80 up would be negative and pass the test below
    // 0x20, so the comparison is made on the unsigned value.
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7F) {
        switch (byte) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += unicodeEscape(byte, language); break;
        }
        return 1;
    }
    // Reads as 0 past the end of the text. Zero fails the range tests below, so a sequence cut off
    // at the end is not matched and its bytes are copied as they are.
    const auto next = [&](std::size_t offset) -> unsigned char {
        return index + offset < text.size() ? static_cast<unsigned char>(text[index + offset]) : 0;
    };
    // After the lead byte C2 the second byte equals the code point, so C2 85 is U+0085 and next(1)
    // can be passed on without arithmetic.
    if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
        out += unicodeEscape(next(1), language);
        return 2;
    }
    // E2 80 xx encodes 0x2000 + (xx - 0x80), so E2 80 A8 gives 0x2028. The run A8 to AE covers the
    // two separators and the first group of bidirectional controls in one test.
    if (byte == 0xE2 && next(1) == 0x80 && next(2) >= 0xA8 && next(2) <= 0xAE) {
        out += unicodeEscape(0x2000u + next(2) - 0x80u, language);
        return 3;
    }
    // The same layout 64 code points further on: E2 81 A6 gives 0x2040 + 0x26 = 0x2066.
    if (byte == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) {
        out += unicodeEscape(0x2040u + next(2) - 0x80u, language);
        return 3;
    }
    return 0;
}

// Every language here gets double quotes, which is why escape() handles the double quote and
// leaves the single quote alone.
std::string quoted(std::string_view text, QueryCodeLanguage language) {
    return "\"" + QueryCodeGenerator::escape(text, language) + "\"";
}

// Not-a-number has no sign in the generated text, whatever its sign bit.
std::string doubleLiteral(double value) { return std::isnan(value) ? "nan" : shortestDecimal(value); }

// The separator goes only between parts: one part comes back unchanged, and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string QueryCodeGenerator::escape(std::string_view text, QueryCodeLanguage language) {
    if (language == QueryCodeLanguage::rest) {
        // A serialized JSON string starts and ends with a quote, so it has at least two characters
        // and dropping the first and last leaves just the escaped contents.
        const auto literal = json::serialize(nlohmann::json(std::string(text)));
        return literal.substr(1, literal.size() - 2);
    }
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t index = 0; index < text.size();) {
        // Controls are tried first, and the returned length skips the whole sequence, so none of
        // its bytes is copied as well. Zero falls through to copying one byte. Other multi-byte
        // characters pass through byte by byte unchanged, since their bytes are all 0x80 or above
        // and cannot match the ASCII tests below.
        if (const auto length = appendControlEscape(out, text, index, language)) {
            index += length;
            continue;
        }
        const char c = text[index++];
        // A dollar sign starts a template in a Kotlin string, so a$b is written a\$b there and
        // stays a$b in the other languages.
        if (c == '\\' || c == '"' || (c == '$' && language == QueryCodeLanguage::kotlin)) out += '\\';
        out += c;
    }
    return out;
}

std::string QueryCodeGenerator::literal(const FirestoreValue& value, QueryCodeLanguage language) {
    using Kind = FirestoreValue::Kind;
    // REST takes the value's own JSON form, with escaping left to the serializer. Returning here
    // means the switch below serves only the client languages.
    if (language == QueryCodeLanguage::rest) return json::serialize(value.toJSON());
    // The accessors are dereferenced without a test because the kind chosen by the case decides
    // which one holds a value. A new case must pair its kind with the matching accessor.
    switch (value.kind()) {
        case Kind::string: return quoted(*value.asString(), language);
        case Kind::integer: {
            const std::int64_t integer = *value.asInteger();
            if (language != QueryCodeLanguage::kotlin) return std::to_string(integer);
            // Kotlin reads -9223372036854775808L as the negation of a literal
            // one beyond the largest Long, which does not compile.
            if (integer == std::numeric_limits<std::int64_t>::min()) return "Long.MIN_VALUE";
            // The suffix makes the literal a Long whatever its size: 5 becomes 5L.
            return std::to_string(integer) + "L";
        }
        case Kind::doubleValue: return doubleLiteral(*value.asDouble());
        case Kind::boolean: return *value.asBoolean() ? "true" : "false";
        case Kind::null: return "null";
        // An RFC 3339 timestamp has no character that needs escaping, so it is quoted directly;
        // the same holds for the Base64 text below.
        case Kind::timestamp: return "\"" + formatRFC3339(*value.asTimestamp()) + "\"";
        case Kind::geoPoint: {
            const auto& point = *value.asGeoPoint();
            return "{ latitude: " + doubleLiteral(point.latitude) + ", longitude: " + doubleLiteral(point.longitude) +
                   " }";
        }
        case Kind::reference: return quoted(*value.asReference(), language);
        case Kind::bytes: return "\"" + base64::encode(*value.asBytes()) + "\"";
        case Kind::array: {
            std::vector<std::string> elements;
            elements.reserve(value.asArray()->size());
            // Recurses with the same language, so elements keep its rules: 1 and "a" give [1L,
            // "a"] in Kotlin and [1, "a"] in Swift. Recursion goes as deep as the arrays are
            // nested.
            for (const auto& element : *value.asArray()) elements.push_back(literal(element, language));
            return "[" + joined(elements, ", ") + "]";
        }
        case Kind::map: return "/* map value */";
    }
    return {};
}

// These are argument labels of whereField; the caller adds the colon and the value.
std::string_view QueryCodeGenerator::swiftOperator(QueryOperator operation) {
    switch (operation) {
        case QueryOperator::equal: return "isEqualTo";
        case QueryOperator::notEqual: return "isNotEqualTo";
        case QueryOperator::lessThan: return "isLessThan";
        case QueryOperator::lessThanOrEqual: return "isLessThanOrEqualTo";
        case QueryOperator::greaterThan: return "isGreaterThan";
        case QueryOperator::greaterThanOrEqual: return "isGreaterThanOrEqualTo";
        case QueryOperator::arrayContains: return "arrayContains";
        case QueryOperator::in: return "in";
        case QueryOperator::notIn: return "notIn";
        case QueryOperator::arrayContainsAny: return "arrayContainsAny";
    }
    return {};
}

// Returned without quotes; typeScript() puts them around the operator.
std::string_view QueryCodeGenerator::webOperator(QueryOperator operation) {
    switch (operation) {
        case QueryOperator::equal: return "==";
        case QueryOperator::notEqual: return "!=";
        case QueryOperator::lessThan: return "<";
        case QueryOperator::lessThanOrEqual: return "<=";
        case QueryOperator::greaterThan: return ">";
        case QueryOperator::greaterThanOrEqual: return ">=";
        case QueryOperator::arrayContains: return "array-contains";
        case QueryOperator::in: return "in";
        case QueryOperator::notIn: return "not-in";
        case QueryOperator::arrayContainsAny: return "array-contains-any";
    }
    return {};
}

// In Kotlin the operator is the method name itself, so the field path and the value become its two
// arguments.
std::string_view QueryCodeGenerator::kotlinOperator(QueryOperator operation) {
    switch (operation) {
        case QueryOperator::equal: return "whereEqualTo";
        case QueryOperator::notEqual: return "whereNotEqualTo";
        case QueryOperator::lessThan: return "whereLessThan";
        case QueryOperator::lessThanOrEqual: return "whereLessThanOrEqualTo";
        case QueryOperator::greaterThan: return "whereGreaterThan";
        case QueryOperator::greaterThanOrEqual: return "whereGreaterThanOrEqualTo";
        case QueryOperator::arrayContains: return "whereArrayContains";
        case QueryOperator::in: return "whereIn";
        case QueryOperator::notIn: return "whereNotIn";
        case QueryOperator::arrayContainsAny: return "whereArrayContainsAny";
    }
    return {};
}

// Each filter and ordering becomes its own statement reassigning the variable, in the order the
// query holds them. With neither, only the first line and the limit remain.
std::string QueryCodeGenerator::swift(const FirestoreQuery& query) {
    constexpr auto language = QueryCodeLanguage::swift;
    std::vector<std::string> lines;
    lines.push_back("var query = Firestore.firestore().collection(" + quoted(query.collectionID, language) + ")");
    for (const auto& filter : query.filters) {
        lines.push_back("query = query.whereField(" + quoted(filter.fieldPath, language) + ", " +
                        std::string(swiftOperator(filter.operation)) + ": " + literal(filter.value, language) + ")");
    }
    for (const auto& order : query.orderBy) {
        const bool descending = order.direction == QueryOrder::Direction::descending;
        lines.push_back("query = query.order(by: " + quoted(order.fieldPath, language) +
                        ", descending: " + (descending ? "true" : "false") + ")");
    }
    lines.push_back("query = query.limit(to: " + std::to_string(query.limit) + ")");
    return joined(lines, "\n");
}

// Here the clauses are arguments of a single query() call rather than separate statements, so they
// are collected first and joined with commas.
std::string QueryCodeGenerator::typeScript(const FirestoreQuery& query) {
    constexpr auto language = QueryCodeLanguage::typeScript;
    std::vector<std::string> parts;
    for (const auto& filter : query.filters) {
        parts.push_back("where(" + quoted(filter.fieldPath, language) + ", \"" +
                        std::string(webOperator(filter.operation)) + "\", " + literal(filter.value, language) + ")");
    }
    for (const auto& order : query.orderBy) {
        const bool descending = order.direction == QueryOrder::Direction::descending;
        parts.push_back("orderBy(" + quoted(order.fieldPath, language) + ", " + (descending ? "\"desc\"" : "\"asc\"") +
                        ")");
    }
    // Added unconditionally, so the list is not empty and the comma written after the collection
    // always has an argument following it.
    parts.push_back("limit(" + std::to_string(query.limit) + ")");
    return "const q = query(collection(db, " + quoted(query.collectionID, language) + "),\n  " +
           joined(parts, ",\n  ") + "\n);";
}

std::string QueryCodeGenerator::kotlin(const FirestoreQuery& query) {
    constexpr auto language = QueryCodeLanguage::kotlin;
    std::vector<std::string> lines;
    // The declared type matters: collection() returns a CollectionReference, and a variable
    // inferred as that could not take the plain Query the later lines assign.
    lines.push_back("var query: Query = Firebase.firestore.collection(" + quoted(query.collectionID, language) + ")");
    for (const auto& filter : query.filters) {
        lines.push_back("query = query." + std::string(kotlinOperator(filter.operation)) + "(" +
                        quoted(filter.fieldPath, language) + ", " + literal(filter.value, language) + ")");
    }
    for (const auto& order : query.orderBy) {
        const bool descending = order.direction == QueryOrder::Direction::descending;
        lines.push_back("query = query.orderBy(" + quoted(order.fieldPath, language) + ", Query.Direction." +
                        (descending ? "DESCENDING" : "ASCENDING") + ")");
    }
    lines.push_back("query = query.limit(" + std::to_string(query.limit) + ")");
    return joined(lines, "\n");
}

std::string QueryCodeGenerator::rest(const FirestoreQuery& query, std::string_view projectID,
                                     std::string_view databaseID) {
    const StructuredQueryRequest request(query);
    // Encoded first: a body without JSON form fails before any text is made.
    const auto body = json::serialize(request.toJSON(), json::Style::pretty);

    // A nested collection is queried under its parent document, with only the
    // last segment named in the body, exactly as the Firestore client sends it.
    std::string address = std::string(restBaseAddress) + "/projects/" + std::string(projectID) + "/databases/" +
                          std::string(databaseID) + "/documents";
    // Segments keep "/" and the path's sub-delimiters; everything else is
    // percent-encoded byte by byte.
    if (!request.parentDocumentPath.empty()) {
        address += "/" + percentEncoded(request.parentDocumentPath, "/-._~!$&'()*+,=:@");
    }
    // The custom method follows the path directly. A parent of users/a b ends the address in
    // /documents/users/a%20b:runQuery, and a root collection in /documents:runQuery.
    address += ":runQuery";

    // The empty line ends the headers, as HTTP requires before a body. The token is a placeholder
    // for the user to replace, so the text carries no credential.
    return "POST " + address + "\nAuthorization: Bearer " + std::string(accessTokenPlaceholder) +
           "\nContent-Type: application/json\n\n" + body;
}

// The project and database identifiers matter only to the REST form; the client languages ignore
// them.
std::string QueryCodeGenerator::generate(const FirestoreQuery& query, QueryCodeLanguage language,
                                         std::string_view projectID, std::string_view databaseID) {
    switch (language) {
        case QueryCodeLanguage::swift: return swift(query);
        case QueryCodeLanguage::typeScript: return typeScript(query);
        case QueryCodeLanguage::kotlin: return kotlin(query);
        case QueryCodeLanguage::rest: return rest(query, projectID, databaseID);
    }
    return {};
}

}  // namespace tamrel
