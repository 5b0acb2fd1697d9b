#include "Values/FirestorePageReader.h"

#include "Values/Base64.h"
#include "Values/JSON.h"
#include "Values/ValueSlots.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace tamrel {

using namespace valueslots;
namespace ondemand = simdjson::ondemand;

namespace {

// Readers keep their buffers between replies; a few are kept for the whole
// process, so a reply read on any worker thread finds one that an earlier
// read (or the read path's warm-up) grew. Small ones only.
constexpr std::size_t kPooledReaders = 4;
constexpr std::size_t kPooledCapacity = 32 * 1024 * 1024;

struct ReaderPool {
    std::mutex mutex;
    std::vector<std::unique_ptr<ondemand::parser>> parsers;
};

ReaderPool& readerPool() {
    static ReaderPool* pool = new ReaderPool;  // never destroyed: a worker may read during exit
    return *pool;
}

std::unique_ptr<ondemand::parser> takeReader() {
    auto& pool = readerPool();
    std::lock_guard lock(pool.mutex);
    if (pool.parsers.empty()) return std::make_unique<ondemand::parser>();
    auto parser = std::move(pool.parsers.back());
    pool.parsers.pop_back();
    return parser;
}

void returnReader(std::unique_ptr<ondemand::parser> parser) {
    if (parser->capacity() > kPooledCapacity) return;
    auto& pool = readerPool();
    std::lock_guard lock(pool.mutex);
    if (pool.parsers.size() >= kPooledReaders) return;
    // The largest readers are taken first: they fit the most replies.
    auto at = std::find_if(pool.parsers.begin(), pool.parsers.end(),
                           [&](const auto& other) { return other->capacity() > parser->capacity(); });
    pool.parsers.insert(at, std::move(parser));
}

// Borrows a pooled reader for one reply.
class BorrowedReader {
public:
    BorrowedReader() : parser_(takeReader()) {}
    ~BorrowedReader() { returnReader(std::move(parser_)); }
    BorrowedReader(const BorrowedReader&) = delete;
    BorrowedReader& operator=(const BorrowedReader&) = delete;
    ondemand::parser& operator*() const { return *parser_; }

private:
    std::unique_ptr<ondemand::parser> parser_;
};

// The shared records of a reply's maps, arrays and bytes (each its holders'
// count next to the header of its list, as std::allocate_shared makes them)
// are cut from a few large blocks, instead of one allocation each; the lists
// themselves stay ordinary std::vectors. A large block is freed with the last piece
// cut from it; since values are released on any thread, it counts its pieces
// atomically. While a block is being cut from it holds a large reserve in
// its count, so pieces released meanwhile never bring it to zero; what was
// not handed out is given back when the cutting moves on.
class BlockArena {
public:
    static constexpr std::size_t kBlockSize = 32 * 1024;
    // For small pieces only: a block holds many.
    static constexpr std::size_t kLargestPiece = 256;

    BlockArena() = default;
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;
    ~BlockArena() { finishBlock(); }

    void* allocate(std::size_t size, std::size_t alignment) {
        std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
        if (block_ == nullptr || at + size > kBlockSize) {
            finishBlock();
            void* memory = std::aligned_alloc(kBlockSize, kBlockSize);
            if (memory == nullptr) throw std::bad_alloc();
            block_ = new (memory) Block;
            block_->pieces.store(kReserve, std::memory_order_relaxed);
            at = (sizeof(Block) + alignment - 1) & ~(alignment - 1);
        }
        used_ = at + size;
        ++handed_;
        return reinterpret_cast<std::byte*>(block_) + at;
    }

    // Gives back a piece of any arena's block, on any thread.
    static void release(void* piece) noexcept {
        auto* block = reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(piece) & ~(kBlockSize - 1));
        drop(block, 1);
    }

private:
    struct Block {
        std::atomic<std::int64_t> pieces;
    };
    static constexpr std::int64_t kReserve = std::int64_t{1} << 40;

