/*
 * Fills a table of libcurl function pointers from a shared object opened at run time, initialises
 * libcurl, and hands the table to callers through `library` and `required`. Initialisation belongs
 * to loading, so callers do not run it themselves.
 */
#include "Cloud/CurlLibrary.h"

namespace tamrel::curl {

// The strings carry the `curl_` prefix that the members drop: "curl_free" fills `library.free`.
// The compiler cannot check the pairs.
Library load(const char* name) {
    Library library;
    LibraryOpening opening(name, libcurlName);
    opening.find("curl_easy_cleanup", library.easy_cleanup);
    opening.find("curl_easy_getinfo", library.easy_getinfo);
    opening.find("curl_easy_init", library.easy_init);
    opening.find("curl_easy_reset", library.easy_reset);
    opening.find("curl_easy_setopt", library.easy_setopt);
    opening.find("curl_easy_strerror", library.easy_strerror);
    opening.find("curl_free", library.free);
    opening.find("curl_global_init", library.global_init);
    opening.find("curl_multi_add_handle", library.multi_add_handle);
    opening.find("curl_multi_cleanup", library.multi_cleanup);
    opening.find("curl_multi_info_read", library.multi_info_read);
    opening.find("curl_multi_init", library.multi_init);
    opening.find("curl_multi_perform", library.multi_perform);
    opening.find("curl_multi_poll", library.multi_poll);
    opening.find("curl_multi_remove_handle", library.multi_remove_handle);
    opening.find("curl_multi_setopt", library.multi_setopt);
    opening.find("curl_multi_strerror", library.multi_strerror);
    opening.find("curl_multi_wakeup", library.multi_wakeup);
    opening.find("curl_share_cleanup", library.share_cleanup);
    opening.find("curl_share_init", library.share_init);
    opening.find("curl_share_setopt", library.share_setopt);
    opening.find("curl_slist_append", library.slist_append);
    opening.find("curl_slist_free_all", library.slist_free_all);
    opening.find("curl_url", library.url);
    opening.find("curl_url_cleanup", library.url_cleanup);
    opening.find("curl_url_get", library.url_get);
    opening.find("curl_url_set", library.url_set);
    // The failure is tested first because `global_init` is null when its lookup failed, and the
    // call would then go through a null pointer. The order matters for libcurl too, which wants
    // its global initialisation done before its other functions are used.
    if (opening.failure().empty() && library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        // Recorded in the same way as a missing entry point, so callers meet one kind of failure.
        opening.fail("libcurl could not be initialised.");
    }
    return opening.completed(std::move(library));
}

namespace {
using Opened = OpenedOnFirstUse<Library, libcurlName, load>;
}  // namespace

const Library& library() { return Opened::library(); }

const Library& required() { return Opened::required(); }

const Library* replaceLibrary(const Library* replacement) { return Opened::replace(replacement); }

}  // namespace tamrel::curl
