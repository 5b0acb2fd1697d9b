#pragma once

// The file handling the three local stores share (accounts, operation
// history, saved queries). Not part of the core's public interface: each store
// wraps it and reports failures with its own error type.
//
// Every store keeps one JSON array in one file, rewritten whole on each
// change. The files live in a private folder of the user's data directory:
//   - the folder is created with mode 0700, and a folder that already exists
//     must be a directory owned by the user (reached directly or through a
//     symbolic link, as dotfile managers make it), so no other local user can
//     read the entries or plant their own; access that others have to an
//     existing folder is taken away;
//   - only a regular file is read as a store (a link to one is followed),
//     without ever waiting on it, and only up to the store's bound in bytes: a
//     named pipe, a device or an endless file is refused with a sentence that
//     says so, and left where it is;
//   - a write creates a temporary file in the same folder with mode 0600,
//     writes and flushes it to disk, renames it over the old file and then
//     sets the file's mode to 0600, so readers see the old or the new content
//     and never a part of it;
//   - a write holds a lock on its temporary file while it runs; a temporary
//     file of a write that was killed midway holds none, and the next read or
//     write of the same file removes it;
//   - the read-modify-write of one file is serialised across the process: all
//     store objects on the same file (by canonical path) share one lock.

#include "Values/Errors.h"
#include "Values/JSON.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tamrel::filestore {

// The folder the stores keep their files in: "Tamrel" inside
// $XDG_DATA_HOME, else inside $HOME/.local/share, else inside .local/share of
// the home directory in the password database. Relative values of the
// variables are ignored. Empty when no home directory can be found; a store on
// such a location reads as empty and fails every write. Never a shared
// temporary directory.
std::filesystem::path applicationDataDirectory();

// `fileName` inside `applicationDataDirectory()`; empty when that is empty.
std::filesystem::path applicationDataFile(std::string_view fileName);

// The most bytes a store file may hold unless its store sets a bound of its
// own: far beyond any list of accounts or saved queries a person keeps, far
// below what would strain the machine's memory.
inline constexpr std::size_t defaultMaximumFileSize = std::size_t(64) << 20;

// Why a store refused its file or its folder, or could not read, decode or
// write it, in a sentence for the user that names the file or the folder
// ("... is a named pipe, not a regular file.", "... cannot be opened:
// Permission denied.", "... is empty.", "... is not valid JSON: line 3,
// column 7: ...", "... cannot be written: Read-only file system."). It
// follows the store's own sentence, which says only that reading or saving
// failed.
struct Refusal {
    std::string sentence;
    // The data folder itself was refused: nothing in it can be read or saved
    // until it is put right.
    bool concernsFolder = false;
    // A folder stands in the file's place (not a link to one): deleting the
    // file, as clearing a store does, cannot remove it.
    bool fileIsFolder = false;

    explicit operator bool() const { return !sentence.empty(); }
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// What the errors of every store share: the refusal behind a failure, if the
// store refused its file or folder.
class StoreError : public TamrelError {
public:
    // Empty when the failure was no refusal (the content did not decode, the
    // system failed a step).
    const Refusal& refusal() const { return refusal_; }

protected:
    StoreError(const char* sentence, Refusal refusal) : TamrelError(sentence), refusal_(std::move(refusal)) {}

private:
    Refusal refusal_;
};

// The error of a store's file: reading it or saving it failed. Each store
// names its own with its sentences: `Sentences` provides the user sentence
// of each case (`static constexpr const char* readFailed` and
// `writeFailed`) and whether the error keeps the description of what went
// wrong underneath (`static constexpr bool keepsDescription`). A kept
// description is for diagnosis only, never part of the sentence; a refusal
// is kept by every store. Two errors are equal when they are the same case
// with equal descriptions and refusals.
template <typename Sentences>
class StoreFileError : public StoreError {
public:
    enum class Case { readFailed, writeFailed };

    static StoreFileError readFailed(std::string description = {}, Refusal refusal = {}) {
        return StoreFileError(Case::readFailed, std::move(description), std::move(refusal));
    }
    static StoreFileError writeFailed(std::string description = {}, Refusal refusal = {}) {
        return StoreFileError(Case::writeFailed, std::move(description), std::move(refusal));
    }

    Case kind() const { return case_; }
    // What went wrong underneath; empty when the store keeps no description.
    const std::string& description() const { return description_; }

    friend bool operator==(const StoreFileError& a, const StoreFileError& b) {
        return a.case_ == b.case_ && a.description_ == b.description_ && a.refusal() == b.refusal();
    }

private:
    StoreFileError(Case c, std::string description, Refusal refusal)
        : StoreError(c == Case::readFailed ? Sentences::readFailed : Sentences::writeFailed, std::move(refusal)),
          case_(c),
          description_(Sentences::keepsDescription ? std::move(description) : std::string()) {}

