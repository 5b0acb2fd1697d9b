#pragma once

// Opening a shared library on first use and finding its entry points, all or
// nothing: the libraries the program opens this way (libcurl, libsecret) are
// used only when every entry point it needs is there.

#include <string>
#include <string_view>

namespace tamrel {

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

}  // namespace tamrel
