#include "Tools/JSONTextUtilityInternals.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace tamrel::jsontext {

namespace {

using Tree = nlohmann::json;

// A string in quotes with its quotes and backslashes escaped, so that the text
// of one string can never read as the end of it and the start of another
// value.
void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// A double written as a plain decimal number from its shortest round-trip
// digits: 0.5, 0.000015, 100000000000000000000.
void appendPlainDecimal(std::string& out, double value) {
    if (value == 0) {
        out += '0';
        return;
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, error == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    if (text.starts_with('-')) {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    std::string_view exponentText = text.substr(e + 1);
    if (exponentText.starts_with('+')) exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // The digits are d.ddd × 10^exponent: exponent + 1 of them stand before the point.
    const int before = exponent + 1;
    // Far from 1 the plain form would run to hundreds of digits (1e300), so
    // such numbers keep the exponent. No plain form holds an "e", and the
    // integers read as integers lie within the plain range, so every value
    // still has one form.
    if (before > 21 || before < -6) {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(exponent);
        return;
    }
    if (before <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-before), '0');
        out += digits;
    } else if (static_cast<std::size_t>(before) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(before) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(before));
        out += '.';
        out.append(digits, static_cast<std::size_t>(before));
    }
}

// Appends the comparison form of a value: equal forms mean equal JSON. The
// tree comes from the bounded reader, so the recursion is at most
// JSONTextReader::maximumDepth deep.
void appendCanonical(std::string& out, const Tree& value) {
    switch (value.type()) {
        case Tree::value_t::null: out += "null"; break;
        case Tree::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Tree::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
        case Tree::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
        case Tree::value_t::number_float: appendPlainDecimal(out, value.get<double>()); break;
        case Tree::value_t::string:
            out += "s:";
            appendQuoted(out, value.get_ref<const std::string&>());
            break;
        case Tree::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                appendCanonical(out, element);
            }
            out += ']';
            break;
        }
        case Tree::value_t::object: {
            // nlohmann keeps keys in byte order, which for UTF-8 is code-point order.
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                appendQuoted(out, key);
                out += ':';
                appendCanonical(out, member);
            }
            out += '}';
            break;
        }
        default: out += "unsupported";
    }
}

}  // namespace

std::string canonical(const Tree& value) {
    std::string form;
    appendCanonical(form, value);
    return form;
}

}  // namespace tamrel::jsontext
