/*
 * Builds, compares, hashes, writes and reads Firestore values. Arrays, maps and bytes sit behind
 * shared pointers, so copies of a value share their content, and a map copies its entries only
 * when it is changed while shared. Map entries stay sorted by key without repeats, and lookup,
 * equality, hashing and writing lean on that order. toJSON() and writeJSON() give the same
 * one-member objects, one as a tree, the other as a stream. Reading goes through
 * FirestoreValueReader, whose readValue(), readMember() and readFields() call each other down the
 * nesting and throw with the path to the spot that failed.
 */
#include "Values/FirestoreValue.h"

#include "Values/Base64.h"
#include "Values/JSONReading.h"
#include "Values/Presentation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace tamrel {

// --- FirestoreArray ----------------------------------------------------------

namespace {
// Serves values() when an array holds no pointer, so that it can return a reference in every case.
// The static lives until the program ends, so the reference stays valid.
const std::vector<FirestoreValue>& emptyValues() {
    static const std::vector<FirestoreValue> empty;
    return empty;
}
const std::vector<FirestoreMap::Entry>& emptyEntries() {
    static const std::vector<FirestoreMap::Entry> empty;
    return empty;
}
bool entryKeyBefore(const FirestoreMap::Entry& entry, std::string_view key) { return std::string_view(entry.first) < key; }
}  // namespace

FirestoreArray::FirestoreArray(std::vector<FirestoreValue> values) {
    // An empty array keeps a null pointer and allocates nothing; values() covers that case. The
    // vector is const behind the pointer, so copies of the array can share it without seeing
    // changes.
    if (!values.empty()) values_ = std::make_shared<const std::vector<FirestoreValue>>(std::move(values));
}

FirestoreArray::FirestoreArray(std::initializer_list<FirestoreValue> values)
    : FirestoreArray(std::vector<FirestoreValue>(values)) {}

const std::vector<FirestoreValue>& FirestoreArray::values() const { return values_ ? *values_ : emptyValues(); }

bool operator==(const FirestoreArray& a, const FirestoreArray& b) { return a.values() == b.values(); }

// --- FirestoreMap ------------------------------------------------------------

FirestoreMap::FirestoreMap(std::initializer_list<Entry> entries)
    : FirestoreMap(fromEntries(std::vector<Entry>(entries))) {}

// Accepts entries in any order and with repeats. One pass first checks whether the keys already
// rise strictly; equal neighbours fail that check too, so repeats also take the sorting road.
FirestoreMap FirestoreMap::fromEntries(std::vector<Entry> entries) {
    FirestoreMap map;
    if (entries.empty()) return map;
    auto strictlyLess = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    bool sortedUnique = true;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!(entries[i - 1].first < entries[i].first)) {
            sortedUnique = false;
            break;
        }
    }
    if (!sortedUnique) {
        // The sort must be stable: it leaves equal keys in their order of arrival, which is what
        // lets the last one win. From b=1, a=2, b=3 it makes a=2, b=1, b=3, and the loop below
        // then leaves a=2, b=3.
        std::stable_sort(entries.begin(), entries.end(), strictlyLess);
        // Keep the last entry of each run of equal keys.
        std::vector<Entry> unique;
        unique.reserve(entries.size());
        for (auto& entry : entries) {
            if (!unique.empty() && unique.back().first == entry.first) {
                unique.back() = std::move(entry);
            } else {
                unique.push_back(std::move(entry));
            }
        }
        entries = std::move(unique);
    }
    map.entries_ = std::make_shared<std::vector<Entry>>(std::move(entries));
    return map;
}

// Takes the vector as it is, without a check. The caller must pass keys that rise strictly in byte
// order, or the binary searches in find(), set() and erase() miss entries.
FirestoreMap FirestoreMap::fromSortedUnique(std::vector<Entry> entries) {
    FirestoreMap map;
    if (!entries.empty()) map.entries_ = std::make_shared<std::vector<Entry>>(std::move(entries));
    return map;
}

const std::vector<FirestoreMap::Entry>& FirestoreMap::entries() const { return entries_ ? *entries_ : emptyEntries(); }

FirestoreMap::const_iterator FirestoreMap::find(std::string_view key) const {
    const auto& all = entries();
    auto it = std::lower_bound(all.begin(), all.end(), key, entryKeyBefore);
    if (it != all.end() && it->first == key) return all.data() + (it - all.begin());
    return end();
}