    Case case_;
    std::string description_;
};

// A failed file step, with a description of the underlying system error and,
// when the store refused the file or its folder, the refusal. The stores turn
// it into their own error.
class FileStoreFailure : public std::runtime_error {
public:
    explicit FileStoreFailure(const std::string& description, Refusal refusal = {})
        : std::runtime_error(description), refusal_(std::move(refusal)) {}
    const Refusal& refusal() const { return refusal_; }

private:
    Refusal refusal_;
};

// The name a file is kept under when moved aside: "<name>.unreadable" (or
// another `suffix`) in the same folder, or "<name>.unreadable-2", "-3", ...
// when that is taken.
std::filesystem::path asideName(const std::filesystem::path& file, std::string_view suffix = ".unreadable");
// Moves `file` as it is (a link itself, not what it leads to) to
// `asideName(file)`, replacing nothing; returns where it went. Fails with
// FileStoreFailure.
std::filesystem::path moveAside(const std::filesystem::path& file);

// What a file of this mode is, in the user's words: "a named pipe", "a
// device", "a folder", ...
std::string_view fileKindName(mode_t mode);

// Opens the data folder `folder` (`applicationDataDirectory()`) as the
// stores do before a write: created with mode 0700 when missing, refused
// unless it is a folder of this user's (a link to one is followed), made
// private when others may open it. Returns its descriptor, which the caller
// closes. Fails with FileStoreFailure, whose refusal names the folder and
// says why.
int openDataFolder(const std::filesystem::path& folder);

// Looks at `folder` as openDataFolder does, naming it `title` in sentences
// ("The settings folder"), but creates and changes nothing: nothing when it
// is missing or a folder of this user's (a link to one is followed),
// otherwise the refusal that says why it must not be used ("… is a link to
// /home/bo/dotfiles, which belongs to another user.").
std::optional<Refusal> folderRefusal(const std::filesystem::path& folder, std::string_view title);

// Why the text of store file `file` does not decode, in a sentence that
// names the file: where its JSON breaks (line and column, with the reader's
// reason), that it ends before its end, or what in it is not what the store
// writes.
std::string undecodableSentence(const std::filesystem::path& file, std::string_view text,
                                const json::DecodingError& error);

// Removes a UTF-8 byte-order mark from the start of `text`; returns how many
// bytes it took (3, or 0 when there was none).
std::size_t skipByteOrderMark(std::string& text);

// What store file `file` is when its text (read past `skipped` bytes at its
// start) holds a zero byte: nothing but zero bytes ("… is 16 zero bytes, not
// JSON text."), or one at a byte offset of the file ("… holds a zero byte at
// offset 812, which no JSON text holds."). Nothing when it holds none.
std::optional<std::string> zeroBytesSentence(const std::filesystem::path& file, std::string_view text,
                                             std::size_t skipped);

// The key of `file` among the process's files: its canonical path, as far
// as it exists.
std::string canonicalFileKey(const std::filesystem::path& file);

// The one `T` of the process for the file at `file` (by canonical path):
// made by `make` when none lives, kept for as long as someone holds it.
template <typename T, typename Make>
std::shared_ptr<T> sharedPerFile(const std::filesystem::path& file, Make make) {
    static std::mutex tableMutex;
    static std::map<std::string, std::weak_ptr<T>> table;
    std::lock_guard guard(tableMutex);
    std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = table[canonicalFileKey(file)];
    auto shared = slot.lock();
    if (!shared) {
        shared = make();
        slot = shared;
    }
    return shared;
}

// One store file on disk. Holds nothing but its path; every operation works
// on the file as it is now.
class JSONFileStore {
public:
    // Keeps the path (made absolute against the current directory) and the
    // most bytes the file may hold; touches no file.
    explicit JSONFileStore(std::filesystem::path file, std::size_t maximumSize = defaultMaximumFileSize);

    const std::filesystem::path& file() const { return file_; }
    std::size_t maximumSize() const { return maximumSize_; }

    // The process-wide lock of this file, held while the object lives. Every
    // store object whose file has the same canonical path waits on the same
    // lock, so one read-modify-write never interleaves with another.
    class Lock {
    public:
        explicit Lock(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

    private:
        std::shared_ptr<std::mutex> mutex_;  // declared first: outlives the lock
        std::unique_lock<std::mutex> lock_;
    };
    Lock lock() const;