    static void drop(Block* block, std::int64_t count) noexcept {
        if (block->pieces.fetch_sub(count, std::memory_order_acq_rel) == count) {
            block->~Block();
            std::free(block);
        }
    }
    void finishBlock() noexcept {
        if (block_ == nullptr) return;
        drop(block_, kReserve - handed_);
        block_ = nullptr;
        handed_ = 0;
    }

    Block* block_ = nullptr;
    std::size_t used_ = 0;
    std::int64_t handed_ = 0;
};

// Hands the control block of std::allocate_shared a piece of an arena. Only
// that one allocation goes through it; the piece is given back to its block
// whatever became of the arena.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    explicit BlockAllocator(BlockArena& arena) : arena(&arena) {}
    template <typename U>
    BlockAllocator(const BlockAllocator<U>& other) : arena(other.arena) {}

    T* allocate(std::size_t count) {
        static_assert(sizeof(T) <= BlockArena::kLargestPiece && alignof(T) <= alignof(std::max_align_t));
        if (count != 1) throw std::bad_array_new_length();
        return static_cast<T*>(arena->allocate(sizeof(T), alignof(T)));
    }
    void deallocate(T* piece, std::size_t) noexcept { BlockArena::release(piece); }
    template <typename U>
    friend bool operator==(const BlockAllocator&, const BlockAllocator<U>&) { return true; }

    BlockArena* arena;  // for allocating only
};

// Nesting deeper than this is left to the tree-based reader, which words the
// failure past FirestoreValue::maximumReadDepth.
constexpr int kDeepestRead = FirestoreValue::maximumReadDepth - 10;

// A number as the tree-based reader reads it. Numbers of the usual form
// only: the tree parser reads one without fraction or exponent as an
// integer (refusing one beyond 64 bits, which a direct reading as a double
// would take, and reading "-0" as 0), and the two parsers part ways on long
// mantissas near the ends of the double's range. Those are declined.
bool readNumber(ondemand::value& value, double& number) {
    const std::string_view token = value.raw_json_token();
    std::size_t at = !token.empty() && token[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    auto readDigits = [&] {
        while (at < token.size() && token[at] >= '0' && token[at] <= '9') {
            ++digits;
            ++at;
        }
    };
    readDigits();
    const bool integral = at == token.size() || (token[at] != '.' && token[at] != 'e' && token[at] != 'E');
    if (at < token.size() && token[at] == '.') {
        ++at;
        readDigits();
    }
    // At most 18 digits read exactly as an integer and as a double alike.
    if (digits > 18) return false;
    if (value.get_double().get(number) != simdjson::SUCCESS || !std::isfinite(number)) return false;
    return !(integral && number == 0 && std::signbit(number));
}

// A member's name. Most names hold no escape, and are taken as they stand in
// the text (which outlives the reading); the others are unescaped into the
// reader's buffer.
bool keyOf(ondemand::field& field, std::string_view& key) {
    const char* const start = field.key().raw();
    for (const char* at = start;; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"') {
            key = std::string_view(start, static_cast<std::size_t>(at - start));
            return true;
        }
        if (byte == '\\' || byte < 0x20) return field.unescaped_key().get(key) == simdjson::SUCCESS;
    }
}

// A name's first eight bytes as one number, so that comparing two numbers
// orders two names as keyLess does, unless the numbers are equal (a name
// shorter than eight bytes counts as padded with zero bytes, so a tie needs
// the names themselves).
std::uint64_t keyPrefix(std::string_view key) {
    // Built in a register: copying the bytes to memory and loading them
    // back one by one stalls on every name.
    std::uint64_t prefix = 0;
    if (key.size() >= 8) {
        std::memcpy(&prefix, key.data(), 8);
        return __builtin_bswap64(prefix);
    }
    for (const char c : key) prefix = (prefix << 8) | static_cast<unsigned char>(c);
    return key.empty() ? 0 : prefix << (8 * (8 - key.size()));
}