// The pointer leads into the entries, so a later set() or erase() on this map can leave it
// dangling.
const FirestoreValue* FirestoreMap::get(std::string_view key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

std::vector<std::string> FirestoreMap::keys() const {
    std::vector<std::string> result;
    result.reserve(size());
    for (const auto& entry : entries()) result.push_back(entry.first);
    return result;
}

// Gives this map entries of its own before a change. A null pointer becomes a new vector, and a
// vector shared with other maps is copied first, so they keep their old content. Positions found
// before the call are void, since the vector may have been replaced.
std::vector<FirestoreMap::Entry>& FirestoreMap::mutableEntries() {
    if (!entries_) {
        entries_ = std::make_shared<std::vector<Entry>>();
    } else if (entries_.use_count() > 1) {
        entries_ = std::make_shared<std::vector<Entry>>(*entries_);
    }
    return *entries_;
}

void FirestoreMap::set(std::string key, FirestoreValue value) {
    auto& all = mutableEntries();
    // The search comes after mutableEntries(), since a position in the old vector would not serve
    // in the copy. Inserting at the lower bound keeps the keys sorted: c goes between a and d.
    auto it = std::lower_bound(all.begin(), all.end(), std::string_view(key), entryKeyBefore);
    if (it != all.end() && it->first == key) {
        it->second = std::move(value);
    } else {
        all.insert(it, Entry{std::move(key), std::move(value)});
    }
}

bool FirestoreMap::erase(std::string_view key) {
    // Checked before mutableEntries(), so erasing a missing key does not copy a shared vector.
    // Past this test lower_bound lands on the key itself, which is why the iterator is erased
    // without another comparison.
    if (!contains(key)) return false;
    auto& all = mutableEntries();
    auto it = std::lower_bound(all.begin(), all.end(), key, entryKeyBefore);
    all.erase(it);
    return true;
}

bool operator==(const FirestoreMap& a, const FirestoreMap& b) {
    // Both are sorted by key, so equal maps match entry by entry.
    return a.entries() == b.entries();
}

// --- FirestoreValue: construction and access ---------------------------------

FirestoreValue FirestoreValue::string(std::string value) { return FirestoreValue(Storage(std::move(value))); }
FirestoreValue FirestoreValue::integer(std::int64_t value) { return FirestoreValue(Storage(value)); }
FirestoreValue FirestoreValue::doubleValue(double value) { return FirestoreValue(Storage(value)); }
FirestoreValue FirestoreValue::boolean(bool value) { return FirestoreValue(Storage(value)); }
FirestoreValue FirestoreValue::null() { return FirestoreValue(); }
FirestoreValue FirestoreValue::timestamp(Instant value) { return FirestoreValue(Storage(value)); }
FirestoreValue FirestoreValue::geoPoint(double latitude, double longitude) {
    return FirestoreValue(Storage(GeoPoint{latitude, longitude}));
}
FirestoreValue FirestoreValue::reference(std::string path) { return FirestoreValue(Storage(Reference{std::move(path)})); }
FirestoreValue FirestoreValue::bytes(Bytes value) {
    return FirestoreValue(Storage(SharedBytes{std::make_shared<const Bytes>(std::move(value))}));
}
FirestoreValue FirestoreValue::array(FirestoreArray values) { return FirestoreValue(Storage(std::move(values))); }
FirestoreValue FirestoreValue::map(FirestoreMap fields) { return FirestoreValue(Storage(std::move(fields))); }

// Each accessor returns null when the value holds another kind, so callers test the pointer or
// check kind() first. The pointer should not be kept beyond this value's life or a change to it.
const std::string* FirestoreValue::asString() const { return std::get_if<std::string>(&storage_); }
const std::int64_t* FirestoreValue::asInteger() const { return std::get_if<std::int64_t>(&storage_); }
const double* FirestoreValue::asDouble() const { return std::get_if<double>(&storage_); }
const bool* FirestoreValue::asBoolean() const { return std::get_if<bool>(&storage_); }
const Instant* FirestoreValue::asTimestamp() const { return std::get_if<Instant>(&storage_); }
const GeoPoint* FirestoreValue::asGeoPoint() const { return std::get_if<GeoPoint>(&storage_); }
const std::string* FirestoreValue::asReference() const {
    const auto* reference = std::get_if<Reference>(&storage_);
    return reference ? &reference->path : nullptr;
}
const Bytes* FirestoreValue::asBytes() const {
    const auto* shared = std::get_if<SharedBytes>(&storage_);
    return shared ? shared->bytes.get() : nullptr;
}
const FirestoreArray* FirestoreValue::asArray() const { return std::get_if<FirestoreArray>(&storage_); }
const FirestoreMap* FirestoreValue::asMap() const { return std::get_if<FirestoreMap>(&storage_); }

// --- Texts -------------------------------------------------------------------

const char* FirestoreValue::typeName(Kind kind) {
    switch (kind) {
    case Kind::string: return "String";
    case Kind::integer: return "Integer";
    case Kind::doubleValue: return "Double";
    case Kind::boolean: return "Boolean";
    case Kind::null: return "Null";
    case Kind::timestamp: return "Timestamp";
    case Kind::geoPoint: return "GeoPoint";
    case Kind::reference: return "Reference";
    case Kind::bytes: return "Bytes";
    case Kind::array: return "Array";
    case Kind::map: return "Map";
    }
    return "";
}

const char* FirestoreValue::typeName() const { return typeName(kind()); }

// Gives the shortest text that reads back as the same double and marks it as one: 2 becomes "2.0",
// while 0.5, 1e+30, nan and inf already hold the dot or one of the letters searched for and stay
// as they are.
std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

std::string FirestoreValue::displayText() const {
    switch (kind()) {
    case Kind::string: return *asString();
    case Kind::integer: return std::to_string(*asInteger());
    case Kind::doubleValue: return presentation::formatDecimal(*asDouble());
    case Kind::boolean: return *asBoolean() ? "true" : "false";
    case Kind::null: return "null";
    case Kind::timestamp: return presentation::formatDateTime(*asTimestamp());
    case Kind::geoPoint: {
        const auto& point = *asGeoPoint();
        return shortestDecimal(point.latitude) + ", " + shortestDecimal(point.longitude);
    }
    case Kind::reference: return *asReference();
    case Kind::bytes: return std::to_string(asBytes()->size()) + " bytes";
    case Kind::array: return "[" + std::to_string(asArray()->size()) + "]";
    case Kind::map: return "{" + std::to_string(asMap()->size()) + "}";
    }
    return {};
}

// --- Equality and hashing ----------------------------------------------------

bool operator==(const FirestoreValue& a, const FirestoreValue& b) {
    // Kinds must match first: integer 1 and double 1.0 are unequal. The test also makes the
    // dereferences below valid, as both accessors then find their kind.
    if (a.storage_.index() != b.storage_.index()) return false;
    switch (a.kind()) {
    case FirestoreValue::Kind::string: return *a.asString() == *b.asString();
    case FirestoreValue::Kind::integer: return *a.asInteger() == *b.asInteger();
    // Plain double comparison, so NaN is unequal to itself and 0.0 equals -0.0.
    case FirestoreValue::Kind::doubleValue: return *a.asDouble() == *b.asDouble();
    case FirestoreValue::Kind::boolean: return *a.asBoolean() == *b.asBoolean();
    case FirestoreValue::Kind::null: return true;
    case FirestoreValue::Kind::timestamp: return *a.asTimestamp() == *b.asTimestamp();
    case FirestoreValue::Kind::geoPoint: return *a.asGeoPoint() == *b.asGeoPoint();
    case FirestoreValue::Kind::reference: return *a.asReference() == *b.asReference();
    case FirestoreValue::Kind::bytes: return *a.asBytes() == *b.asBytes();
    case FirestoreValue::Kind::array: return *a.asArray() == *b.asArray();
    case FirestoreValue::Kind::map: return *a.asMap() == *b.asMap();
    }
    return false;
}

namespace {

// Folds one hash into the seed. The old seed takes part in the shifts, so the order of the calls
// counts, as it should for the elements of an array.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashDouble(double value) {
    if (value == 0) value = 0;  // 0.0 and -0.0 hash alike
    return std::hash<double>{}(value);
}

}  // namespace

