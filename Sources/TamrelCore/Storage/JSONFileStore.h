#pragma once

// The file handling the three local stores share (accounts, operation
// history, saved queries). Not part of the core's public interface: each store
// wraps it and reports failures with its own error type.
//
// Every store keeps one JSON array in one file, rewritten whole on each
// change. The files live in a private folder of the user's data directory:
//   - the folder is created with mode 0700, and a folder that already exists
//     must be a real directory (not a symbolic link) owned by the user, so no
//     other local user can read the entries or plant their own; access that
//     others have to an existing folder is taken away;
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
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The error of a store's file: reading it or saving it failed. Each store
// names its own with its sentences: `Sentences` provides the user sentence
// of each case (`static constexpr const char* readFailed` and
// `writeFailed`) and whether the error keeps the description of what went
// wrong underneath (`static constexpr bool keepsDescription`). A kept
// description is for diagnosis only, never part of the sentence. Two errors
// are equal when they are the same case with equal descriptions.
template <typename Sentences>
class StoreFileError : public TamrelError {
public:
    enum class Case { readFailed, writeFailed };

    static StoreFileError readFailed(std::string description = {}) {
        return StoreFileError(Case::readFailed, std::move(description));
    }
    static StoreFileError writeFailed(std::string description = {}) {
        return StoreFileError(Case::writeFailed, std::move(description));
    }

    Case kind() const { return case_; }
    // What went wrong underneath; empty when the store keeps no description.
    const std::string& description() const { return description_; }

    friend bool operator==(const StoreFileError& a, const StoreFileError& b) {
        return a.case_ == b.case_ && a.description_ == b.description_;
    }

private:
    StoreFileError(Case c, std::string description)
        : TamrelError(c == Case::readFailed ? Sentences::readFailed : Sentences::writeFailed),
          case_(c),
          description_(Sentences::keepsDescription ? std::move(description) : std::string()) {}

    Case case_;
    std::string description_;
};

// A failed file step, with a description of the underlying system error. The
// stores turn it into their own error.
class FileStoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One store file on disk. Holds nothing but its path; every operation works
// on the file as it is now.
class JSONFileStore {
public:
    // Keeps the path (made absolute against the current directory); touches
    // no file.
    explicit JSONFileStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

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
    // Fails with FileStoreFailure when the file cannot be read or the folder
    // is not a real directory owned by the user.
    std::optional<std::string> read() const;

    // Replaces the file's content atomically, creating the folder (and any
    // missing parents) with mode 0700 first. Fails with FileStoreFailure; a
    // failure before the rename leaves the old file untouched, a failure of
    // the final permission step leaves the new content in place.
    void write(std::string_view contents) const;

    // The same, for content made in pieces: `produce` hands each piece, in
    // order, to the sink it is given, and they are written as they come, so
    // the whole content is never held at once. Whatever `produce` throws
    // leaves the old file untouched and goes on to the caller.
    using Sink = std::function<void(std::string_view)>;
    void write(const std::function<void(const Sink&)>& produce) const;

    // Deletes the file; a missing file is no failure. The folder stays.
    void remove() const;

    // The name the file is kept under when moved aside: "<name>.unreadable"
    // in the same folder, or "<name>.unreadable-2", "-3", ... when that is
    // taken.
    std::filesystem::path asideName() const;
    // Moves the file as it is to `asideName()`, replacing nothing; returns
    // where it went. Fails with FileStoreFailure.
    std::filesystem::path moveAside() const;

private:
    std::filesystem::path file_;
};

// Builds the pretty-printed text of a JSON array from the pretty-printed texts
// of its elements; the result is the same as printing the whole array at once.
// Encoding one record at a time never holds a JSON tree of the whole file,
// which for a full history is many times the file's size.
class PrettyArrayWriter {
public:
    void append(std::string_view element);
    std::string finish();

private:
    std::string text_ = "[";
    bool empty_ = true;
};

// A store file holding one JSON array of `Record`s (each with `toJSON()` and
// `static fromJSON(node)`), reporting failures as `Failures`, the store's
// `StoreFileError`.
template <typename Record, typename Failures>
class RecordFile {
public:
    explicit RecordFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_.file(); }
    JSONFileStore::Lock lock() const { return file_.lock(); }

    // The records in file order; empty when there is no file. One record that
    // does not decode makes the whole file unreadable: nothing is skipped.
    std::vector<Record> read() const {
        std::optional<std::string> text;
        try {
            text = file_.read();
            if (!text) return {};
            const auto document = json::Document::parseString(*text);
            auto array = document.root().array();
            std::vector<Record> records;
            records.reserve(array.size());
            for (const auto& node : array) records.push_back(Record::fromJSON(node));
            return records;
        } catch (const FileStoreFailure& failure) {
            throw Failures::readFailed(failure.what());
        } catch (const json::DecodingError& error) {
            throw Failures::readFailed(error.what());
        }
    }

    // Writes the records, in the given order, as the whole file: pretty-printed
    // with every object's members sorted by name.
    void save(const std::vector<Record>& records) const {
        try {
            if constexpr (requires(const Record& record, json::Writer& out) { record.writeJSON(out); }) {
                // Records that write their own text go straight into the
                // file, a piece at a time.
                file_.write([&records](const JSONFileStore::Sink& sink) {
                    constexpr std::size_t pieceSize = 1 << 20;
                    json::Writer writer(json::Style::pretty);
                    writer.beginArray();
                    for (const auto& record : records) {
                        record.writeJSON(writer);
                        if (writer.text().size() >= pieceSize) {
                            sink(writer.text());
                            writer.clearText();
                        }
                    }
                    writer.endArray();
                    sink(writer.text());
                });
            } else {
                PrettyArrayWriter writer;
                for (const auto& record : records) writer.append(json::serialize(record.toJSON(), json::Style::pretty));
                file_.write(writer.finish());
            }
        } catch (const FileStoreFailure& failure) {
            throw Failures::writeFailed(failure.what());
        } catch (const json::EncodingError& error) {
            throw Failures::writeFailed(error.what());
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
            throw Failures::writeFailed(failure.what());
        }
    }

    std::filesystem::path asideName() const { return file_.asideName(); }
    // Moves an unreadable file aside, unchanged. Fails with writeFailed.
    std::filesystem::path moveAside() const {
        try {
            return file_.moveAside();
        } catch (const FileStoreFailure& failure) {
            throw Failures::writeFailed(failure.what());
        }
    }

private:
    JSONFileStore file_;
};

}  // namespace tamrel::filestore
