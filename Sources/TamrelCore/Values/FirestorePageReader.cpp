#include "Values/FirestorePageReader.h"

#include "Values/Base64.h"
#include "Values/JSON.h"
#include "Values/ValueSlots.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <tuple>
#include <utility>

namespace tamrel {

using namespace valueslots;
namespace dom = simdjson::dom;

namespace {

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

// A name's first eight bytes as one number, so that comparing two numbers
// orders two names as keyLess does, unless the numbers are equal (a name
// shorter than eight bytes counts as padded with zero bytes, so a tie needs
// the names themselves). Names stand in the parse's string buffer, each
// followed by its terminating zero; the buffer is sized for the worst case
// of the whole text plus padding, so eight bytes can be loaded from any name.
std::uint64_t keyPrefix(std::string_view key) {
    std::uint64_t prefix = 0;
    std::memcpy(&prefix, key.data(), 8);
    prefix = __builtin_bswap64(prefix);
    if (key.size() >= 8) return prefix;
    return key.empty() ? 0 : prefix & (~std::uint64_t{0} << (8 * (8 - key.size())));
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

// One reading of one parsed reply. Every step returns false where the reply
// strays from the usual shape; the reading then stops and the reply is
// declined. The parse has already checked the whole text, so members that
// are not wanted are passed over unread.
class FirestorePageReader::Pass {
public:
    bool readDocument(dom::element value, FirestoreDocument& document);
    // Reads `value`, an object of which only the members named in `names`
    // are wanted, each through `read(index, member)`. A wanted name given
    // twice is left to the tree reader (which takes the first).
    template <std::size_t N, typename Read>
    static bool readMembers(dom::element value, const std::string_view (&names)[N], Read&& read);

private:
    // A member of a map being read, waiting for its place in key order; its
    // name points into the parsed reply.
    struct Member {
        std::uint64_t prefix;  // keyPrefix(key)
        std::string_view key;
        dom::element value;
    };
    // A member's position among those of its map, and its name's prefix.
    struct SortKey {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    // The members of one map being read, and their order by name. The
    // documents of a page mostly hold the same names in the same order, so
    // the last map's names are kept with their order: a map that repeats
    // them takes that order without sorting again.
    struct Level {
        std::vector<Member> members;
        std::vector<SortKey> order;
        std::vector<Member> ordered;  // the names `order` sorts, in their text order
    };

    // Reads the value that `element`, a Value object, holds and builds it
    // through `emplace(args...)`, which hands the arguments of
    // FirestoreValue's in-place constructor on to where the value is to live
    // (a container's storage), so it is built once, in its place.
    template <typename Emplace>
    bool readValue(dom::element element, int depth, Emplace&& emplace);
    template <typename Emplace>
    bool readMember(int slot, dom::element member, int depth, Emplace&& emplace);
    bool readFields(dom::element element, int depth, FirestoreMap& fields);
    bool readArray(dom::element element, int depth, FirestoreArray& out);
    static bool readGeoPoint(dom::element element, GeoPoint& out);
    // The members of the maps being read, one level per nesting depth: a map
    // orders its members in its own level and builds each value in its final
    // place, while the maps inside it use deeper levels.
    Level& levelAt(int depth);
    std::vector<Level> levels_;
    BlockArena arena_;
};

FirestorePageReader::Pass::Level& FirestorePageReader::Pass::levelAt(int depth) {
    // Sized once: a level is held by reference while deeper ones are used.
    if (levels_.empty()) levels_.resize(kDeepestRead + 2);
    return levels_[static_cast<std::size_t>(depth)];
}

template <std::size_t N, typename Read>
bool FirestorePageReader::Pass::readMembers(dom::element value, const std::string_view (&names)[N], Read&& read) {
    dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return false;
    bool seen[N] = {};
    for (const auto field : object) {
        const int index = memberIndex(field.key, names);
        if (index < 0) continue;
        if (seen[index]) return false;
        seen[index] = true;
        if (!read(index, field.value)) return false;
    }
    return true;
}

bool FirestorePageReader::Pass::readDocument(dom::element value, FirestoreDocument& document) {
    static constexpr std::string_view names[] = {"name", "fields", "createTime", "updateTime"};
    bool named = false;
    return readMembers(value, names, [&](int index, dom::element member) {
               if (index == 0) {
                   std::string_view name;
                   if (member.get_string().get(name) != simdjson::SUCCESS) return false;
                   document.name.assign(name);
                   named = true;
                   return true;
               }
               if (member.is_null()) return true;
               if (index == 1) return readFields(member, 1, document.fields);
               std::string_view text;
               if (member.get_string().get(text) != simdjson::SUCCESS) return false;
               auto instant = parseRFC3339(text);
               if (!instant) return false;
               (index == 2 ? document.createTime : document.updateTime) = *instant;
               return true;
           }) &&
           named;
}

template <typename Emplace>
bool FirestorePageReader::Pass::readValue(dom::element element, int depth, Emplace&& emplace) {
    if (depth > kDeepestRead) return false;
    dom::object object;
    // One member, of a known name: anything else is left to the tree reader
    // and its probing order.
    if (element.get_object().get(object) != simdjson::SUCCESS || object.size() != 1) return false;
    const auto field = *object.begin();
    const int slot = slotOf(field.key);
    return slot >= 0 && readMember(slot, field.value, depth, emplace);
}

template <typename Emplace>
bool FirestorePageReader::Pass::readMember(int slot, dom::element member, int depth, Emplace&& emplace) {
    const FirestoreValue::InPlace key;
    std::string_view text;
    switch (slot) {
    case stringSlot:
        if (member.get_string().get(text) != simdjson::SUCCESS) return false;
        emplace(key, std::in_place_index<0>, text);
        return true;
    case referenceSlot:
        if (member.get_string().get(text) != simdjson::SUCCESS) return false;
        emplace(key, std::in_place_index<7>, FirestoreValue::Reference{std::string(text)});
        return true;
    case integerSlot: {
        std::int64_t integer = 0;
        if (member.get_string().get(text) != simdjson::SUCCESS || !parseDecimalInteger(text, integer)) return false;
        emplace(key, std::in_place_index<1>, integer);
        return true;
    }
    case doubleSlot: {
        double number = 0;
        if (member.is_number()) {
            number = member.get_double().value_unsafe();
        } else if (member.get_string().get(text) != simdjson::SUCCESS) {
            return false;
        } else if (text == "NaN") {  // Firestore's form of the non-finite doubles
            number = std::numeric_limits<double>::quiet_NaN();
        } else if (text == "Infinity") {
            number = std::numeric_limits<double>::infinity();
        } else if (text == "-Infinity") {
            number = -std::numeric_limits<double>::infinity();
        } else {
            return false;
        }
        emplace(key, std::in_place_index<2>, number);
        return true;
    }
    case booleanSlot: {
        bool flag = false;
        if (member.get_bool().get(flag) != simdjson::SUCCESS) return false;
        emplace(key, std::in_place_index<3>, flag);
        return true;
    }
    case nullSlot:
        // Firestore sends null; written values carry "NULL_VALUE". Any value
        // is taken, as the tree reader takes it.
        emplace(key, std::in_place_index<4>);
        return true;
    case timestampSlot: {
        if (member.get_string().get(text) != simdjson::SUCCESS) return false;
        auto instant = parseRFC3339(text);
        if (!instant) return false;
        emplace(key, std::in_place_index<5>, *instant);
        return true;
    }
    case geoPointSlot: {
        GeoPoint point;
        if (!readGeoPoint(member, point)) return false;
        emplace(key, std::in_place_index<6>, point);
        return true;
    }
    case bytesSlot: {
        if (member.get_string().get(text) != simdjson::SUCCESS) return false;
        auto decoded = base64::decode(text);
        if (!decoded) return false;
        emplace(key, std::in_place_index<8>,
                FirestoreValue::SharedBytes{
                    std::allocate_shared<const Bytes>(BlockAllocator<Bytes>(arena_), std::move(*decoded))});
        return true;
    }
    case arraySlot: {
        FirestoreArray array;
        if (!readArray(member, depth, array)) return false;
        emplace(key, std::in_place_index<9>, std::move(array));
        return true;
    }
    case mapSlot: {
        static constexpr std::string_view names[] = {"fields"};
        FirestoreMap map;
        if (!readMembers(member, names, [&](int, dom::element inner) {
                return inner.is_null() || readFields(inner, depth + 1, map);
            })) {
            return false;
        }
        emplace(key, std::in_place_index<10>, std::move(map));
        return true;
    }
    default: return false;
    }
}

bool FirestorePageReader::Pass::readGeoPoint(dom::element element, GeoPoint& out) {
    static constexpr std::string_view names[] = {"latitude", "longitude"};
    // Firestore leaves out a coordinate that is zero.
    double coordinates[2] = {0, 0};
    if (!readMembers(element, names, [&](int index, dom::element coordinate) {
            if (coordinate.is_null()) return true;
            if (!coordinate.is_number()) return false;
            coordinates[index] = coordinate.get_double().value_unsafe();
            return true;
        })) {
        return false;
    }
    out = GeoPoint{coordinates[0], coordinates[1]};
    return true;
}

bool FirestorePageReader::Pass::readArray(dom::element element, int depth, FirestoreArray& out) {
    static constexpr std::string_view names[] = {"values"};
    return readMembers(element, names, [&](int, dom::element list) {
        if (list.is_null()) return true;
        dom::array array;
        if (list.get_array().get(array) != simdjson::SUCCESS) return false;
        const std::size_t count = array.size();
        if (count == 0) return true;
        auto values = std::allocate_shared<std::vector<FirestoreValue>>(BlockAllocator<FirestoreValue>(arena_));
        values->reserve(count);
        // The elements are read at the next depth, where their own arrays do
        // not reach.
        for (const auto child : array) {
            if (!readValue(child, depth + 1, [&](auto&&... args) {
                    values->emplace_back(std::forward<decltype(args)>(args)...);
                })) {
                return false;
            }
        }
        out.values_ = std::move(values);
        return true;
    });
}

bool FirestorePageReader::Pass::readFields(dom::element element, int depth, FirestoreMap& fields) {
    dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) return false;
    // The members are gathered at this depth; their maps use the next.
    auto& level = levelAt(depth);
    auto& members = level.members;
    auto& order = level.order;
    const auto& ordered = level.ordered;
    std::uint32_t count = 0;
    bool sorted = true;
    bool asBefore = true;  // the same names in the same places as in `ordered`
    for (const auto field : object) {
        if (count == members.size()) members.emplace_back();
        const std::string_view key = field.key;
        const std::uint64_t prefix = keyPrefix(key);
        if (count > 0) {
            const Member& previous = members[count - 1];
            if (prefix < previous.prefix || (prefix == previous.prefix && !keyLess(previous.key, key))) sorted = false;
        }
        if (asBefore) {
            // Equal prefixes and lengths decide names of up to eight bytes.
            asBefore = count < ordered.size() && ordered[count].prefix == prefix &&
                       ordered[count].key.size() == key.size() &&
                       (key.size() <= 8 || std::memcmp(ordered[count].key.data(), key.data(), key.size()) == 0);
        }
        // Each part stored on its own: a member copied whole from a
        // temporary would be read back before its parts' stores are done.
        members[count].prefix = prefix;
        members[count].key = key;
        members[count].value = field.value;
        ++count;
    }
    if (count == 0) {
        fields = FirestoreMap();
        return true;
    }
    if (!asBefore || count != ordered.size()) {
        order.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) order[i] = SortKey{members[i].prefix, i};
        if (!sorted) {
            // Firestore sends the members in its own order. Their positions
            // are sorted by name, and each member is then built once. The
            // sort mostly compares the names' first eight bytes, kept beside
            // the positions as one number, and reads a name itself only
            // where those tie.
            const auto less = [&members](const SortKey& a, const SortKey& b) {
                return a.prefix != b.prefix ? a.prefix < b.prefix
                                            : keyLess(members[a.index].key, members[b.index].key);
            };
            const auto first = order.begin(), last = order.end();
            // Most maps are small: a plain insertion sort needs no buffer.
            constexpr std::uint32_t smallMap = 24;
            if (count > smallMap) {
                std::sort(first, last, less);
            } else {
                for (auto it = first + 1; it != last; ++it) {
                    const SortKey sortKey = *it;
                    auto hole = it;
                    for (; hole != first && less(sortKey, *(hole - 1)); --hole) *hole = *(hole - 1);
                    *hole = sortKey;
                }
            }
            // A name given twice is left to the tree reader (the last one
            // wins).
            for (std::uint32_t i = 1; i < count; ++i) {
                if (members[order[i].index].key == members[order[i - 1].index].key) return false;
            }
        }
        level.ordered.assign(members.begin(), members.begin() + count);
    }
    // Each value is built once, in its place in the finished map.
    auto entries = std::allocate_shared<std::vector<FirestoreMap::Entry>>(BlockAllocator<FirestoreMap::Entry>(arena_));
    entries->reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Member& member = members[order[i].index];
        if (!readValue(member.value, depth, [&](auto&&... args) {
                entries->emplace_back(std::piecewise_construct, std::forward_as_tuple(member.key),
                                      std::forward_as_tuple(std::forward<decltype(args)>(args)...));
            })) {
            return false;
        }
    }
    fields.entries_ = std::move(entries);
    return true;
}

// --- Replies -----------------------------------------------------------------

namespace {

// Parses `text` and reads its root with `readRoot(root, result)`; nothing
// when the text is not JSON or any step declines.
template <typename Result, typename ReadRoot>
std::optional<Result> readReply(const std::string& text, ReadRoot&& readRoot) {
    std::optional<json::Document> document;
    try {
        document.emplace(json::Document::parseString(text));
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    Result result;
    if (!readRoot(document->root().raw(), result)) return std::nullopt;
    return result;
}

}  // namespace

std::optional<DocumentPage> FirestorePageReader::readListedPage(const std::string& text) {
    return readReply<DocumentPage>(text, [](dom::element root, DocumentPage& page) {
        static constexpr std::string_view names[] = {"documents", "nextPageToken"};
        Pass pass;
        return Pass::readMembers(root, names, [&](int index, dom::element value) {
            if (value.is_null()) return true;
            if (index == 1) {
                std::string_view token;
                if (value.get_string().get(token) != simdjson::SUCCESS) return false;
                page.nextPageToken.emplace(token);
                return true;
            }
            dom::array list;
            if (value.get_array().get(list) != simdjson::SUCCESS) return false;
            page.documents.reserve(list.size());
            for (const auto item : list) {
                if (!pass.readDocument(item, page.documents.emplace_back())) return false;
            }
            return true;
        });
    });
}

std::optional<std::vector<FirestoreDocument>> FirestorePageReader::readQueryResults(const std::string& text) {
    return readReply<std::vector<FirestoreDocument>>(
        text, [](dom::element root, std::vector<FirestoreDocument>& documents) {
            static constexpr std::string_view names[] = {"document"};
            dom::array results;
            if (root.get_array().get(results) != simdjson::SUCCESS) return false;
            documents.reserve(results.size());
            Pass pass;
            for (const auto result : results) {
                if (!Pass::readMembers(result, names, [&](int, dom::element value) {
                        return value.is_null() || pass.readDocument(value, documents.emplace_back());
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

}  // namespace tamrel
