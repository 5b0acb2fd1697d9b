#pragma once

// Opening a shared library on first use and finding its entry points, all or
// nothing: the libraries the program opens this way (libcurl, libsecret) are
// used only when every entry point it needs is there.

#include "Values/Errors.h"

#include <string>
#include <string_view>
#include <utility>

namespace tamrel {

// An operation needed a library the program opens on first use, and it
// could not be used. what() says which library, in the user's words; the
// loader's own reason stays in `reason()`.
class LibraryUnavailableError : public TamrelError {
public:
    LibraryUnavailableError(std::string sentence, std::string reason)
        : TamrelError(std::move(sentence)), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

class LibraryOpening {
public:
    // Opens the shared object `name`; `label` names the library in failures
    // ("libcurl could not be loaded: ...").
    LibraryOpening(const char* name, std::string_view label);
    LibraryOpening(const LibraryOpening&) = delete;
    LibraryOpening& operator=(const LibraryOpening&) = delete;

    // Sets `entry` to the function `symbol` of the library (or of the
    // libraries it depends on); the first one missing is the failure.
    template <typename Function>
    void find(const char* symbol, Function& entry) {
        entry = reinterpret_cast<Function>(lookUp(symbol));
    }

    // Why the library cannot be used; empty while everything was found.
    const std::string& failure() const { return failure_; }
    // Records a failure found by the caller (an initialisation that failed).
    void fail(std::string failure);

private:
    void* lookUp(const char* symbol);

    void* handle_ = nullptr;
    std::string label_;
    std::string failure_;
};

// `library` when every entry point of `opening` was found, else an empty
// one whose `failure` says why: all or nothing, so a caller checks
// isLoaded, never single entries.
template <typename Library>
Library completed(const LibraryOpening& opening, Library library) {
    if (opening.failure().empty()) return library;
    Library none;
    none.failure = opening.failure();
    return none;
}

// `loaded` when it could be opened, else the library's own sentence as a
// LibraryUnavailableError carrying the loader's reason.
template <typename Library>
const Library& requireLoaded(const Library& loaded, const char* sentence) {
    if (!loaded.isLoaded()) throw LibraryUnavailableError(sentence, loaded.failure);
    return loaded;
}

// For tests: while it lives, `Namespace::library()` returns the given
// library in place of the loaded one. Made and dropped while no other thread
// uses the library.
template <typename Library, const Library* (*Replace)(const Library*)>
class ReplacedLibrary {
public:
    explicit ReplacedLibrary(Library replacement) : library_(std::move(replacement)) { previous_ = Replace(&library_); }
    ~ReplacedLibrary() { Replace(previous_); }
    ReplacedLibrary(const ReplacedLibrary&) = delete;
    ReplacedLibrary& operator=(const ReplacedLibrary&) = delete;

private:
    Library library_;
    const Library* previous_ = nullptr;
};

}  // namespace tamrel