// Whether `text` holds a backslash; short texts (most names and values) are
// scanned here rather than through a call.
bool holdsBackslash(std::string_view text) {
    if (text.size() > 24) return std::memchr(text.data(), '\\', text.size()) != nullptr;
    for (char c : text) {
        if (c == '\\') return true;
    }
    return false;
}

// A string value's text. Most texts hold no escape, and are taken as they
// stand in the reply (which outlives the reading) rather than copied into
// the reader's buffer first; the others are unescaped there. The token of a
// string runs from its opening quote to the next structural character: the
// closing quote, and any white space after it.
bool textOf(ondemand::value& value, std::string_view& text) {
    const std::string_view token = value.raw_json_token();
    std::size_t end = token.size();
    while (end > 0 && (token[end - 1] == ' ' || token[end - 1] == '\n' || token[end - 1] == '\r' ||
                       token[end - 1] == '\t')) {
        --end;
    }
    if (end >= 2 && token[0] == '"' && token[end - 1] == '"') {
        const std::string_view body = token.substr(1, end - 2);
        if (!holdsBackslash(body)) {
            // Taken, so the reading moves past it as after get_string.
            ondemand::raw_json_string raw;
            if (value.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
            text = body;
            return true;
        }
    }
    return value.get_string().get(text) == simdjson::SUCCESS;
}

// The probing slot of a Value object's member, or -1. The name is matched
// where it stands in the text, closing quote included (the text is padded,
// so reading a few bytes past a short name is safe); a name written with
// escapes is unescaped first.
int slotOfMember(ondemand::field& field) {
    const char* const raw = field.key().raw();
    // Each name with its closing quote, compared at a length known here, so
    // the comparison is a few loads rather than a call.
    auto is = [raw](int slot, const auto& quoted) {
        return std::memcmp(raw, quoted, sizeof quoted - 1) == 0 ? slot : -1;
    };
    int slot = -1;
    switch (raw[0]) {
    case 's': slot = is(stringSlot, "stringValue\""); break;
    case 'i': slot = is(integerSlot, "integerValue\""); break;
    case 'd': slot = is(doubleSlot, "doubleValue\""); break;
    case 'b': slot = raw[1] == 'o' ? is(booleanSlot, "booleanValue\"") : is(bytesSlot, "bytesValue\""); break;
    case 'n': slot = is(nullSlot, "nullValue\""); break;
    case 't': slot = is(timestampSlot, "timestampValue\""); break;
    case 'g': slot = is(geoPointSlot, "geoPointValue\""); break;
    case 'r': slot = is(referenceSlot, "referenceValue\""); break;
    case 'a': slot = is(arraySlot, "arrayValue\""); break;
    case 'm': slot = is(mapSlot, "mapValue\""); break;
    default: break;
    }
    if (slot >= 0) return slot;
    std::string_view key;
    return keyOf(field, key) ? slotOf(key) : -1;
}

// Names of the members one object may hold, each to be read once.
template <std::size_t N>
int memberIndex(std::string_view key, const std::string_view (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        // The names are short: compared byte by byte, without a call.
        const std::string_view name = names[i];
        if (key.size() != name.size()) continue;
        std::size_t at = 0;
        while (at < name.size() && key[at] == name[at]) ++at;
        if (at == name.size()) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// One reading of one reply. Every step returns false where the text strays
// from the usual shape; the reading then stops and the reply is declined.
class FirestorePageReader::Pass {
public:
    bool readDocument(ondemand::value& value, FirestoreDocument& document);
    // Reads, and so checks, a value whose content is not kept.
    bool skip(ondemand::value& value, int depth);
    // Reads `value`, an object of which only the members named in `names`
    // are wanted, each through `read(index, member)`. A wanted name given
    // twice is left to the tree reader (which takes the first); every other
    // member is read through `skip`, so the whole text is checked.
    template <std::size_t N, typename Read>
    bool readMembers(ondemand::value& value, const std::string_view (&names)[N], int depth, Read&& read);

private:
    using Kind = FirestoreValue::Kind;
    // A value read and waiting for its map or array to be complete: its
    // case and payload, a text still in the reader's buffer, or the finished
    // block of a map, an array or bytes. The value itself is built once, in
    // its place in the finished container.
    struct ReadValue {
        ReadValue() : integer(0) {}
        Kind kind = Kind::null;
        union {
            std::int64_t integer;
            double number;
            bool flag;
            Instant instant;
            GeoPoint geoPoint;
            std::string_view text;  // a string's or a reference's
        };
        FirestoreMap map;
        FirestoreArray array;
        std::shared_ptr<const Bytes> bytes;
    };
    // A member read and waiting for its map to be complete; its name still
    // points into the reader's buffer.
    struct Pending {
        std::string_view key;
        std::uint64_t prefix = 0;  // keyPrefix(key)
        ReadValue value;
    };
    // A member's position among those of its map, and its name's prefix.
    struct SortKey {
        std::uint64_t prefix;
        std::uint32_t index;
    };

    bool readValue(ondemand::value& value, int depth, ReadValue& out);
    bool readMember(int slot, ondemand::value& member, int depth, ReadValue& out);
    bool readFields(ondemand::value& value, int depth, FirestoreMap& fields);
    bool readArray(ondemand::value& value, int depth, ReadValue& out);
    bool readGeoPoint(ondemand::value& value, ReadValue& out);
    // Builds the value `read` holds through `emplace(args...)`, which hands
    // the arguments of FirestoreValue's in-place constructor on to where the
    // value is to live; the blocks `read` held are moved out.
    template <typename Emplace>
    static void build(ReadValue& read, Emplace&& emplace);
    // The values being read at one nesting depth. Its slots stay for the
    // whole reply and are read into again: a finished map or array moves
    // its values out, and the slots it leaves are reused as they are.
    template <typename Slot>
    struct Level {
        std::vector<Slot> slots;
        std::size_t used = 0;
        Slot& next() {
            if (used == slots.size()) slots.emplace_back();
            return slots[used++];
        }
    };
    // One level of members and one of elements per nesting depth: each
    // value is read in its place there, and a finished map or array is
    // allocated once, at its size, and filled in key order.
    Level<Pending>& membersAt(int depth);
    Level<ReadValue>& elementsAt(int depth);
    std::vector<Level<Pending>> members_;
    std::vector<Level<ReadValue>> elements_;
    std::vector<SortKey> order_;
    BlockArena arena_;
};

FirestorePageReader::Pass::Level<FirestorePageReader::Pass::Pending>& FirestorePageReader::Pass::membersAt(int depth) {
    // Sized once: a level is held by reference while deeper ones are used.
    if (members_.empty()) members_.resize(kDeepestRead + 2);
    return members_[static_cast<std::size_t>(depth)];
}

FirestorePageReader::Pass::Level<FirestorePageReader::Pass::ReadValue>& FirestorePageReader::Pass::elementsAt(int depth) {
    if (elements_.empty()) elements_.resize(kDeepestRead + 2);
    return elements_[static_cast<std::size_t>(depth)];
}

bool FirestorePageReader::Pass::skip(ondemand::value& value, int depth) {
    if (depth > kDeepestRead) return false;
    ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    switch (type) {
    case ondemand::json_type::array: {
        ondemand::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS) return false;
        for (auto element : array) {
            ondemand::value child;
            if (std::move(element).get(child) != simdjson::SUCCESS || !skip(child, depth + 1)) return false;
        }
        return true;
    }
    case ondemand::json_type::object: {
        ondemand::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS) return false;
        for (auto member : object) {
            ondemand::field field;
            std::string_view key;
            if (std::move(member).get(field) != simdjson::SUCCESS || field.unescaped_key().get(key) != simdjson::SUCCESS) {
                return false;
            }
            ondemand::value& child = field.value();
            if (!skip(child, depth + 1)) return false;
        }
        return true;
    }
    case ondemand::json_type::number: {
        double number = 0;
        return readNumber(value, number);
    }
    case ondemand::json_type::string: {
        std::string_view text;
        return value.get_string().get(text) == simdjson::SUCCESS;
    }
    case ondemand::json_type::boolean: {
        bool flag = false;
        return value.get_bool().get(flag) == simdjson::SUCCESS;
    }
    case ondemand::json_type::null: {
        bool isNull = false;
        return value.is_null().get(isNull) == simdjson::SUCCESS && isNull;
    }
    }
    return false;
}

template <std::size_t N, typename Read>
bool FirestorePageReader::Pass::readMembers(ondemand::value& value, const std::string_view (&names)[N], int depth,
                                            Read&& read) {
    ondemand::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return false;
    bool seen[N] = {};
    for (auto member : object) {
        ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field) != simdjson::SUCCESS || !keyOf(field, key)) return false;
        const int index = memberIndex(key, names);
        ondemand::value& content = field.value();
        if (index < 0) {
            if (!skip(content, depth)) return false;
            continue;
        }
        if (seen[index]) return false;
        seen[index] = true;
        if (!read(index, content)) return false;
    }
    return true;
}

