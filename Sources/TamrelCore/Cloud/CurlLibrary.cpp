#include "Cloud/CurlLibrary.h"

#include <dlfcn.h>

namespace tamrel::curl {

namespace {

template <typename Function>
bool resolve(void* handle, const char* symbol, Function& entry, std::string& failure) {
    entry = reinterpret_cast<Function>(dlsym(handle, symbol));
    if (entry) return true;
    if (failure.empty()) failure = std::string("libcurl has no function ") + symbol + ".";
    return false;
}

}  // namespace

Library load(const char* name) {
    Library library;
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        library.failure = std::string("libcurl could not be loaded") + (reason ? std::string(": ") + reason : ".");
        return library;
    }
    std::string failure;
    resolve(handle, "curl_easy_cleanup", library.easy_cleanup, failure);
    resolve(handle, "curl_easy_getinfo", library.easy_getinfo, failure);
    resolve(handle, "curl_easy_init", library.easy_init, failure);
    resolve(handle, "curl_easy_reset", library.easy_reset, failure);
    resolve(handle, "curl_easy_setopt", library.easy_setopt, failure);
    resolve(handle, "curl_easy_strerror", library.easy_strerror, failure);
    resolve(handle, "curl_free", library.free, failure);
    resolve(handle, "curl_global_init", library.global_init, failure);
    resolve(handle, "curl_multi_add_handle", library.multi_add_handle, failure);
    resolve(handle, "curl_multi_cleanup", library.multi_cleanup, failure);
    resolve(handle, "curl_multi_info_read", library.multi_info_read, failure);
    resolve(handle, "curl_multi_init", library.multi_init, failure);
    resolve(handle, "curl_multi_perform", library.multi_perform, failure);
    resolve(handle, "curl_multi_poll", library.multi_poll, failure);
    resolve(handle, "curl_multi_remove_handle", library.multi_remove_handle, failure);
    resolve(handle, "curl_multi_strerror", library.multi_strerror, failure);
    resolve(handle, "curl_multi_wakeup", library.multi_wakeup, failure);
    resolve(handle, "curl_share_cleanup", library.share_cleanup, failure);
    resolve(handle, "curl_share_init", library.share_init, failure);
    resolve(handle, "curl_share_setopt", library.share_setopt, failure);
    resolve(handle, "curl_slist_append", library.slist_append, failure);
    resolve(handle, "curl_slist_free_all", library.slist_free_all, failure);
    resolve(handle, "curl_url", library.url, failure);
    resolve(handle, "curl_url_cleanup", library.url_cleanup, failure);
    resolve(handle, "curl_url_get", library.url_get, failure);
    resolve(handle, "curl_url_set", library.url_set, failure);
    if (failure.empty() && library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        failure = "libcurl could not be initialised.";
    }
    if (!failure.empty()) {
        // All or nothing: a caller checks isLoaded, never single entries.
        library = Library{};
        library.failure = std::move(failure);
    }
    return library;
}

const Library& library() {
    // The first caller loads it; any others wait for that load.
    static const Library loaded = load(libraryName);
    return loaded;
}

}  // namespace tamrel::curl
