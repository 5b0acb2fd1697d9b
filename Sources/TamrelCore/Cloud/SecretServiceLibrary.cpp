#include "Cloud/SecretServiceLibrary.h"

#include <dlfcn.h>

namespace tamrel::secret {

namespace {

template <typename Function>
void resolve(void* handle, const char* symbol, Function& entry, std::string& failure) {
    entry = reinterpret_cast<Function>(dlsym(handle, symbol));
    if (!entry && failure.empty()) failure = std::string("libsecret has no function ") + symbol + ".";
}

}  // namespace

Library load(const char* name) {
    Library library;
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        library.failure = std::string("libsecret could not be loaded") + (reason ? std::string(": ") + reason : ".");
        return library;
    }
    std::string failure;
    resolve(handle, "secret_collection_for_alias_sync", library.collection_for_alias_sync, failure);
    resolve(handle, "secret_collection_get_locked", library.collection_get_locked, failure);
    resolve(handle, "secret_error_get_quark", library.error_get_quark, failure);
    resolve(handle, "secret_item_create_sync", library.item_create_sync, failure);
    resolve(handle, "secret_item_delete_sync", library.item_delete_sync, failure);
    resolve(handle, "secret_item_get_locked", library.item_get_locked, failure);
    resolve(handle, "secret_item_get_secret", library.item_get_secret, failure);
    resolve(handle, "secret_item_set_secret_sync", library.item_set_secret_sync, failure);
    resolve(handle, "secret_service_get_sync", library.service_get_sync, failure);
    resolve(handle, "secret_service_search_sync", library.service_search_sync, failure);
    resolve(handle, "secret_value_get", library.value_get, failure);
    resolve(handle, "secret_value_new", library.value_new, failure);
    resolve(handle, "secret_value_unref", library.value_unref, failure);
    // dlsym on the handle also searches the libraries libsecret depends on.
    resolve(handle, "g_dbus_error_quark", library.dbus_error_quark, failure);
    resolve(handle, "g_error_free", library.error_free, failure);
    resolve(handle, "g_hash_table_insert", library.hash_table_insert, failure);
    resolve(handle, "g_hash_table_new", library.hash_table_new, failure);
    resolve(handle, "g_hash_table_unref", library.hash_table_unref, failure);
    resolve(handle, "g_io_error_quark", library.io_error_quark, failure);
    resolve(handle, "g_list_free_full", library.list_free_full, failure);
    resolve(handle, "g_object_unref", library.object_unref, failure);
    resolve(handle, "g_str_equal", library.str_equal, failure);
    resolve(handle, "g_str_hash", library.str_hash, failure);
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

}  // namespace tamrel::secret