// Starts from the kind, so values of different kinds begin from different seeds, in line with
// operator==. What goes in must not tell apart two values that compare equal, or hashed containers
// would miss them; hashDouble() is there for that reason.
std::size_t FirestoreValue::hash() const {
    std::size_t seed = storage_.index();
    switch (kind()) {
    case Kind::string: combine(seed, std::hash<std::string>{}(*asString())); break;
    case Kind::integer: combine(seed, std::hash<std::int64_t>{}(*asInteger())); break;
    case Kind::doubleValue: combine(seed, hashDouble(*asDouble())); break;
    case Kind::boolean: combine(seed, *asBoolean() ? 1 : 0); break;
    case Kind::null: break;
    case Kind::timestamp: combine(seed, std::hash<std::int64_t>{}(unixMicroseconds(*asTimestamp()))); break;
    case Kind::geoPoint:
        combine(seed, hashDouble(asGeoPoint()->latitude));
        combine(seed, hashDouble(asGeoPoint()->longitude));
        break;
    case Kind::reference: combine(seed, std::hash<std::string>{}(*asReference())); break;
    case Kind::bytes:
        combine(seed, std::hash<std::string_view>{}(std::string_view(
                          reinterpret_cast<const char*>(asBytes()->data()), asBytes()->size())));
        break;
    case Kind::array:
        for (const auto& element : *asArray()) combine(seed, element.hash());
        combine(seed, asArray()->size());
        break;
    case Kind::map:
        // Entries are sorted by key, so the hash does not depend on the order
        // the members arrived in.
        for (const auto& [key, value] : *asMap()) {
            combine(seed, std::hash<std::string>{}(key));
            combine(seed, value.hash());
        }
        combine(seed, asMap()->size());
        break;
    }
    return seed;
}

// --- Writing -----------------------------------------------------------------