bool FirestorePageReader::Pass::readDocument(ondemand::value& value, FirestoreDocument& document) {
    static constexpr std::string_view names[] = {"name", "fields", "createTime", "updateTime"};
    bool named = false;
    return readMembers(value, names, 1, [&](int index, ondemand::value& member) {
               if (index == 0) {
                   std::string_view name;
                   if (!textOf(member, name)) return false;
                   document.name.assign(name);
                   named = true;
                   return true;
               }
               bool isNull = false;
               if (member.is_null().get(isNull) != simdjson::SUCCESS) return false;
               if (isNull) return true;
               if (index == 1) return readFields(member, 1, document.fields);
               std::string_view text;
               if (!textOf(member, text)) return false;
               auto instant = parseRFC3339(text);
               if (!instant) return false;
               (index == 2 ? document.createTime : document.updateTime) = *instant;
               return true;
           }) &&
           named;
}

template <typename Emplace>
void FirestorePageReader::Pass::build(ReadValue& read, Emplace&& emplace) {
    const FirestoreValue::InPlace key;
    switch (read.kind) {
    case Kind::string: emplace(key, std::in_place_index<0>, read.text); return;
    case Kind::integer: emplace(key, std::in_place_index<1>, read.integer); return;
    case Kind::doubleValue: emplace(key, std::in_place_index<2>, read.number); return;
    case Kind::boolean: emplace(key, std::in_place_index<3>, read.flag); return;
    case Kind::null: emplace(key, std::in_place_index<4>); return;
    case Kind::timestamp: emplace(key, std::in_place_index<5>, read.instant); return;
    case Kind::geoPoint: emplace(key, std::in_place_index<6>, read.geoPoint); return;
    case Kind::reference:
        emplace(key, std::in_place_index<7>, FirestoreValue::Reference{std::string(read.text)});
        return;
    case Kind::bytes: emplace(key, std::in_place_index<8>, FirestoreValue::SharedBytes{std::move(read.bytes)}); return;
    case Kind::array: emplace(key, std::in_place_index<9>, std::move(read.array)); return;
    case Kind::map: emplace(key, std::in_place_index<10>, std::move(read.map)); return;
    }
}

