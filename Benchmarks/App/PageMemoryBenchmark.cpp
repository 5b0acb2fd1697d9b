// Memory of loaded documents: ten pages of 1,000 demo-shaped documents load
// through a scripted Firestore client into a workspace window's store, one
// page after another, as the document table's "load more" does. After each
// page the resident memory the process keeps (freed heap returned first) is
// read and compared with the page's size as Firestore JSON (goal: growth at
// most three times the JSON bytes per page). The client keeps each page as
// JSON text and decodes it afresh for every request, as a reply from the
// network would be: decoded documents share their field storage with their
// copies, so handing out kept documents would hide the store's share. Runs Qt
// on the offscreen platform.

#include "../BenchmarkGoal.h"
#include "ScriptedFirestoreClient.h"
#include "Store/DemoSampleData.h"
#include "Values/JSON.h"
#include "Values/JSONReading.h"
#include "Window/DocumentTableModel.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

constexpr int pageCount = 10;
constexpr int pageSize = 1'000;

// The resident memory the process keeps, in bytes, once the table is done
// with the rows it shows. After a page shows, the table makes the rows' search
// texts a few hundred rows per turn of the event loop: memory read before
// that would count part of one page's texts in the next page's growth.
std::size_t residentBytes(const DocumentTableModel* table) {
    if (table && !QTest::qWaitFor([table] { return !table->isPreparingSearchTexts(); }, 60'000)) {
        std::fprintf(stderr, "PageMemoryBenchmark: the table still makes search texts after a minute\n");
        std::exit(1);
    }
    QCoreApplication::processEvents();
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Page `page` of "users": copies of the demo's user documents, each with an
// ID and a name of its own.
DocumentPage makePage(int page) {
    const std::vector<FirestoreDocument> samples = DemoFixture::shared().documents("users");
    DocumentPage result;
    for (int i = 0; i < pageSize; ++i) {
        const int number = page * pageSize + i;
        FirestoreDocument document = samples[static_cast<std::size_t>(number) % samples.size()];
        const std::string id = "user-" + std::to_string(100'000 + number);
        document.name = "projects/test-project/databases/(default)/documents/users/" + id;
        document.fields.set("name", FirestoreValue::string("Sample person " + std::to_string(number)));
        document.fields.set("score", FirestoreValue::integer(number % 1000));
        result.documents.push_back(std::move(document));
    }
    if (page + 1 < pageCount) result.nextPageToken = "page-" + std::to_string(page + 1);
    return result;
}

// A page as the JSON text of its documents, one array.
struct PageText {
    std::string documents;
    std::optional<std::string> nextPageToken;
};

PageText pageText(const DocumentPage& page) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& document : page.documents) array.push_back(document.toJSON());
    return {array.dump(), page.nextPageToken};
}

DocumentPage decoded(const PageText& text) {
    const json::Document parsed = json::Document::parse(text.documents);
    DocumentPage page;
    for (const json::Node node : parsed.root().array()) page.documents.push_back(FirestoreDocument::fromJSON(node));
    page.nextPageToken = text.nextPageToken;
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    prepareWindowTests();

    // Every page exists before the first reading, so only the store's and the
    // window's copies count.
    auto pages = std::make_shared<std::vector<PageText>>();
    for (int page = 0; page < pageCount; ++page) pages->push_back(pageText(makePage(page)));

    auto client = std::make_shared<ScriptedFirestoreClient>();
    client->listRootCollectionsScript = [](const std::string&, const std::string&) {
        return std::vector<std::string>{"users"};
    };
    client->listCollectionIDsScript = [](const std::string&, const std::string&, const std::optional<std::string>&) {
        return std::vector<std::string>{};
    };
    client->listDocumentsScript = [pages](const std::string&, std::int64_t, const std::optional<std::string>& token,
                                          std::stop_token) {
        const std::size_t index = token ? std::stoul(token->substr(5)) : 0;
        return decoded(pages->at(index));
    };

    WindowFixture fixture;
    WorkspaceWindow& window = fixture.openConnectedWindow(client);
    WorkspaceStore& store = window.store();
    store.setPageSize(pageSize);
    QTest::qWait(200);

    std::printf("page  documents  JSON bytes  resident growth  growth/JSON\n");
    std::size_t before = residentBytes(nullptr);
    const std::size_t start = before;
    std::size_t totalJSON = 0;
    double worstLaterRatio = 0;
    for (int page = 0; page < pageCount; ++page) {
        if (page == 0) {
            // The table loads the collection it shows: its load is the first
            // page. A load of our own beside it would race it, and whichever
            // finished last would replace the pages read meanwhile.
            store.openCollectionPath("users");
            if (!QTest::qWaitFor(
                    [&store] { return !store.isLoadingDocuments() && store.documents().size() == pageSize; },
                    120'000)) {
                std::fprintf(stderr, "PageMemoryBenchmark: the table did not load the first page\n");
                return 1;
            }
        } else {
            await(store.loadNextPage(), 120'000);
        }
        const auto* table = window.findChild<DocumentTableModel*>();
        if (!table) {
            std::fprintf(stderr, "PageMemoryBenchmark: the window shows no document table\n");
            return 1;
        }
        const std::size_t after = residentBytes(table);
        const std::size_t bytes = (*pages)[static_cast<std::size_t>(page)].documents.size();
        totalJSON += bytes;
        const double growth = after > before ? static_cast<double>(after - before) : 0.0;
        const double ratio = growth / static_cast<double>(bytes);
        if (page > 0) worstLaterRatio = std::max(worstLaterRatio, ratio);
        std::printf("%4d  %9zu  %10zu  %15.0f  %10.2fx\n", page + 1, store.documents().size(), bytes, growth, ratio);
        before = after;
    }
    if (store.documents().size() != static_cast<std::size_t>(pageCount * pageSize)) {
        std::fprintf(stderr, "PageMemoryBenchmark: %zu documents loaded, expected %d\n", store.documents().size(),
                     pageCount * pageSize);
        return 1;
    }
    // The first page also pays once for what every later page reuses (the
    // parser's buffers, the first open collection, fonts): the goal is judged
    // on the pages after it.
    const double overall = static_cast<double>(before - start) / static_cast<double>(totalJSON);
    std::printf("all pages: %.1f MB resident for %.1f MB of JSON: %.2fx\n", static_cast<double>(before - start) / 1e6,
                static_cast<double>(totalJSON) / 1e6, overall);
    std::printf("worst page after the first: %.2fx (goal: at most 3x per page, %s)\n", worstLaterRatio,
                goalVerdict(worstLaterRatio, 3.0));
    std::printf("load now %.2f\n", loadAverage());
    return 0;
}