    // The file's bytes, or nothing when the file (or its folder) does not
    // exist. Removes the temporary files of killed writes to this file.
    // Fails with FileStoreFailure when the file cannot be read; with a
    // refusal when it is no regular file, holds more than `maximumSize()`
    // bytes, cannot be reached or opened (with the system's reason), or the
    // folder is not a directory owned by the user. Never waits for a writer,
    // whatever the file is.
    std::optional<std::string> read() const;

    // Replaces the file's content atomically, creating the folder (and any
    // missing parents) with mode 0700 first. Fails with FileStoreFailure; a
    // failure before the rename leaves the old file untouched, a failure of
    // the final permission step leaves the new content in place. Content of
    // more than `maximumSize()` bytes, which could not be read back, is
    // refused.
    void write(std::string_view contents) const;

    // The same, for content made in pieces: `produce` hands each piece, in
    // order, to the sink it is given, and they are written as they come, so
    // the whole content is never held at once. Whatever `produce` throws
    // leaves the old file untouched and goes on to the caller.
    using Sink = std::function<void(std::string_view)>;
    void write(const std::function<void(const Sink&)>& produce) const;

    // Deletes the file; a missing file is no failure. The folder stays.
    // Fails with FileStoreFailure, with a refusal that says why: a folder in
    // the file's place (never deleted, nor what it holds), or the system's
    // reason ("Permission denied").
    void remove() const;

    // The name the file is kept under when moved aside: `asideName(file())`.
    std::filesystem::path asideName() const;
    // Moves the file as it is to `asideName()`, replacing nothing; returns
    // where it went. Fails with FileStoreFailure, also when the folder is
    // refused.
    std::filesystem::path moveAside() const;

private:
    std::filesystem::path file_;
    std::size_t maximumSize_;
};

// Builds the pretty-printed text of a JSON array from the pretty-printed texts
// of its elements; the result is the same as printing the whole array at once.
// Encoding one record at a time never holds a JSON tree of the whole file,
// which for a full history is many times the file's size.
class PrettyArrayWriter {
public:
    void append(std::string_view element);
    std::string finish();

    // The text an element adds to the array after the opening bracket, or
    // after the comma that follows the previous element: a line break, and
    // the element indented one level deeper.
    static std::string elementText(std::string_view element);

private:
    std::string text_ = "[";
    bool empty_ = true;
};

// Parses `text`, which must be one JSON array, and hands `element` each of
// its elements in order, after telling `reserve` how many there are. Fails
// with json::DecodingError.
void readArray(const std::string& text, const std::function<void(std::size_t count)>& reserve,
               const std::function<void(const json::Node&)>& element);

// What a save does with records beyond the file's bound in bytes.
enum class Overflow {
    // The save fails: every record counts.
    fails,
    // The records at the end of the list that do not fit are left out (the
    // oldest, in a list kept newest first); fails only when not even the
    // first one fits.
    dropsLast,
};

// A store file holding one JSON array of `Record`s (each with `toJSON()`, or
// `writeJSON(writer)` writing the same text, and `static fromJSON(node)`),
// reporting failures as `Failures`, the store's `StoreFileError`.
template <typename Record, typename Failures>
class RecordFile {
public:
    explicit RecordFile(std::filesystem::path file, std::size_t maximumSize = defaultMaximumFileSize,
                        Overflow overflow = Overflow::fails)
        : file_(std::move(file), maximumSize), overflow_(overflow) {}

    const std::filesystem::path& file() const { return file_.file(); }
    std::size_t maximumSize() const { return file_.maximumSize(); }
    JSONFileStore::Lock lock() const { return file_.lock(); }

    // The records in file order; empty when there is no file. One record that
    // does not decode makes the whole file unreadable: nothing is skipped.
    std::vector<Record> read() const {
        std::optional<std::string> text;
        try {
            text = file_.read();
            if (!text) return {};
            // What a power cut or a full disk can leave: said as such, not as
            // JSON that does not decode.
            if (text->empty()) throw Failures::readFailed("empty file", Refusal{file().string() + " is empty."});
            // A byte-order mark that an editor put in front of the text is
            // read past, as JSON readers may; zero bytes, which no JSON text
            // holds, are named with where they start.
            const std::size_t markLength = skipByteOrderMark(*text);
            if (text->empty()) {
                throw Failures::readFailed("empty file", Refusal{file().string() + " holds only a byte-order mark."});
            }
            if (auto zeros = zeroBytesSentence(file(), *text, markLength)) {
                throw Failures::readFailed("zero bytes", Refusal{std::move(*zeros)});
            }
            std::vector<Record> records;
            readArray(
                *text, [&records](std::size_t count) { records.reserve(count); },
                [&records](const json::Node& node) { records.push_back(Record::fromJSON(node)); });
            return records;
        } catch (const FileStoreFailure& failure) {
            throw Failures::readFailed(failure.what(), failure.refusal());
        } catch (const json::DecodingError& error) {
            throw Failures::readFailed(error.what(), Refusal{undecodableSentence(file(), *text, error)});
        }
    }

