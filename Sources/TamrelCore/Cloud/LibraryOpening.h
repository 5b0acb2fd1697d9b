#pragma once

// Opening a shared library on first use and finding its entry points, all or
// nothing: the libraries the program opens this way (libcurl, libcrypto,
// libsecret) are used only when every entry point it needs is there.

#include "Values/Errors.h"

#include <atomic>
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

// One library the program opens on first use.
struct LibraryName {
    // The shared object opened, by the name its ABI keeps.
    const char* sharedObject;
    // The library in the loader's reasons ("libcurl could not be loaded: ...").
    const char* label;
    // What an operation that cannot go on without it fails with.
    const char* sentence;
};

inline constexpr LibraryName libcurlName{"libcurl.so.4", "libcurl", "The HTTP library libcurl could not be loaded."};
inline constexpr LibraryName libcryptoName{"libcrypto.so.3", "libcrypto",
                                           "The cryptography library libcrypto could not be loaded."};
inline constexpr LibraryName libsecretName{"libsecret-1.so.0", "libsecret",
                                           "The Secret Service library libsecret could not be loaded."};

// The sentence of `library` when the loader refused to open it with
// `loaderReason`. The loader names the object it could not use first; when
// that is another library of the program, the sentence is that library's:
// libcurl needs libcrypto, and without libcrypto the missing library is
// libcrypto, not libcurl.
const char* unavailableSentence(const LibraryName& library, std::string_view loaderReason);

// What every library opened on first use keeps beside its entry points.
struct LibraryState {
    // Why the library cannot be used; empty once it is loaded.
    std::string failure;
    // The sentence a use of it fails with while it cannot be used.
    const char* sentence = nullptr;

    bool isLoaded() const { return failure.empty(); }
};

class LibraryOpening {
public:
    // Opens the shared object `sharedObject` as `library`, which names it in
    // failures.
    LibraryOpening(const char* sharedObject, const LibraryName& library);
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
    const char* sentence() const { return sentence_; }
    // Records a failure found by the caller (an initialisation that failed).
    void fail(std::string failure);

    // `library` when every entry point was found, else an empty one that
    // says why: all or nothing, so a caller checks isLoaded, never single
    // entries.
    template <typename Library>
    Library completed(Library library) const {
        if (failure_.empty()) return library;
        Library none;
        none.failure = failure_;
        none.sentence = sentence_;
        return none;
    }

private:
    void* lookUp(const char* symbol);

    void* handle_ = nullptr;
    std::string label_;
    std::string failure_;
    const char* sentence_;
};

// The one copy of a library in the process: `Load` opens `Name`'s shared
// object when first asked, from whichever thread asks first; the library
// then stays for the life of the process. A test may put another in its
// place (`replace`).
template <typename Library, const LibraryName& Name, Library (*Load)(const char*)>
class OpenedOnFirstUse {
public:
    static const Library& library() {
        if (const Library* replacement = replaced.load(std::memory_order_acquire)) return *replacement;
        // The first caller loads it; any others wait for that load.
        static const Library loaded = Load(Name.sharedObject);
        return loaded;
    }

    // `library()` for an operation that cannot go on without it: throws
    // LibraryUnavailableError with the library's sentence, carrying the
    // loader's reason.
    static const Library& required() {
        const Library& loaded = library();
        if (!loaded.isLoaded()) {
            throw LibraryUnavailableError(loaded.sentence ? loaded.sentence : Name.sentence, loaded.failure);
        }
        return loaded;
    }

    // Puts `replacement` in the place of the loaded library (none: the loaded
    // one again); returns what was there.
    static const Library* replace(const Library* replacement) {
        return replaced.exchange(replacement, std::memory_order_acq_rel);
    }

private:
    static inline std::atomic<const Library*> replaced{nullptr};
};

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
