// The seeds of the store-files fuzz target are files the stores' writers
// would write: each account list and saved-query list among them reads, and
// is written back byte for byte. Seeds in any other layout would never reach
// the records, nor the target's write-back check.

#include "FileStoreTestSupport.h"
#include "Storage/AccountRegistry.h"
#include "Storage/JSONFileStore.h"
#include "Storage/SavedQueries.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace tamrel;
using tamrel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records of the seed's file, written again by the store's writer: the
// same bytes. Returns how many records the seed holds.
template <typename Record, typename Error>
std::size_t expectWrittenBack(const fs::path& folder, const std::string& text, const std::string& seed) {
    const filestore::RecordFile<Record, Error> file(folder / "store.json");
    tamrel::testing::writeFile(file.file(), text);
    std::vector<Record> records;
    try {
        records = file.read();
    } catch (const Error& error) {
        ADD_FAILURE() << seed << " does not read: " << error.description();
        return 0;
    }
    file.save(records);
    EXPECT_EQ(contentsOf(file.file()), text) << seed << " is not laid out as the writer lays it out";
    return records.size();
}

}  // namespace

TEST(StoreFileSeedsTest, AccountAndSavedQuerySeedsAreWhatTheWritersWrite) {
    const fs::path corpus = fs::path(TAMREL_SOURCE_DIR) / "Fuzz" / "corpus" / "StoreFilesFuzzer";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    TemporaryDirectory folder;
    std::size_t accounts = 0;
    std::size_t queries = 0;
    for (const auto& seed : fs::directory_iterator(corpus)) {
        const std::string bytes = contentsOf(seed.path());
        if (bytes.empty()) continue;
        const std::string text = bytes.substr(1);
        const std::string name = seed.path().filename().string();
        switch (static_cast<unsigned char>(bytes[0]) % 3) {
            case 0:
                accounts += expectWrittenBack<AccountRecord, AccountRegistryError>(folder.path(), text, name);
                break;
            case 2: queries += expectWrittenBack<SavedQuery, SavedQueryStoreError>(folder.path(), text, name); break;
            default: break;
        }
    }
    EXPECT_GE(accounts, 2u);
    EXPECT_GE(queries, 2u);
}