    // Writes the records, in the given order, as the whole file: pretty-printed
    // with every object's members sorted by name, one record at a time, so
    // the whole content is never held at once. Records beyond the file's
    // bound fail the save or are left out, as the file's `Overflow` says.
    void save(const std::vector<Record>& records) const {
        saveTexts(records.size(), [&records](std::size_t index) { return elementText(records[index]); });
    }

    // The same for `count` records already turned into their texts:
    // `textOf(index)` gives the `elementText` of each, in order. Returns how
    // many were written: fewer than `count` when the file's bound left out
    // the last.
    template <typename TextOf>
    std::size_t saveTexts(std::size_t count, TextOf textOf) const {
        std::size_t written = 0;
        try {
            file_.write([this, count, &textOf, &written](const JSONFileStore::Sink& sink) {
                constexpr std::size_t pieceSize = 1 << 20;
                constexpr std::string_view closing = "\n]";
                std::string pending = "[";
                std::size_t size = pending.size();
                for (std::size_t index = 0; index < count; ++index) {
                    const bool first = written == 0;
                    decltype(auto) element = textOf(index);
                    const std::size_t added = element.size() + (first ? 0 : 1);
                    if (!first && overflow_ == Overflow::dropsLast && size + added + closing.size() > maximumSize()) {
                        break;
                    }
                    if (!first) pending += ',';
                    pending += element;
                    size += added;
                    ++written;
                    if (pending.size() >= pieceSize) {
                        sink(pending);
                        pending.clear();
                    }
                }
                pending += written == 0 ? std::string_view("]") : closing;
                sink(pending);
            });
        } catch (const FileStoreFailure& failure) {
            throw Failures::writeFailed(failure.what(), failure.refusal());
        } catch (const json::EncodingError& error) {
            throw Failures::writeFailed(error.what());
        }
        return written;
    }

    // The record's text as an element of the file's array.
    static std::string elementText(const Record& record) {
        if constexpr (requires(json::Writer& out) { record.writeJSON(out); }) {
            // Records that write their own text skip the JSON tree, which for
            // a history entry costs many times more. Written as the one
            // element of an array, the text after the bracket is the element
            // at the array's depth.
            json::Writer writer(json::Style::pretty);
            writer.beginArray();
            record.writeJSON(writer);
            std::string text = writer.take();
            text.erase(0, 1);
            return text;
        } else {
            return PrettyArrayWriter::elementText(json::serialize(record.toJSON(), json::Style::pretty));
        }
    }

    // One read-change-save under the file's lock: replaces the first record
    // that `matches`, or appends `record`, then saves the list sorted by
    // `ordered` (stable: equal records keep their order).
    template <typename Matches, typename Ordered>
    void upsert(const Record& record, Matches matches, Ordered ordered) const {
        auto lock = file_.lock();
        auto records = read();
        auto existing = std::find_if(records.begin(), records.end(), matches);
        if (existing != records.end()) {
            *existing = record;
        } else {
            records.push_back(record);
        }
        std::stable_sort(records.begin(), records.end(), ordered);
        save(records);
    }

    // Takes out the first record that `matches`, saves the rest sorted by
    // `ordered` and returns it. Without a match nothing is written.
    template <typename Matches, typename Ordered>
    std::optional<Record> removeFirst(Matches matches, Ordered ordered) const {
        auto lock = file_.lock();
        auto records = read();
        auto existing = std::find_if(records.begin(), records.end(), matches);
        if (existing == records.end()) return std::nullopt;
        std::optional<Record> removed(std::move(*existing));
        records.erase(existing);
        std::stable_sort(records.begin(), records.end(), ordered);
        save(records);
        return removed;
    }

    void remove() const {
        try {
            file_.remove();
        } catch (const FileStoreFailure& failure) {
            throw Failures::writeFailed(failure.what(), failure.refusal());
        }
    }

    std::filesystem::path asideName() const { return file_.asideName(); }
    // Moves an unreadable file aside, unchanged. Fails with writeFailed.
    std::filesystem::path moveAside() const {
        try {
            return file_.moveAside();
        } catch (const FileStoreFailure& failure) {
            throw Failures::writeFailed(failure.what(), failure.refusal());
        }
    }

private:
    JSONFileStore file_;
    Overflow overflow_;
};

}  // namespace tamrel::filestore