namespace {

// JSON has no numbers for NaN and the infinities, so they go out as strings, the same three that
// readMember() accepts for a doubleValue.
nlohmann::json doubleJSON(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return value;
}

double finiteCoordinate(double value) {
    if (!std::isfinite(value)) throw json::EncodingError("Unable to encode a non-finite geo point coordinate as JSON.");
    return value;
}

}  // namespace

nlohmann::json FirestoreValue::fieldsToJSON(const FirestoreMap& fields) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : fields) object[key] = value.toJSON();
    return object;
}

// Builds an object with one member, named after the kind. The doubled braces matter: nlohmann
// reads a list of pairs that start with a string as an object, while {"stringValue", text} alone
// would become an array of two strings.
nlohmann::json FirestoreValue::toJSON() const {
    switch (kind()) {
    case Kind::string: return {{"stringValue", *asString()}};
    // Integers go out as text, since many JSON readers hold numbers as doubles and lose digits
    // above 2^53.
    case Kind::integer: return {{"integerValue", std::to_string(*asInteger())}};
    case Kind::doubleValue: return {{"doubleValue", doubleJSON(*asDouble())}};
    case Kind::boolean: return {{"booleanValue", *asBoolean()}};
    case Kind::null: return {{"nullValue", "NULL_VALUE"}};
    case Kind::timestamp: return {{"timestampValue", formatRFC3339(*asTimestamp())}};
    case Kind::geoPoint:
        return {{"geoPointValue",
                 {{"latitude", finiteCoordinate(asGeoPoint()->latitude)},
                  {"longitude", finiteCoordinate(asGeoPoint()->longitude)}}}};
    case Kind::reference: return {{"referenceValue", *asReference()}};
    case Kind::bytes: return {{"bytesValue", base64::encode(*asBytes())}};
    case Kind::array: {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& element : *asArray()) values.push_back(element.toJSON());
        return {{"arrayValue", {{"values", std::move(values)}}}};
    }
    case Kind::map: return {{"mapValue", {{"fields", fieldsToJSON(*asMap())}}}};
    }
    return nullptr;
}

void FirestoreValue::writeFields(json::Writer& out, const FirestoreMap& fields) {
    // The map keeps its keys in the writer's order.
    out.beginObject();
    for (const auto& [key, value] : fields) {
        out.key(key);
        value.writeJSON(out);
    }
    out.endObject();
}

