// A fresh process that reads one page the way the application does, for
// FirestoreClientBenchmark to time from the outside.
//
//     FirestoreReadProbe <base address> cold|opened
//
// It builds a session and a REST client over the address and, for "opened",
// sends what the application sends when a workspace opens: the project's
// first small requests (the database list and the root collections). Then
// it writes "ready" and, for every line "go" it reads, runs the timed query
// and writes "done <number of documents> <page faults the query took> <its
// time in microseconds>", the time taken here from the call to its return;
// it keeps the page until the next one replaces it, as the window does.
// "cold" skips the opening: its first query is the very first request of
// the process.

#include "Cloud/FirestoreClient.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tamrel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: FirestoreReadProbe <base address> cold|opened\n");
        return 2;
    }
    const std::string baseURL = argv[1];
    const std::string mode = argv[2];
    try {
        auto client = std::make_shared<FirestoreRESTClient>(
            std::make_shared<CurlHTTPSession>(), std::make_shared<FixedAccessTokenProvider>("token"), baseURL);
        if (mode == "opened") {
            auto databases = client->listDatabases("demo");
            client->listRootCollections("demo", databases.empty() ? "(default)" : databases.front());
        } else if (mode != "cold") {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        const FirestoreQuery query("users", {}, {}, 1000);
        std::cout << "ready" << std::endl;
        std::string line;
        std::vector<FirestoreDocument> shown;
        while (std::getline(std::cin, line) && line == "go") {
            const long faults = pageFaults();
            const auto start = std::chrono::steady_clock::now();
            auto documents = client->runQuery("demo", "(default)", query);
            const auto took = std::chrono::steady_clock::now() - start;
            std::cout << "done " << documents.size() << " " << pageFaults() - faults << " "
                      << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << std::endl;
            shown = std::move(documents);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FirestoreReadProbe: %s\n", error.what());
        return 1;
    }
    return 0;
}