bool FirestorePageReader::Pass::readValue(ondemand::value& value, int depth, ReadValue& out) {
    if (depth > kDeepestRead) return false;
    ondemand::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return false;
    bool read = false;
    for (auto member : object) {
        ondemand::field field;
        // One member, of a known name: anything else is left to the tree
        // reader and its probing order.
        if (read || std::move(member).get(field) != simdjson::SUCCESS) return false;
        const int slot = slotOfMember(field);
        if (slot < 0) return false;
        ondemand::value& content = field.value();
        if (!readMember(slot, content, depth, out)) return false;
        read = true;
    }
    return read;
}

bool FirestorePageReader::Pass::readMember(int slot, ondemand::value& member, int depth, ReadValue& out) {
    std::string_view text;
    switch (slot) {
    case stringSlot:
    case referenceSlot:
        if (!textOf(member, out.text)) return false;
        out.kind = slot == stringSlot ? Kind::string : Kind::reference;
        return true;
    case integerSlot:
        if (!textOf(member, text) || !parseDecimalInteger(text, out.integer)) return false;
        out.kind = Kind::integer;
        return true;
    case doubleSlot: {
        ondemand::json_type type;
        if (member.type().get(type) != simdjson::SUCCESS) return false;
        out.kind = Kind::doubleValue;
        if (type == ondemand::json_type::number) return readNumber(member, out.number);
        // Firestore's form of the non-finite doubles.
        if (member.get_string().get(text) != simdjson::SUCCESS) return false;
        if (text == "NaN") {
            out.number = std::numeric_limits<double>::quiet_NaN();
        } else if (text == "Infinity") {
            out.number = std::numeric_limits<double>::infinity();
        } else if (text == "-Infinity") {
            out.number = -std::numeric_limits<double>::infinity();
        } else {
            return false;
        }
        return true;
    }
    case booleanSlot:
        if (member.get_bool().get(out.flag) != simdjson::SUCCESS) return false;
        out.kind = Kind::boolean;
        return true;
    case nullSlot:
        // Firestore sends null; written values carry "NULL_VALUE". Any value
        // is taken, as the tree reader takes it.
        if (!skip(member, depth)) return false;
        out.kind = Kind::null;
        return true;
    case timestampSlot: {
        if (!textOf(member, text)) return false;
        auto instant = parseRFC3339(text);
        if (!instant) return false;
        out.instant = *instant;
        out.kind = Kind::timestamp;
        return true;
    }
    case geoPointSlot: return readGeoPoint(member, out);
    case bytesSlot: {
        if (!textOf(member, text)) return false;
        auto decoded = base64::decode(text);
        if (!decoded) return false;
        out.bytes = std::allocate_shared<const Bytes>(BlockAllocator<Bytes>(arena_), std::move(*decoded));
        out.kind = Kind::bytes;
        return true;
    }
    case arraySlot: return readArray(member, depth, out);
    case mapSlot: {
        static constexpr std::string_view names[] = {"fields"};
        out.map = FirestoreMap();
        out.kind = Kind::map;
        return readMembers(member, names, depth, [&](int, ondemand::value& inner) {
            bool isNull = false;
            if (inner.is_null().get(isNull) != simdjson::SUCCESS) return false;
            return isNull || readFields(inner, depth + 1, out.map);
        });
    }
    default: return false;
    }
}

