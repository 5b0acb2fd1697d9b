#pragma once

// Writes a query as source text a developer can paste into an application:
// Firestore client-library code for Swift, JavaScript/TypeScript and Kotlin,
// or the complete REST request that runs the same query over HTTP.

#include "Values/FirestoreValue.h"
#include "Values/Query.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamrel {

// The targets of generation, in the order the language picker lists them.
enum class QueryCodeLanguage { swift, typeScript, kotlin, rest };

inline constexpr std::array<QueryCodeLanguage, 4> allQueryCodeLanguages = {
    QueryCodeLanguage::swift, QueryCodeLanguage::typeScript, QueryCodeLanguage::kotlin, QueryCodeLanguage::rest};

// "swift", "typeScript", "kotlin", "rest".
std::string_view rawValue(QueryCodeLanguage language);
// Exactly those four texts, case-sensitive; nothing for any other text.
std::optional<QueryCodeLanguage> queryCodeLanguageFromRawValue(std::string_view text);

class QueryCodeGenerator {
public:
    QueryCodeGenerator() = delete;

    // The address the REST text posts to; a fixed public address, independent
    // of the base address the Firestore client was configured with.
    static constexpr std::string_view restBaseAddress = "https://firestore.googleapis.com/v1";
    // Stands in the REST text where the user puts a real bearer token.
    static constexpr std::string_view accessTokenPlaceholder = "ACCESS_TOKEN";

    // The query in the given language. Only `rest` can fail (see rest()); the
    // project and database IDs are used only by `rest`.
    static std::string generate(const FirestoreQuery& query, QueryCodeLanguage language, std::string_view projectID,
                                std::string_view databaseID);

    // One line for the collection, one per filter, one per ordering and the
    // limit line, joined with line feeds (no line feed at the end).
    static std::string swift(const FirestoreQuery& query);
    // A single query(...) call whose parts each stand on their own line.
    static std::string typeScript(const FirestoreQuery& query);
    static std::string kotlin(const FirestoreQuery& query);

    // "POST <address>", the Authorization and Content-Type headers, a blank
    // line and the pretty-printed runQuery body with sorted keys. The request
    // goes where the Firestore client sends it: under the document root for a
    // root collection, under the parent document for a nested one (whose path
    // segments are percent-encoded as in any request path). The project and
    // database IDs are written as given. Throws json::EncodingError when the
    // body has no JSON form, for example for a geo point with a non-finite
    // coordinate; a non-finite double is written in the REST form
    // ("NaN", "Infinity", "-Infinity") that Firestore reads.
    static std::string rest(const FirestoreQuery& query, std::string_view projectID, std::string_view databaseID);

    // The value as a literal of the language. Texts, references and
    // timestamps are string literals (a timestamp in UTC ISO 8601 with
    // milliseconds, or microseconds when it has them, so nothing is lost;
    // bytes in standard Base64); doubles in their shortest form ("7.0",
    // "nan", "inf", "-inf"); integers with an "L" in Kotlin (the smallest
    // Long as "Long.MIN_VALUE", which has no literal there); geo points as
    // "{ latitude: .., longitude: .. }"; arrays recursively; a map becomes the
    // comment "/* map value */". For `rest` it is the compact REST Value
    // object (and throws where rest() does).
    static std::string literal(const FirestoreValue& value, QueryCodeLanguage language);

    // The operator's name in each client library.
    static std::string_view swiftOperator(QueryOperator operation);
    static std::string_view webOperator(QueryOperator operation);
    static std::string_view kotlinOperator(QueryOperator operation);

    // The text made safe between the double quotes of a string literal of the
    // language, keeping its meaning: backslashes and double quotes get a
    // backslash; line feed, carriage return and tab become \n, \r and \t; the
    // other control characters, the two Unicode line separators and the
    // bidirectional controls become Unicode escapes (\u{1B} in Swift, \u001B
    // elsewhere); and in Kotlin "$"
    // becomes "\$" so that no "$name" or "${...}" template is run. For `rest`
    // the JSON string escaping. Other bytes pass unchanged.
    static std::string escape(std::string_view text, QueryCodeLanguage language);
};

}  // namespace tamrel