// Streams the same shape that toJSON() builds, so a change to one belongs in the other. It can
// throw on a non-finite geo point coordinate after part of the object has gone out, so the caller
// must then drop what was written.
void FirestoreValue::writeJSON(json::Writer& out) const {
    out.beginObject();
    switch (kind()) {
    case Kind::string:
        out.key("stringValue");
        out.string(*asString());
        break;
    case Kind::integer: {
        out.key("integerValue");
        // The longest text, -9223372036854775808, has 20 characters, so to_chars cannot run out of
        // room and its error code is not looked at.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, *asInteger()).ptr;
        out.string(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        break;
    }
    case Kind::doubleValue: {
        out.key("doubleValue");
        const double value = *asDouble();
        if (std::isnan(value)) {
            out.string("NaN");
        } else if (std::isinf(value)) {
            out.string(value > 0 ? "Infinity" : "-Infinity");
        } else {
            out.number(value);
        }
        break;
    }
    case Kind::boolean:
        out.key("booleanValue");
        out.boolean(*asBoolean());
        break;
    case Kind::null:
        out.key("nullValue");
        out.string("NULL_VALUE");
        break;
    case Kind::timestamp:
        out.key("timestampValue");
        out.string(formatRFC3339(*asTimestamp()));
        break;
    case Kind::geoPoint:
        out.key("geoPointValue");
        out.beginObject();
        out.key("latitude");
        out.number(finiteCoordinate(asGeoPoint()->latitude));
        out.key("longitude");
        out.number(finiteCoordinate(asGeoPoint()->longitude));
        out.endObject();
        break;
    case Kind::reference:
        out.key("referenceValue");
        out.string(*asReference());
        break;
    case Kind::bytes:
        out.key("bytesValue");
        out.string(base64::encode(*asBytes()));
        break;
    case Kind::array:
        out.key("arrayValue");
        out.beginObject();
        out.key("values");
        out.beginArray();
        for (const auto& element : *asArray()) element.writeJSON(out);
        out.endArray();
        out.endObject();
        break;
    case Kind::map:
        out.key("mapValue");
        out.beginObject();
        out.key("fields");
        writeFields(out, *asMap());
        out.endObject();
        break;
    }
    out.endObject();
}

// --- Reading -----------------------------------------------------------------

namespace {

// The members of a Value object, in the order they are probed, and the small
// readers they are read with.

// Probing order of the members of a Value object.
enum Slot { stringSlot, integerSlot, doubleSlot, booleanSlot, nullSlot, timestampSlot, geoPointSlot, referenceSlot,
            bytesSlot, arraySlot, mapSlot, slotCount };

// Indexed by Slot, so both lists must keep one order. A new member also needs a case in slotOf()
// and in readMember().
inline constexpr std::string_view kSlotNames[] = {"stringValue", "integerValue",   "doubleValue",   "booleanValue",
                                                  "nullValue",   "timestampValue", "geoPointValue", "referenceValue",
                                                  "bytesValue",  "arrayValue",     "mapValue"};

// A decimal integer with an optional sign and at least one digit, in range.
inline bool parseDecimalInteger(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size()) return false;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (std::size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so the unsigned value cannot wrap. With the positive limit and
        // 922337203685477580 read so far, digit 7 passes, as (limit - 7) / 10 is that same number;
        // digit 8 gives 922337203685477579 and the text is refused.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // The smallest integer has no positive counterpart, so negating its magnitude as a signed
        // number would overflow; it is set directly.
        value = magnitude == 9223372036854775808ULL ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(magnitude);
    } else {
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

// Comparing with a literal of known length compiles to a few word compares.
template <std::size_t N>
inline bool equals(std::string_view key, const char (&literal)[N]) {
    // N counts the literal's closing null character, hence N - 1. The size test comes first, so
    // memcmp does not read past the key.
    return key.size() == N - 1 && std::memcmp(key.data(), literal, N - 1) == 0;
}

// The probing slot of a Value object's member, or -1 for other names.
inline int slotOf(std::string_view key) {
    // The length narrows the choice to at most two names. A name must stand under its exact
    // length, as equals() is false for a literal of another length: "booleanValue" belongs under
    // 12.
    switch (key.size()) {
    case 8: return equals(key, "mapValue") ? mapSlot : -1;
    case 9: return equals(key, "nullValue") ? nullSlot : -1;
    case 10:
        if (equals(key, "arrayValue")) return arraySlot;
        return equals(key, "bytesValue") ? bytesSlot : -1;
    case 11:
        if (equals(key, "stringValue")) return stringSlot;
        return equals(key, "doubleValue") ? doubleSlot : -1;
    case 12:
        if (equals(key, "integerValue")) return integerSlot;
        return equals(key, "booleanValue") ? booleanSlot : -1;
    case 13: return equals(key, "geoPointValue") ? geoPointSlot : -1;
    case 14:
        if (equals(key, "timestampValue")) return timestampSlot;
        return equals(key, "referenceValue") ? referenceSlot : -1;
    default: return -1;
    }
}

// The order of std::string_view (bytes as unsigned, then length), deciding
// most pairs of field names at their first byte without a call to memcmp.
inline bool keyLess(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
        // The casts put bytes from 0x80 up after ASCII, as the comparison of std::string_view
        // does. With a signed char they would come first, and the map would be built in an order
        // that find() does not search by.
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    }
    return a < b;
}

}  // namespace

// Reads Value objects straight from simdjson's DOM. The coding path is kept as
// a stack of views into the document and turned into a json::CodingPath only
// when a read fails, so the common road allocates nothing for it.
class FirestoreValueReader {
public:
    explicit FirestoreValueReader(const json::Node& origin);
    ~FirestoreValueReader();
    FirestoreValueReader(const FirestoreValueReader&) = delete;
    FirestoreValueReader& operator=(const FirestoreValueReader&) = delete;

    // Reads the Value object `element` into `value` (a null value on entry).
    void readValue(simdjson::dom::element element, int depth, FirestoreValue& value);
    // Reads an object that maps field names to Value objects. Here depth is that of the fields'
    // values and is passed on as it is, so the caller has already counted the step into the map.
    FirestoreMap readFields(simdjson::dom::element element, int depth);

private:
    // Both records are built in place (emplace_back): a temporary copied in
    // would be written in narrow stores and read back wide, which stalls.
    struct Step {
        explicit Step(std::string_view name) : name(name) {}
        explicit Step(std::size_t index) : index(index), isIndex(true) {}
        std::string_view name;
        std::size_t index = 0;
        bool isIndex = false;
    };

    struct Member {
        // Needed by resize() in readFields(), which asks for a default constructor even when it
        // only shrinks.
        Member() = default;
        Member(std::string_view key, simdjson::dom::element value) : key(key), value(value) {}
        std::string_view key;
        simdjson::dom::element value;
    };

    // Reads the member of a Value object in probing slot `slot` into `value`;
    // false when the member is passed over.
    bool readMember(int slot, simdjson::dom::element member, int depth, FirestoreValue& value);
    std::string_view stringOf(simdjson::dom::element member) const;

    // Orders members by key, keeping the order of equal keys.
    static void sortByKey(std::vector<Member>::iterator first, std::vector<Member>::iterator last);

    // Throws with the path held in path_ at that moment, so a step must be pushed before the read
    // that may fail and popped only after it.
    [[noreturn]] void fail(json::DecodingErrorKind kind, std::string message) const;
    [[noreturn]] void typeMismatch(const char* expected) const;

    void push(std::string_view name) { path_.emplace_back(name); }
    void push(std::size_t index) { path_.emplace_back(index); }
    void pop() { path_.pop_back(); }

    // The two stacks, kept per thread between readers: reading a page of
    // documents runs one reader per document, and each would otherwise grow
    // its stacks from nothing.
    struct Stacks {
        std::vector<Step> path;
        std::vector<Member> members;
    };
    static Stacks& threadStacks();

    const json::Node& origin_;     // where reading started; its path prefixes every error
    std::vector<Step> path_;       // steps below the origin
    // Each readFields() call owns the part from its starting size up and cuts it off when done.
    std::vector<Member> scratch_;  // members of the maps being read, innermost last
};

FirestoreValueReader::Stacks& FirestoreValueReader::threadStacks() {
    thread_local Stacks stacks;
    return stacks;
}

FirestoreValueReader::FirestoreValueReader(const json::Node& origin) : origin_(origin) {
    // A reader started while another one on this thread holds the stacks
    // (none does today) simply starts with empty ones.
    auto& stacks = threadStacks();
    path_ = std::move(stacks.path);
    scratch_ = std::move(stacks.members);
    // An error can leave steps and members behind, and the destructor hands the vectors back
    // uncleared. Clearing drops them but keeps the capacity, which is what makes reusing the
    // vectors worthwhile.
    path_.clear();
    scratch_.clear();
}

// Runs also when a read throws. The thread keeps the larger of the two buffers, so a reader nested
// in another cannot replace a grown buffer with a smaller one.
FirestoreValueReader::~FirestoreValueReader() {
    auto& stacks = threadStacks();
    if (path_.capacity() > stacks.path.capacity()) stacks.path = std::move(path_);
    if (scratch_.capacity() > stacks.members.capacity()) stacks.members = std::move(scratch_);
}

namespace {

const char* jsonTypeWord(simdjson::dom::element_type type) {
    switch (type) {
    case simdjson::dom::element_type::ARRAY: return "an array";
    case simdjson::dom::element_type::OBJECT: return "an object";
    case simdjson::dom::element_type::STRING: return "a string";
    case simdjson::dom::element_type::BOOL: return "a boolean";
    case simdjson::dom::element_type::NULL_VALUE: return "null";
    default: return "a number";
    }
}

}  // namespace

// Puts the origin's own path first, then the steps below it. When the value under "city" in a map
// has a stringValue that is not a string, the steps are mapValue, fields, city, stringValue.
void FirestoreValueReader::fail(json::DecodingErrorKind kind, std::string message) const {
    json::CodingPath path = origin_.path().components();
    for (const auto& step : path_) {
        path.push_back(step.isIndex ? json::CodingKey::element(step.index) : json::CodingKey::member(step.name));
    }
    throw json::DecodingError(kind, std::move(path), std::move(message));
}

void FirestoreValueReader::typeMismatch(const char* expected) const {
    fail(json::DecodingErrorKind::typeMismatch, std::string("Expected ") + expected + " but found another type instead.");
}

// Ends either with `value` filled or with a throw. A member that is unknown, null or passed over
// by readMember() is not an error by itself; only finding no readable member at all is.
void FirestoreValueReader::readValue(simdjson::dom::element element, int depth, FirestoreValue& value) {
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) {
        fail(json::DecodingErrorKind::typeMismatch,
             std::string("Expected a Firestore Value object but found ") + jsonTypeWord(element.type()) + " instead.");
    }
    // Calls nest as deep as the data, so the limit keeps the call stack bounded. The outermost
    // value has depth 1, and a value exactly at the maximum is still read.
    if (depth > FirestoreValue::maximumReadDepth) {
        fail(json::DecodingErrorKind::dataCorrupted, "The value nests arrays and maps too deeply.");
    }

    if (object.size() == 1) {
        // Nearly every Value object has one member, so there is no probing
        // order to sort out.
        auto field = *object.begin();
        int slot = slotOf(field.key);
        // A member holding null is passed over, except "nullValue".
        bool passedOver = slot < 0 || (slot != nullSlot && field.value.is_null());
        if (!passedOver && readMember(slot, field.value, depth, value)) return;
    } else {
        // Collects the members first and then tries them by slot, so their order in the text does
        // not matter: with stringValue and integerValue both there, the string is taken. An empty
        // object comes here too, finds nothing present and fails.
        simdjson::dom::element slots[slotCount];
        bool present[slotCount] = {};
        for (auto field : object) {
            int slot = slotOf(field.key);
            // The first usable member of a repeated name counts. A null one is skipped before it
            // is marked present, so a later one with content can still take the slot.
            if (slot < 0 || present[slot]) continue;
            if (field.value.is_null() && slot != nullSlot) continue;
            slots[slot] = field.value;
            present[slot] = true;
        }
        for (int slot = 0; slot < slotCount; ++slot) {
            if (present[slot] && readMember(slot, slots[slot], depth, value)) return;
        }
    }
    fail(json::DecodingErrorKind::dataCorrupted, "Unknown Firestore value");
}

