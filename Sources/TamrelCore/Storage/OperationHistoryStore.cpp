// The operation history's file, written behind the writes it records: the
// stores of one process on one file share the entries added and not yet
// saved, and the text of the entries the file holds, so that recording one
// more write costs that write, not the whole history. A thread of the shared
// state saves in batches; the text kept is checked against the file before
// each save, and read again when the file changed on disk.

#include "Storage/OperationHistory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace tamrel {

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;
using HistoryFile = filestore::RecordFile<OperationHistoryEntry, OperationHistoryError>;

// One version of the file on disk, as far as its status tells: a file
// replaced, rewritten or deleted has another.
struct FileVersion {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Nothing when the status cannot be had: the file is then read again, and
// the read tells why it fails.
std::optional<FileVersion> versionOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) return FileVersion{};
        return std::nullopt;
    }
    return FileVersion{true,
                       status.st_dev,
                       status.st_ino,
                       status.st_size,
                       static_cast<std::int64_t>(status.st_mtim.tv_sec),
                       static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

}  // namespace

struct OperationHistoryStore::Shared {
    struct Added {
        std::uint64_t number = 0;
        OperationHistoryEntry entry;
        // The limits of the store that added it.
        std::int64_t maximumEntries = 1;
        std::size_t maximumSize = 0;
        SteadyClock::time_point at;
        // Its text in the file, made by the first save that takes it (under
        // the file's lock).
        std::string text;
    };

    explicit Shared(fs::path path) : file(std::move(path)) {}
    ~Shared();

    const fs::path file;

    // Guards the fields up to `thread`; never held over file work.
    std::mutex mutex;
    std::condition_variable changed;
    // Added and not yet saved, oldest first.
    std::deque<std::shared_ptr<Added>> added;
    std::uint64_t lastNumber = 0;
    std::uint64_t savedThrough = 0;
    // Entries left out because they cannot be encoded.
    std::set<std::uint64_t> dropped;
    // The newest entry the thread's last save failed with: the thread tries
    // again once a newer one is added.
    std::uint64_t failedThrough = 0;
    bool stopping = false;
    std::thread thread;

    // Under the file's lock: the texts of the entries in the file, newest
    // first, as of `version`; and a version of the file that did not read,
    // with its failure, so that it is not read again while it stays.
    bool known = false;
    FileVersion version;
    std::deque<std::string> texts;
    std::optional<FileVersion> unreadableVersion;
    std::exception_ptr unreadable;

    std::uint64_t add(OperationHistoryEntry entry, std::int64_t maximumEntries, std::size_t maximumSize, bool wake);
    void loadIfChanged(const HistoryFile& history);
    void saveAdded(const HistoryFile& history, std::int64_t maximumEntries);
    void forget(std::uint64_t number);
    void cleared();
    void run();
    // Saves what is left with the limits of the newest added entry; the
    // failure is kept for the thread.
    bool saveWithNewestLimits();
};

namespace {

std::shared_ptr<OperationHistoryStore::Shared> sharedFor(const fs::path& file) {
    return filestore::sharedPerFile<OperationHistoryStore::Shared>(
        file, [&file] { return std::make_shared<OperationHistoryStore::Shared>(file); });
}

}  // namespace

