#pragma once

#include "Values/Instant.h"
#include "Values/JSON.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tamrel {

class FirestoreValue;
using Bytes = std::vector<std::uint8_t>;

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    // IEEE 754 equality of both coordinates.
    friend bool operator==(const GeoPoint& a, const GeoPoint& b) {
        return a.latitude == b.latitude && a.longitude == b.longitude;
    }
};

// The elements of an array value. Copies share one immutable list.
class FirestoreArray {
public:
    FirestoreArray() = default;
    FirestoreArray(std::vector<FirestoreValue> values);
    FirestoreArray(std::initializer_list<FirestoreValue> values);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const FirestoreValue& operator[](std::size_t index) const;
    const std::vector<FirestoreValue>& values() const;
    const FirestoreValue* begin() const;
    const FirestoreValue* end() const;

    friend bool operator==(const FirestoreArray& a, const FirestoreArray& b);

private:
    std::shared_ptr<const std::vector<FirestoreValue>> values_;
};

// Fields of a map value or a document: string keys to values, kept sorted by
// key (code-point order), each key once. Copies share storage until one of
// them changes (copy on write), so copying a large document is cheap.
class FirestoreMap {
public:
    using Entry = std::pair<std::string, FirestoreValue>;
    using const_iterator = const Entry*;

    FirestoreMap() = default;
    FirestoreMap(std::initializer_list<Entry> entries);
    // Sorts the entries; where a key repeats, the last entry wins.
    static FirestoreMap fromEntries(std::vector<Entry> entries);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    const std::vector<Entry>& entries() const;

    const_iterator find(std::string_view key) const;
    // The value at `key`, or nullptr.
    const FirestoreValue* get(std::string_view key) const;
    bool contains(std::string_view key) const { return get(key) != nullptr; }
    std::vector<std::string> keys() const;

    // Inserts or replaces.
    void set(std::string key, FirestoreValue value);
    // Returns whether the key was present.
    bool erase(std::string_view key);

    friend bool operator==(const FirestoreMap& a, const FirestoreMap& b);

private:
    friend class FirestoreValueReader;
    // Entries already sorted by key with no key twice.
    static FirestoreMap fromSortedUnique(std::vector<Entry> entries);
    std::vector<Entry>& mutableEntries();
    std::shared_ptr<std::vector<Entry>> entries_;
};

using FieldMap = FirestoreMap;

// One typed Firestore value: the value of a field, an array element, a map
// member or a query filter.
class FirestoreValue {
public:
    // Declaration order of the cases; also the order of the variant below.
    enum class Kind { string, integer, doubleValue, boolean, null, timestamp, geoPoint, reference, bytes, array, map };

    FirestoreValue() : storage_(Null{}) {}  // null

    static FirestoreValue string(std::string value);
    static FirestoreValue integer(std::int64_t value);
    static FirestoreValue doubleValue(double value);
    static FirestoreValue boolean(bool value);
    static FirestoreValue null();
    static FirestoreValue timestamp(Instant value);
    static FirestoreValue geoPoint(double latitude, double longitude);
    static FirestoreValue reference(std::string path);
    static FirestoreValue bytes(Bytes value);
    static FirestoreValue array(FirestoreArray values);
    static FirestoreValue map(FirestoreMap fields);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The payload when the value is of that case, else nullptr.
    const std::string* asString() const;
    const std::int64_t* asInteger() const;
    const double* asDouble() const;
    const bool* asBoolean() const;
    const Instant* asTimestamp() const;
    const GeoPoint* asGeoPoint() const;
    const std::string* asReference() const;
    const Bytes* asBytes() const;
    const FirestoreArray* asArray() const;
    const FirestoreMap* asMap() const;

    // One fixed word per case: "String", "Integer", "Double", ...
    const char* typeName() const;
    static const char* typeName(Kind kind);
    // The one-line text shown for the value (locale-dependent for doubles and
    // timestamps; see Presentation.h).
    std::string displayText() const;

    // Same case and equal payloads; doubles by IEEE 754 (0.0 == -0.0, NaN
    // equals nothing); maps regardless of member order.
    friend bool operator==(const FirestoreValue& a, const FirestoreValue& b);
    std::size_t hash() const;

    // The Firestore REST Value object. A non-finite double is written as the
    // JSON strings "NaN", "Infinity" and "-Infinity", as Firestore does; a
    // non-finite geo point coordinate throws json::EncodingError.
    nlohmann::json toJSON() const;

    // Reads a Firestore REST Value object; throws json::DecodingError.
    static FirestoreValue fromJSON(const json::Node& node);
    static FirestoreValue fromJSON(std::string_view text);
    // A map of field name to Value object, as in a document's "fields".
    static FirestoreMap fieldsFromJSON(const json::Node& node);
    static nlohmann::json fieldsToJSON(const FirestoreMap& fields);
    // The same texts as `toJSON()` and `fieldsToJSON`, written straight into
    // `out` (for large files), with the same failures.
    void writeJSON(json::Writer& out) const;
    static void writeFields(json::Writer& out, const FirestoreMap& fields);

    // The deepest nesting of arrays and maps the reader accepts (Firestore
    // itself allows 20).
    static constexpr int maximumReadDepth = 100;

private:
    struct Null {};
    struct Reference {
        std::string path;
    };
    struct SharedBytes {
        std::shared_ptr<const Bytes> bytes;
    };
    using Storage = std::variant<std::string, std::int64_t, double, bool, Null, Instant, GeoPoint, Reference,
                                 SharedBytes, FirestoreArray, FirestoreMap>;
    explicit FirestoreValue(Storage storage) : storage_(std::move(storage)) {}

    friend class FirestoreValueReader;
    Storage storage_;
};

// Container members that need the complete value type.
inline std::size_t FirestoreArray::size() const { return values_ ? values_->size() : 0; }
inline const FirestoreValue& FirestoreArray::operator[](std::size_t index) const { return (*values_)[index]; }
inline const FirestoreValue* FirestoreArray::begin() const { return values().data(); }
inline const FirestoreValue* FirestoreArray::end() const { return values().data() + size(); }
inline std::size_t FirestoreMap::size() const { return entries_ ? entries_->size() : 0; }
inline FirestoreMap::const_iterator FirestoreMap::begin() const { return entries().data(); }
inline FirestoreMap::const_iterator FirestoreMap::end() const { return entries().data() + size(); }

// The shortest decimal text that reads back to the same double, a whole
// number keeping ".0" (37.0, -122.5, 1e+21).
std::string shortestDecimal(double value);

}  // namespace tamrel

template <>
struct std::hash<tamrel::FirestoreValue> {
    std::size_t operator()(const tamrel::FirestoreValue& value) const noexcept { return value.hash(); }
};