std::string_view FirestoreValueReader::stringOf(simdjson::dom::element member) const {
    std::string_view text;
    if (member.get_string().get(text) != simdjson::SUCCESS) typeMismatch("a string");
    return text;
}

// Pushes the slot's name for error paths, so each ordinary return pops it; a throw needs no pop,
// since the next reader clears the stack. Storage is filled only once the content has been read,
// so a false result leaves `value` as it was for the next slot.
bool FirestoreValueReader::readMember(int slot, simdjson::dom::element member, int depth, FirestoreValue& value) {
    auto& storage = value.storage_;
    push(kSlotNames[slot]);
    switch (slot) {
    case stringSlot: storage.emplace<std::string>(stringOf(member)); break;
    case integerSlot: {
        std::int64_t integer = 0;
        // A sign and leading zeros are accepted, so "+007" is 7; a fraction or a number out of
        // range makes the member be passed over. A bare JSON number is no string and fails in
        // stringOf() instead.
        if (!parseDecimalInteger(stringOf(member), integer)) {
            pop();
            return false;  // not a decimal integer: passed over
        }
        storage.emplace<std::int64_t>(integer);
        break;
    }
    case doubleSlot: {
        if (member.is_number()) {
            // is_number() holds for whole numbers as well and get_double() converts them, so 3 is
            // read as 3.0 and value_unsafe() has a value to give.
            storage.emplace<double>(member.get_double().value_unsafe());
            break;
        }
        // Firestore's form of the non-finite doubles.
        std::string_view text;
        if (member.get_string().get(text) == simdjson::SUCCESS) {
            if (text == "NaN") {
                storage.emplace<double>(std::numeric_limits<double>::quiet_NaN());
                break;
            }
            if (text == "Infinity") {
                storage.emplace<double>(std::numeric_limits<double>::infinity());
                break;
            }
            if (text == "-Infinity") {
                storage.emplace<double>(-std::numeric_limits<double>::infinity());
                break;
            }
        }
        typeMismatch("a number");
    }
    case booleanSlot: {
        bool flag = false;
        if (member.get_bool().get(flag) != simdjson::SUCCESS) typeMismatch("a boolean");
        storage.emplace<bool>(flag);
        break;
    }
    // The content is not looked at: null and "NULL_VALUE" read alike.
    case nullSlot: storage.emplace<FirestoreValue::Null>(); break;
    case timestampSlot: {
        auto instant = parseRFC3339(stringOf(member));
        // Unlike a malformed integer or base64 text, a malformed timestamp ends the read.
        if (!instant) fail(json::DecodingErrorKind::dataCorrupted, "Invalid RFC 3339 timestamp");
        storage.emplace<Instant>(*instant);
        break;
    }
    case geoPointSlot: {
        simdjson::dom::object point;
        if (member.get_object().get(point) != simdjson::SUCCESS) typeMismatch("an object");
        // Firestore leaves out a coordinate that is zero.
        double coordinates[2] = {0, 0};
        const char* names[2] = {"latitude", "longitude"};
        for (int i = 0; i < 2; ++i) {
            simdjson::dom::element coordinate;
            // Missing and null both leave the zero set above: {"latitude": 5} reads as 5, 0.
            if (point.at_key(names[i]).get(coordinate) != simdjson::SUCCESS || coordinate.is_null()) continue;
            push(names[i]);
            if (!coordinate.is_number()) typeMismatch("a number");
            coordinates[i] = coordinate.get_double().value_unsafe();
            pop();
        }
        storage.emplace<GeoPoint>(GeoPoint{coordinates[0], coordinates[1]});
        break;
    }
    case referenceSlot:
        storage.emplace<FirestoreValue::Reference>(FirestoreValue::Reference{std::string(stringOf(member))});
        break;
    case bytesSlot: {
        auto decoded = base64::decode(stringOf(member));
        if (!decoded) {
            pop();
            return false;  // not base64: passed over
        }
        storage.emplace<FirestoreValue::SharedBytes>(
            FirestoreValue::SharedBytes{std::make_shared<const Bytes>(std::move(*decoded))});
        break;
    }
    case arraySlot: {
        simdjson::dom::object wrapper;
        if (member.get_object().get(wrapper) != simdjson::SUCCESS) typeMismatch("an object");
        std::vector<FirestoreValue> values;
        simdjson::dom::element list;
        // A missing or null list is an empty array, so {"arrayValue": {}} reads without error. The
        // "fields" of a map are treated the same way.
        if (wrapper.at_key("values").get(list) == simdjson::SUCCESS && !list.is_null()) {
            push("values");
            simdjson::dom::array elements;
            if (list.get_array().get(elements) != simdjson::SUCCESS) typeMismatch("an array");
            values.reserve(elements.size());
            std::size_t index = 0;
            for (auto child : elements) {
                push(index++);
                // emplace_back() makes the null value that readValue() expects and lets it be
                // filled in place. The reference holds during the nested read, which adds nothing
                // to this vector.
                readValue(child, depth + 1, values.emplace_back());
                pop();
            }
            pop();
        }
        storage.emplace<FirestoreArray>(std::move(values));
        break;
    }
    case mapSlot: {
        simdjson::dom::object wrapper;
        if (member.get_object().get(wrapper) != simdjson::SUCCESS) typeMismatch("an object");
        FirestoreMap fields;
        simdjson::dom::element inner;
        if (wrapper.at_key("fields").get(inner) == simdjson::SUCCESS && !inner.is_null()) {
            push("fields");
            fields = readFields(inner, depth + 1);
            pop();
        }
        storage.emplace<FirestoreMap>(std::move(fields));
        break;
    }
    default: pop(); return false;
    }
    pop();
    return true;
}

