#include "Tools/JSONTextUtility.h"

#include "Tools/JSONTextUtilityInternals.h"
#include "Values/ExtendedJSON.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tamrel {

namespace {

using Tree = nlohmann::json;
using jsontext::isDigit;

// The magnitude of a JSON number lexeme when its exact value is a whole
// number below 2^64 (1.0, 2e3, 10E-1 and 9007199254740993.0 are; 1.5 and 1e20
// are not). Worked out on the digits, so no rounding through a double can make
// a fraction look whole or change the last digits of a large integer.
std::optional<std::uint64_t> wholeMagnitude(std::string_view lexeme) {
    if (!lexeme.empty() && lexeme.front() == '-') lexeme.remove_prefix(1);
    std::string digits;
    std::int64_t scale = 0;  // the value is digits × 10^scale
    std::size_t i = 0;
    for (; i < lexeme.size() && isDigit(lexeme[i]); ++i) digits += lexeme[i];
    if (i < lexeme.size() && lexeme[i] == '.') {
        for (++i; i < lexeme.size() && isDigit(lexeme[i]); ++i) {
            digits += lexeme[i];
            --scale;
        }
    }
    if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < lexeme.size() && (lexeme[i] == '+' || lexeme[i] == '-')) negativeExponent = lexeme[i++] == '-';
        std::int64_t exponent = 0;
        // Saturates far beyond any exponent that could still give a whole
        // number below 2^64 with up to 25 MiB of digits.
        for (; i < lexeme.size() && isDigit(lexeme[i]); ++i) {
            exponent = std::min<std::int64_t>(exponent * 10 + (lexeme[i] - '0'), 1'000'000'000);
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    digits.erase(0, first);
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (scale < 0 || static_cast<std::int64_t>(digits.size()) + scale > 20) return std::nullopt;
    digits.append(static_cast<std::size_t>(scale), '0');
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return magnitude;
}

// The parser's events, counted for depth and, when a root is given, built
// into a tree by nlohmann's own DOM builder. Returning false stops the parser
// at once, so the text beyond the first container too deep is never read.
class BoundedEvents final : public nlohmann::json_sax<Tree> {
public:
    using RowLimits = JSONTextReader::RowLimits;
    using RowBreach = JSONTextReader::RowBreach;

    explicit BoundedEvents(Tree* root, const RowLimits* rowLimits = nullptr) : root_(root), rowLimits_(rowLimits) {
        if (root != nullptr) dom_.emplace(*root, false);
    }

    bool tooDeep() const { return tooDeep_; }
    RowBreach breach() const { return breach_; }

    bool null() override { return value() && (!dom_ || dom_->null()); }
    bool boolean(bool v) override { return value() && (!dom_ || dom_->boolean(v)); }
    bool number_integer(number_integer_t v) override { return value() && (!dom_ || dom_->number_integer(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value() && (!dom_ || dom_->number_unsigned(v)); }
    bool number_float(number_float_t v, const string_t& lexeme) override {
        if (!value()) return false;
        if (!dom_) return true;
        // A whole number written with a fraction or exponent is read as the
        // integer it is, as the writer would write it.
        if (auto magnitude = wholeMagnitude(lexeme)) {
            if (lexeme.front() != '-') return dom_->number_unsigned(*magnitude);
            constexpr std::uint64_t lowest = std::uint64_t{1} << 63;
            if (*magnitude < lowest) return dom_->number_integer(-static_cast<std::int64_t>(*magnitude));
            if (*magnitude == lowest) return dom_->number_integer(std::numeric_limits<std::int64_t>::min());
        }
        return dom_->number_float(v, lexeme);
    }
    bool string(string_t& v) override { return value() && (!dom_ || dom_->string(v)); }
    bool binary(binary_t& v) override { return value() && (!dom_ || dom_->binary(v)); }

    bool start_object(std::size_t elements) override {
        return value(true) && open() && (!dom_ || dom_->start_object(elements));
    }
    bool start_array(std::size_t elements) override {
        if (depth_ == 0 && rowLimits_ != nullptr) {
            if (rowLimits_->arrayOfRows) {
                rootIsArray_ = true;
            } else {
                notRows();
            }
        }
        return value() && open() && (!dom_ || dom_->start_array(elements));
    }
    bool end_object() override {
        --depth_;
        return !dom_ || dom_->end_object();
    }
    bool end_array() override {
        --depth_;
        return !dom_ || dom_->end_array();
    }
    bool key(string_t& key) override {
        if (dom_ && !dom_->key(key)) return false;
        // The tree holds the new member already, so the row's size counts
        // distinct keys: a repeated key keeps its last value.
        if (rowLimits_ != nullptr && dom_ && depth_ == (rootIsArray_ ? 2U : 1U)) {
            const Tree& row = rootIsArray_ ? root_->back() : *root_;
            if (row.size() > rowLimits_->maximumColumns) return stop(RowBreach::tooManyColumns);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value begins. Read as rows, an element of a root array is a row:
    // counted, and an object.
    bool value(bool isObject = false) {
        if (rowLimits_ == nullptr || !rootIsArray_ || depth_ != 1 || breach_ != RowBreach::none) return true;
        if (++rows_ > rowLimits_->maximumRows) return stop(RowBreach::tooManyRows);
        if (!isObject) notRows();
        return true;
    }

    // The limits stop reading at once.
    bool stop(RowBreach breach) {
        breach_ = breach;
        return false;
    }

    // The text is no rows. That is its failure unless the reader finds a
    // worse one (a syntax error, nesting too deep) further on, so reading goes
    // on to the end, without building anything.
    void notRows() {
        breach_ = RowBreach::notAnObject;
        dom_.reset();
        if (root_ != nullptr) *root_ = Tree();
    }

    bool open() {
        if (++depth_ > JSONTextReader::maximumDepth) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    std::optional<nlohmann::detail::json_sax_dom_parser<Tree>> dom_;
    Tree* root_;
    const RowLimits* rowLimits_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
    bool rootIsArray_ = false;
    std::size_t rows_ = 0;
    RowBreach breach_ = RowBreach::none;
};

// Reads the text into `root` (or only checks it, without one). Returns the
// breach of the row limits that stopped reading, if any.
JSONTextReader::RowBreach read(std::string_view text, Tree* root, const JSONTextReader::RowLimits* rowLimits = nullptr) {
    // The parser takes a NUL byte for the end of the text, so "2<NUL>x" would
    // read as 2. JSON never holds one: refuse it where it stands.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view before = text.substr(0, nul);
        const std::size_t lineStart = before.rfind('\n');
        const auto line = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
        const auto column = static_cast<int>(nul - (lineStart == std::string_view::npos ? 0 : lineStart + 1)) + 1;
        throw ExtendedJSONValidationError(line, column, "The text holds a NUL character, which JSON does not allow.");
    }
    BoundedEvents events(root, rowLimits);
    if (Tree::sax_parse(text.begin(), text.end(), &events)) return events.breach();
    if (events.breach() == JSONTextReader::RowBreach::tooManyRows ||
        events.breach() == JSONTextReader::RowBreach::tooManyColumns) {
        return events.breach();
    }
    if (events.tooDeep()) throw DeveloperUtilityError::invalidJSON(JSONTextReader::nestingSentence());
    // A syntax error. The Extended JSON reader runs the same parser and words
    // its errors for people (line, column, a plain sentence, a hint on curly
    // quotes); with depth 0 it builds nothing.
    ExtendedJSON::parseTree(text, 0);
    throw ExtendedJSONValidationError(1, 1, "The text is not valid JSON.");
}

}  // namespace

const std::string& JSONTextReader::nestingSentence() {
    static const std::string sentence = "JSON nesting exceeds the " + std::to_string(maximumDepth) + "-level limit.";
    return sentence;
}

Tree JSONTextReader::parse(std::string_view text) {
    Tree root;
    read(text, &root);
    return root;
}

void JSONTextReader::check(std::string_view text) { read(text, nullptr); }

JSONTextReader::RowBreach JSONTextReader::parseRows(std::string_view text, const RowLimits& limits, Tree& rows) {
    rows = Tree();
    const RowBreach breach = read(text, &rows, &limits);
    if (breach != RowBreach::none) rows = Tree();
    return breach;
}

}  // namespace tamrel
