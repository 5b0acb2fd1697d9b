#pragma once

// libcurl, opened the first time the program parses an address or sends a
// request instead of being linked into it. With the TLS, HTTP/2, Kerberos,
// LDAP, SSH and RTMP libraries it depends on, libcurl is some thirty shared
// objects; linked, every start of the program would map and relocate all of
// them before its first window could show, though a start without a
// workspace never makes a request.

#include "Cloud/LibraryOpening.h"

#include <curl/curl.h>

#include <string>

namespace tamrel::curl {

// The entry points of libcurl the HTTP session and the address helpers use.
// Either every entry point is set, or none is and `failure` says why.
struct Library : LibraryState {
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_share_cleanup) share_cleanup = nullptr;
    decltype(&::curl_share_init) share_init = nullptr;
    decltype(&::curl_share_setopt) share_setopt = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
};

// The shared object opened by `library()`: libcurl's ABI has kept this name
// since 7.16.
inline constexpr const char* libraryName = libcurlName.sharedObject;

// Opens the shared object `name`, finds every entry point in it and, when
// all are there, runs curl_global_init. Each call opens the object again
// (the system counts the openings; it is never closed).
Library load(const char* name);

// libcurl, loaded from `libraryName` by the first call in the process and
// kept for its lifetime (unless a test replaced it); safe to call from several
// threads at once.
const Library& library();

// `library()` for an operation that cannot go on without it: throws
// LibraryUnavailableError with the sentence of the missing library
// (`libcurlName`, or that of a library it needs) when it could not be loaded.
const Library& required();

// Puts `replacement` in the place of the loaded library (none: the loaded
// one again); returns what was there. For `Replaced`.
const Library* replaceLibrary(const Library* replacement);

// For tests: the library as `library()` returns it while this lives, such as
// `Replaced missing(load("libtamrel-no-such-library.so.0"))`.
using Replaced = ReplacedLibrary<Library, replaceLibrary>;

}  // namespace tamrel::curl
