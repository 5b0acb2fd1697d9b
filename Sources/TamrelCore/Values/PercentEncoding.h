#pragma once

// Percent-encoding of the text that goes into an address.

#include <string>
#include <string_view>

namespace tamrel {

// Every byte of the text but the ASCII letters and digits and the characters
// of `keep` becomes "%" and two upper-case hex digits.
std::string percentEncoded(std::string_view text, std::string_view keep);

}  // namespace tamrel