bool FirestorePageReader::Pass::readGeoPoint(ondemand::value& value, ReadValue& out) {
    static constexpr std::string_view names[] = {"latitude", "longitude"};
    // Firestore leaves out a coordinate that is zero.
    double coordinates[2] = {0, 0};
    if (!readMembers(value, names, 1, [&](int index, ondemand::value& coordinate) {
            bool isNull = false;
            if (coordinate.is_null().get(isNull) != simdjson::SUCCESS) return false;
            return isNull || readNumber(coordinate, coordinates[index]);
        })) {
        return false;
    }
    out.geoPoint = GeoPoint{coordinates[0], coordinates[1]};
    out.kind = Kind::geoPoint;
    return true;
}

bool FirestorePageReader::Pass::readArray(ondemand::value& value, int depth, ReadValue& out) {
    static constexpr std::string_view names[] = {"values"};
    // The elements are read at the next depth, where their own arrays do not
    // reach.
    auto& elements = elementsAt(depth + 1);
    elements.used = 0;
    if (!readMembers(value, names, depth, [&](int, ondemand::value& list) {
            bool isNull = false;
            if (list.is_null().get(isNull) != simdjson::SUCCESS) return false;
            if (isNull) return true;
            ondemand::array array;
            if (list.get_array().get(array) != simdjson::SUCCESS) return false;
            for (auto element : array) {
                ondemand::value child;
                if (std::move(element).get(child) != simdjson::SUCCESS ||
                    !readValue(child, depth + 1, elements.next())) {
                    return false;
                }
            }
            return true;
        })) {
        return false;
    }
    const std::size_t count = elements.used;
    elements.used = 0;
    std::vector<FirestoreValue> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        build(elements.slots[i], [&](auto&&... args) { values.emplace_back(std::forward<decltype(args)>(args)...); });
    }
    out.array = FirestoreArray();
    if (count > 0) {
        out.array.values_ =
            std::allocate_shared<const std::vector<FirestoreValue>>(BlockAllocator<FirestoreValue>(arena_), std::move(values));
    }
    out.kind = Kind::array;
    return true;
}

