#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamrel {

// A 128-bit identifier. New ones are random version-4 UUIDs from the system's
// cryptographic random source; the text form is 36 hyphenated upper-case
// characters, and either case is read.
class Uuid {
public:
    Uuid() = default;  // the nil UUID
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;           // upper case, as written everywhere
    std::string lowercaseString() const;  // names keychain items
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

// An injectable source of new identifiers.
using UuidGenerator = std::function<Uuid()>;

}  // namespace tamrel

template <>
struct std::hash<tamrel::Uuid> {
    std::size_t operator()(const tamrel::Uuid& uuid) const noexcept;
};
