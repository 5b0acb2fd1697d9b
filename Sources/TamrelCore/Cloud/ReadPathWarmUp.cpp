#include "Cloud/ReadPathWarmUp.h"

#include "Values/FirestorePageReader.h"
#include "Values/JSON.h"
#include "Values/Models.h"
#include "Values/Query.h"

#include <mutex>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tamrel {

void keepReadMemoryBetweenReads() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // glibc adjusts both limits as it goes by default, and depending on
        // the order of frees settles where every read maps and touches a
        // page's worth of memory afresh. Fixed limits keep a few pages'
        // worth: a reply (about 1 MB for 1,000 documents) comes from the
        // heap, and the heap keeps what a page's values freed.
        mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        // Grow the heap in larger steps: fewer calls into the system.
        mallopt(M_TOP_PAD, 4 * 1024 * 1024);
        // One heap for every thread, so the memory a read on one worker
        // freed (or the warm-up touched) serves the next read on any other,
        // instead of each new worker thread starting a heap of its own. A
        // thread that has allocated already keeps the heap it has, which is
        // why the application calls this first thing.
        mallopt(M_ARENA_MAX, 1);
    });
#endif
}

namespace {

// Appends the made-up document number `i`.
void appendWarmUpDocument(std::string& page, std::size_t i) {
    const std::string n = std::to_string(i);
    page += R"({"name":"projects/warm-up/databases/(default)/documents/items/item)" + n + R"(","fields":{)";
    page += R"("title":{"stringValue":"Item number )" + n + R"( with a name long enough to need memory"},)";
    page += R"("count":{"integerValue":")" + n + R"("},)";
    page += R"("ratio":{"doubleValue":)" + n + R"(.25},)";
    page += R"("enabled":{"booleanValue":true},)";
    page += R"("removed":{"nullValue":null},)";
    page += R"("createdAt":{"timestampValue":"2024-05-06T07:08:09.123456Z"},)";
    page += R"("place":{"geoPointValue":{"latitude":51.5,"longitude":-0.12}},)";
    page += R"("owner":{"referenceValue":"projects/warm-up/databases/(default)/documents/users/user)" + n + R"("},)";
    page += R"("thumbnail":{"bytesValue":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="},)";
    page += R"("labels":{"arrayValue":{"values":[{"stringValue":"alpha"},{"stringValue":"beta"},{"integerValue":"3"}]}},)";
    page += R"("nothing":{"arrayValue":{}},)";
    page += R"("address":{"mapValue":{"fields":{"city":{"stringValue":"London"},"zip":{"stringValue":"N1 9GU"},)";
    page += R"("visits":{"mapValue":{"fields":{"count":{"integerValue":")" + n +
            R"("},"last":{"timestampValue":"2024-06-01T10:00:00.5Z"}}}}}}},)";
    page += R"("notes":{"stringValue":"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod )"
            R"(tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud )"
            R"(exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat."})";
    page += R"(},"createTime":"2024-01-02T03:04:05.123456Z","updateTime":"2024-01-02T03:04:05.654321Z"})";
}

// What wraps each document in a query's results (readTime included).
constexpr std::size_t queryResultFraming = 64;

// Room for a text of `documentCount` made-up documents, each with
// `framing` bytes around it, and the parser's padding. Made once and big
// enough: a string that grew by doubling would leave up to half of its
// memory untouched, and once freed, that memory would be handed to the
// first real read, which would then take the page faults of touching it.
std::size_t warmUpTextCapacity(std::size_t documentCount, std::size_t framing) {
    std::string longest;  // the last document has the longest number
    appendWarmUpDocument(longest, documentCount);
    return documentCount * (longest.size() + framing + 1) + 64 + json::parsingPadding;
}

}  // namespace

std::string warmUpPage(std::size_t documentCount) {
    std::string page;
    page.reserve(warmUpTextCapacity(documentCount, 0));
    page += R"({"documents":[)";
    for (std::size_t i = 0; i < documentCount; ++i) {
        if (i > 0) page += ',';
        appendWarmUpDocument(page, i);
    }
    page += "]}";
    return page;
}

std::string warmUpQueryReply(std::size_t documentCount) {
    std::string reply;
    reply.reserve(warmUpTextCapacity(documentCount, queryResultFraming));
    reply += '[';
    for (std::size_t i = 0; i < documentCount; ++i) {
        if (i > 0) reply += ',';
        reply += R"({"document":)";
        appendWarmUpDocument(reply, i);
        reply += R"(,"readTime":"2024-06-01T10:00:00.123456Z"})";
    }
    reply += ']';
    return reply;
}

void warmUpReadPath(std::stop_token stop) {
    keepReadMemoryBetweenReads();
    if (stop.stop_requested()) return;
    json::Document::reserveParser(warmUpReplyCapacity);
    if (stop.stop_requested()) return;

    // A query's body, written as the client writes one.
    (void)json::serialize(StructuredQueryRequest(FirestoreQuery("items", {}, {}, 1000)).toJSON());
    if (stop.stop_requested()) return;

    // Two rounds: the second reads into the memory the first one freed, as
    // every later read will. A page is read the way the client reads one:
    // straight to typed documents, and through the JSON tree when it strays
    // from the usual shape.
    // The first round reads a listing, the second a query's results.
    for (int round = 0; round < 2 && !stop.stop_requested(); ++round) {
        if (round == 1) {
            std::string text = warmUpQueryReply(1000);
            text.reserve(text.size() + json::parsingPadding);
            (void)FirestorePageReader::readQueryResults(text);
            continue;
        }
        std::string text = warmUpPage(1000);
        text.reserve(text.size() + json::parsingPadding);
        const auto page = FirestorePageReader::readListedPage(text);
        if (!page) return;  // the page is made here and always reads
        if (round == 0) {
            try {
                const auto document = json::Document::parseString(text);
                (void)FirestorePageReader::listedPageFromJSON(document.root());
            } catch (const json::DecodingError&) {
                return;
            }
        }
    }
}

}  // namespace tamrel