bool FirestorePageReader::Pass::readFields(ondemand::value& value, int depth, FirestoreMap& fields) {
    ondemand::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return false;
    // The members are read at this depth; their maps and arrays use the next.
    auto& level = membersAt(depth);
    level.used = 0;
    bool sorted = true;
    std::uint64_t previousPrefix = 0;
    for (auto member : object) {
        ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field) != simdjson::SUCCESS || !keyOf(field, key)) return false;
        const std::uint64_t prefix = keyPrefix(key);
        if (level.used > 0 && (prefix < previousPrefix ||
                               (prefix == previousPrefix && !keyLess(level.slots[level.used - 1].key, key)))) {
            sorted = false;
        }
        previousPrefix = prefix;
        auto& pending = level.next();
        pending.key = key;
        pending.prefix = prefix;
        ondemand::value& content = field.value();
        if (!readValue(content, depth, pending.value)) return false;
    }

    const std::size_t count = level.used;
    level.used = 0;
    std::vector<FirestoreMap::Entry> entries;
    entries.reserve(count);
    auto& members = level.slots;
    auto add = [&entries](Pending& pending) {
        build(pending.value, [&](auto&&... args) {
            entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(pending.key),
                                 std::forward_as_tuple(std::forward<decltype(args)>(args)...));
        });
    };
    if (sorted) {
        for (std::size_t i = 0; i < count; ++i) add(members[i]);
    } else {
        // Firestore sends the members in its own order. Their positions are
        // sorted by name (most maps are small, and a plain insertion sort
        // needs no buffer), then each member is moved once. The sort mostly
        // compares the names' first eight bytes, kept beside the positions
        // as one number, and reads a name itself only where those tie.
        order_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const SortKey key{members[i].prefix, i};
            std::uint32_t hole = i;
            for (; hole > 0; --hole) {
                const SortKey& before = order_[hole - 1];
                const bool less = key.prefix != before.prefix
                                      ? key.prefix < before.prefix
                                      : keyLess(members[key.index].key, members[before.index].key);
                if (!less) break;
                order_[hole] = before;
            }
            order_[hole] = key;
        }
        for (std::size_t i = 0; i < count; ++i) {
            auto& pending = members[order_[i].index];
            // A name given twice is left to the tree reader (the last one wins).
            if (i > 0 && pending.key == members[order_[i - 1].index].key) return false;
            add(pending);
        }
    }
    fields = FirestoreMap();
    if (count > 0) {
        fields.entries_ =
            std::allocate_shared<std::vector<FirestoreMap::Entry>>(BlockAllocator<FirestoreMap::Entry>(arena_), std::move(entries));
    }
    return true;
}

