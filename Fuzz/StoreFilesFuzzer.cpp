// The three store files read from disk: the account list, the operation
// history and the saved queries, each through its real store on a file in a
// private folder.
//
// Input: one byte chooses the store; the rest is the file's content.
//
// Properties: a file reads or fails with the store's readFailed; records that
// read are written back (the history by its streaming writer, the others
// through their JSON trees) and read again as the same records, and the
// second write is the same text as the first; the history's streaming writer
// writes exactly what its JSON tree prints.

#include "FuzzSupport.h"

#include "Storage/AccountRegistry.h"
#include "Storage/JSONFileStore.h"
#include "Storage/OperationHistory.h"
#include "Storage/SavedQueries.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tamrel;

namespace {

// A private folder made once per process; the stores refuse shared ones.
const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/tamrel-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) fuzz::fail("a private folder for the store files");
        // Removed at exit; the name is kept in plain storage, which outlives
        // every object the exit handlers could see destroyed.
        static char removeAtExit[512];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return path;
}

void writeFile(const std::filesystem::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    fuzz::require(out.good(), "the store file is written");
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RoundTripFailures {
    static std::runtime_error readFailed(const std::string& description, const filestore::Refusal& = {}) {
        return std::runtime_error(description);
    }
    static std::runtime_error writeFailed(const std::string& description, const filestore::Refusal& = {}) {
        return std::runtime_error(description);
    }
};

// Writes the records to a second file, reads them again, writes those once
// more; the records and the texts must agree.
template <typename Record>
void checkRoundTrip(const std::vector<Record>& records) {
    const filestore::RecordFile<Record, RoundTripFailures> file(folder() / "round-trip.json");
    try {
        file.save(records);
        const std::string first = readFile(file.file());
        const auto again = file.read();
        fuzz::require(again.size() == records.size(), "every record written reads again", first);
        file.save(again);
        fuzz::require(readFile(file.file()) == first, "records read back write the same text", first);
    } catch (const std::runtime_error& error) {
        fuzz::fail("records that were read write and read again", error.what());
    }
}

// The records of the file, or none when the store refuses it as unreadable.
template <typename Record, typename Error, typename Read>
std::vector<Record> checkStore(Read&& read, std::string_view what) {
    std::vector<Record> records;
    try {
        records = read();
    } catch (const Error& error) {
        fuzz::require(error.kind() == Error::Case::readFailed, "a store file fails only as unreadable");
        return {};
    } catch (const std::exception& error) {
        fuzz::fail(what, error.what());
    }
    checkRoundTrip(records);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const auto file = folder() / "store.json";
    writeFile(file, input.rest());

    switch (choice % 3) {
        case 0:
            checkStore<AccountRecord, AccountRegistryError>([&] { return AccountRegistry(file).records(); },
                                                            "the account list fails only with its own error");
            break;
        case 1: {
            const auto entries = checkStore<OperationHistoryEntry, OperationHistoryError>(
                [&] { return OperationHistoryStore(file, OperationHistoryStore::applicationMaximumEntries).entries(); },
                "the history fails only with its own error");
            for (const auto& entry : entries) {
                json::Writer writer(json::Style::pretty);
                entry.writeJSON(writer);
                const std::string tree = json::serialize(entry.toJSON(), json::Style::pretty);
                fuzz::require(writer.text() == tree, "the history's writer writes what its tree prints", tree);
            }
            break;
        }
        case 2:
            checkStore<SavedQuery, SavedQueryStoreError>([&] { return SavedQueryStore(file).records(); },
                                                         "the saved queries fail only with their own error");
            break;
    }
    return 0;
}