void FirestoreValueReader::sortByKey(std::vector<Member>::iterator first, std::vector<Member>::iterator last) {
    auto less = [](const Member& a, const Member& b) { return keyLess(a.key, b.key); };
    // Most maps are small: a plain insertion sort (stable) needs no buffer,
    // where std::stable_sort allocates one each time.
    constexpr std::ptrdiff_t smallMap = 24;
    if (last - first > smallMap) {
        std::stable_sort(first, last, less);
        return;
    }
    for (auto it = first + 1; it < last; ++it) {
        Member member = *it;
        auto hole = it;
        // Shifts larger members right until the place for this one is free. From c, a, b: a moves
        // before c, then b moves before c but stops at a. The strict comparison stops at an equal
        // key too, which keeps repeats in their order.
        for (; hole != first && less(member, *(hole - 1)); --hole) *hole = *(hole - 1);
        *hole = member;
    }
}

FirestoreMap FirestoreValueReader::readFields(simdjson::dom::element element, int depth) {
    simdjson::dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) typeMismatch("an object");

    // Order the members by key before building any value, so each value is
    // built once in its final place. Where a key repeats, the last one wins.
    // The members wait on a stack shared by the nested maps being read.
    const std::size_t base = scratch_.size();
    bool sorted = true;
    for (auto field : object) {
        // Compares only within this map, not with an outer map's last member below base. Equal
        // keys count as unsorted too, which sends repeats through the clean-up below.
        if (scratch_.size() > base && !keyLess(scratch_.back().key, field.key)) sorted = false;
        scratch_.emplace_back(field.key, field.value);
    }
    auto first = scratch_.begin() + static_cast<std::ptrdiff_t>(base);
    if (!sorted) {
        sortByKey(first, scratch_.end());
        auto kept = first;
        // `kept` marks the end of the members to keep. A repeat overwrites the member before it:
        // from a=1, a=2, b=3 the range becomes a=2, b=3, and the erase drops the third place.
        for (auto it = first; it != scratch_.end(); ++it) {
            if (kept != first && (kept - 1)->key == it->key) {
                *(kept - 1) = *it;
            } else {
                *kept++ = *it;
            }
        }
        scratch_.erase(kept, scratch_.end());
    }
    // From here on members are reached by index, as nested reads can grow scratch_ and void the
    // iterator `first`.
    const std::size_t count = scratch_.size() - base;

    std::vector<FirestoreMap::Entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Nested maps push onto the stack: copy this member out first.
        Member member = scratch_[base + i];
        push(member.key);
        auto& entry =
            entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(member.key), std::forward_as_tuple());
        readValue(member.value, depth, entry.second);
        pop();
    }
    // Gives the stack back as the outer map left it. A throw skips this, and the next reader's
    // constructor clears it.
    scratch_.resize(base);
    return FirestoreMap::fromSortedUnique(std::move(entries));
}

// The outermost value counts as depth 1. The node's path goes before the steps of an error, so a
// node from deep in a document still gives the full path.
FirestoreValue FirestoreValue::fromJSON(const json::Node& node) {
    FirestoreValueReader reader(node);
    FirestoreValue value;
    reader.readValue(node.raw(), 1, value);
    return value;
}

// The document ends with this function. The value can outlive it because strings, keys and bytes
// are copied or decoded into the value, and no view into the document is kept.
FirestoreValue FirestoreValue::fromJSON(std::string_view text) {
    auto document = json::Document::parse(text);
    return fromJSON(document.root());
}

// The node is the bare fields object, without a mapValue around it. Its values start at depth 1,
// like a single value in fromJSON().
FirestoreMap FirestoreValue::fieldsFromJSON(const json::Node& node) {
    FirestoreValueReader reader(node);
    return reader.readFields(node.raw(), 1);
}

}  // namespace tamrel