// --- Replies -----------------------------------------------------------------

namespace {

// Reads `text` as one JSON document with `readRoot(root, result)`, which
// must consume the whole document; nothing when any step declines.
template <typename Result, typename ReadRoot>
std::optional<Result> readReply(const std::string& text, ReadRoot&& readRoot) {
    BorrowedReader parser;
    simdjson::padded_string copy;
    simdjson::padded_string_view view;
    if (text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING) {
        view = simdjson::padded_string_view(text.data(), text.size(), text.capacity());
    } else {
        copy = simdjson::padded_string(text);
        view = copy;
    }
    ondemand::document document;
    ondemand::value root;
    if ((*parser).iterate(view).get(document) != simdjson::SUCCESS ||
        document.get_value().get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    Result result;
    if (!readRoot(root, result)) return std::nullopt;
    // Nothing may follow the reply's one value.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return result;
}

}  // namespace

std::optional<DocumentPage> FirestorePageReader::readListedPage(const std::string& text) {
    return readReply<DocumentPage>(text, [](ondemand::value& root, DocumentPage& page) {
        static constexpr std::string_view names[] = {"documents", "nextPageToken"};
        Pass pass;
        return pass.readMembers(root, names, 1, [&](int index, ondemand::value& value) {
            bool isNull = false;
            if (value.is_null().get(isNull) != simdjson::SUCCESS) return false;
            if (isNull) return true;
            if (index == 1) {
                std::string_view token;
                if (value.get_string().get(token) != simdjson::SUCCESS) return false;
                page.nextPageToken.emplace(token);
                return true;
            }
            ondemand::array list;
            if (value.get_array().get(list) != simdjson::SUCCESS) return false;
            for (auto element : list) {
                ondemand::value item;
                if (std::move(element).get(item) != simdjson::SUCCESS ||
                    !pass.readDocument(item, page.documents.emplace_back())) {
                    return false;
                }
            }
            return true;
        });
    });
}

std::optional<std::vector<FirestoreDocument>> FirestorePageReader::readQueryResults(const std::string& text) {
    return readReply<std::vector<FirestoreDocument>>(
        text, [](ondemand::value& root, std::vector<FirestoreDocument>& documents) {
            static constexpr std::string_view names[] = {"document"};
            ondemand::array results;
            if (root.get_array().get(results) != simdjson::SUCCESS) return false;
            Pass pass;
            for (auto element : results) {
                ondemand::value result;
                if (std::move(element).get(result) != simdjson::SUCCESS ||
                    !pass.readMembers(result, names, 1, [&](int, ondemand::value& value) {
                        bool isNull = false;
                        if (value.is_null().get(isNull) != simdjson::SUCCESS) return false;
                        return isNull || pass.readDocument(value, documents.emplace_back());
                    })) {
                    return false;
                }
            }
            return true;
        });
}

DocumentPage FirestorePageReader::listedPageFromJSON(const json::Node& root) {
    auto object = root.object();
    DocumentPage page;
    if (auto documents = object.optional("documents")) {
        const auto list = documents->array();
        page.documents.reserve(list.size());
        for (const auto& element : list) page.documents.push_back(FirestoreDocument::fromJSON(element));
    }
    page.nextPageToken = object.optionalString("nextPageToken");
    return page;
}

std::vector<FirestoreDocument> FirestorePageReader::queryResultsFromJSON(const json::Node& root) {
    auto results = root.array();
    std::vector<FirestoreDocument> documents;
    documents.reserve(results.size());
    for (const auto& result : results) {
        if (auto document = result.object().optional("document")) {
            documents.push_back(FirestoreDocument::fromJSON(*document));
        }
    }
    return documents;
}

void FirestorePageReader::reserve(std::size_t capacity) {
    BorrowedReader parser;
    if ((*parser).capacity() < capacity) (void)(*parser).allocate(capacity);
}

}  // namespace tamrel