OperationHistoryStore::Shared::~Shared() {
    {
        std::lock_guard guard(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
    // What was added last goes to the file before the history closes.
    if (!added.empty()) saveWithNewestLimits();
}

std::uint64_t OperationHistoryStore::Shared::add(OperationHistoryEntry entry, std::int64_t maximumEntries,
                                                 std::size_t maximumSize, bool wake) {
    auto item = std::make_shared<Added>();
    item->entry = std::move(entry);
    item->maximumEntries = maximumEntries;
    item->maximumSize = maximumSize;
    item->at = SteadyClock::now();
    std::lock_guard guard(mutex);
    item->number = ++lastNumber;
    added.push_back(item);
    if (wake) {
        if (!thread.joinable()) thread = std::thread([this] { run(); });
        changed.notify_all();
    }
    return item->number;
}

void OperationHistoryStore::Shared::loadIfChanged(const HistoryFile& history) {
    const auto now = versionOf(history.file());
    if (known && now && *now == version) return;
    if (unreadable && now && now->exists && unreadableVersion == *now) std::rethrow_exception(unreadable);
    known = false;
    texts.clear();
    unreadable = nullptr;
    unreadableVersion.reset();
    try {
        for (const auto& entry : history.read()) texts.push_back(HistoryFile::elementText(entry));
    } catch (...) {
        texts.clear();
        if (now && now->exists) {
            unreadable = std::current_exception();
            unreadableVersion = *now;
        }
        throw;
    }
    known = now.has_value();
    if (now) version = *now;
}

void OperationHistoryStore::Shared::saveAdded(const HistoryFile& history, std::int64_t maximumEntries) {
    std::vector<std::shared_ptr<Added>> batch;  // newest first
    {
        std::lock_guard guard(mutex);
        batch.assign(added.rbegin(), added.rend());
    }
    if (batch.empty()) return;
    loadIfChanged(history);
    // An entry that cannot be encoded (text that is not UTF-8) never can be:
    // it is left out, and the save fails for it once the others are saved.
    std::exception_ptr unencodable;
    std::erase_if(batch, [&](const std::shared_ptr<Added>& item) {
        if (!item->text.empty()) return false;
        try {
            item->text = HistoryFile::elementText(item->entry);
            return false;
        } catch (const json::EncodingError& error) {
            unencodable = std::make_exception_ptr(OperationHistoryError::writeFailed(error.what()));
            std::lock_guard guard(mutex);
            dropped.insert(item->number);
            std::erase(added, item);
            return true;
        }
    });
    if (batch.empty()) std::rethrow_exception(unencodable);
    const std::size_t count =
        std::min(batch.size() + texts.size(), static_cast<std::size_t>(std::max<std::int64_t>(maximumEntries, 1)));
    const std::size_t written = history.saveTexts(count, [&](std::size_t index) -> const std::string& {
        return index < batch.size() ? batch[index]->text : texts[index - batch.size()];
    });

    // The file now holds the batch before what it held, as far as written.
    const auto now = versionOf(history.file());
    std::deque<std::string> kept;
    for (std::size_t index = 0; index < written; ++index) {
        kept.push_back(index < batch.size() ? std::move(batch[index]->text) : std::move(texts[index - batch.size()]));
    }
    texts = std::move(kept);
    known = now.has_value();
    if (now) version = *now;

    {
        std::lock_guard guard(mutex);
        const std::uint64_t newest = batch.front()->number;
        std::erase_if(added, [newest](const auto& item) { return item->number <= newest; });
        savedThrough = std::max(savedThrough, newest);
    }
    if (unencodable) std::rethrow_exception(unencodable);
}

void OperationHistoryStore::Shared::forget(std::uint64_t number) {
    std::lock_guard guard(mutex);
    std::erase_if(added, [number](const auto& item) { return item->number == number; });
}

void OperationHistoryStore::Shared::cleared() {
    {
        std::lock_guard guard(mutex);
        added.clear();
        savedThrough = lastNumber;
    }
    known = false;
    texts.clear();
    unreadable = nullptr;
    unreadableVersion.reset();
}

bool OperationHistoryStore::Shared::saveWithNewestLimits() {
    std::shared_ptr<Added> newest;
    {
        std::lock_guard guard(mutex);
        if (added.empty()) return true;
        newest = added.back();
    }
    const HistoryFile history(file, newest->maximumSize, filestore::Overflow::dropsLast);
    try {
        auto lock = history.lock();
        saveAdded(history, newest->maximumEntries);
        return true;
    } catch (...) {
        std::lock_guard guard(mutex);
        failedThrough = std::max(failedThrough, newest->number);
        return false;
    }
}

void OperationHistoryStore::Shared::run() {
    std::unique_lock lock(mutex);
    const auto waiting = [this] { return !added.empty() && added.back()->number > failedThrough; };
    for (;;) {
        changed.wait(lock, [&] { return stopping || waiting(); });
        if (stopping) return;
        // The oldest entry not tried yet sets the time: every entry is saved
        // within the delay of its adding, unless a save is under way then.
        const auto first = std::find_if(added.begin(), added.end(),
                                        [this](const auto& item) { return item->number > failedThrough; });
        const auto due = (*first)->at + OperationHistoryStore::saveDelay;
        if (changed.wait_until(lock, due, [this] { return stopping; })) return;
        lock.unlock();
        saveWithNewestLimits();
        lock.lock();
    }
}

// --- OperationHistoryStore ---------------------------------------------------

OperationHistoryStore::OperationHistoryStore(std::filesystem::path filePath, std::int64_t maximumEntries,
                                             std::size_t maximumSize)
    : file_(std::move(filePath), maximumSize, filestore::Overflow::dropsLast),
      maximumEntries_(std::max<std::int64_t>(maximumEntries, 1)),
      shared_(sharedFor(file_.file())) {}

OperationHistoryStore OperationHistoryStore::applicationSupport() {
    return OperationHistoryStore(filestore::applicationDataFile("history.json"), applicationMaximumEntries);
}

std::vector<OperationHistoryEntry> OperationHistoryStore::entries() const {
    auto lock = file_.lock();
    try {
        shared_->saveAdded(file_, maximumEntries_);
    } catch (...) {
        // The file's own entries are listed all the same; the read below
        // tells whether the file itself is at fault.
    }
    return file_.read();
}

void OperationHistoryStore::record(const OperationHistoryEntry& entry) const {
    const auto number = shared_->add(entry, maximumEntries_, maximumSize(), false);
    auto lock = file_.lock();
    try {
        shared_->saveAdded(file_, maximumEntries_);
    } catch (...) {
        if (unsaved({number}) == 0) return;  // saved by another save before this one failed
        shared_->forget(number);
        throw;
    }
}

std::uint64_t OperationHistoryStore::add(OperationHistoryEntry entry) const {
    return shared_->add(std::move(entry), maximumEntries_, maximumSize(), true);
}

void OperationHistoryStore::prepare() const {
    auto lock = file_.lock();
    shared_->loadIfChanged(file_);
}

void OperationHistoryStore::flush() const {
    auto lock = file_.lock();
    shared_->saveAdded(file_, maximumEntries_);
}

std::uint64_t OperationHistoryStore::savedThrough() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->savedThrough;
}

std::size_t OperationHistoryStore::unsaved(const std::vector<std::uint64_t>& numbers) const {
    std::lock_guard guard(shared_->mutex);
    return static_cast<std::size_t>(std::count_if(numbers.begin(), numbers.end(), [this](std::uint64_t number) {
        return number > shared_->savedThrough || shared_->dropped.contains(number);
    }));
}

void OperationHistoryStore::removeAll() const {
    auto lock = file_.lock();
    file_.remove();
    shared_->cleared();
}

}  // namespace tamrel
