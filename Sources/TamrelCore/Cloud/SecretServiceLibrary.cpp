#include "Cloud/SecretServiceLibrary.h"

namespace tamrel::secret {

Library load(const char* name) {
    Library library;
    LibraryOpening opening(name, libsecretName);
    opening.find("secret_collection_for_alias_sync", library.collection_for_alias_sync);
    opening.find("secret_collection_get_locked", library.collection_get_locked);
    opening.find("secret_error_get_quark", library.error_get_quark);
    opening.find("secret_item_create_sync", library.item_create_sync);
    opening.find("secret_item_delete_sync", library.item_delete_sync);
    opening.find("secret_item_get_locked", library.item_get_locked);
    opening.find("secret_item_get_secret", library.item_get_secret);
    opening.find("secret_item_set_secret_sync", library.item_set_secret_sync);
    opening.find("secret_service_get_sync", library.service_get_sync);
    opening.find("secret_service_search_sync", library.service_search_sync);
    opening.find("secret_value_get", library.value_get);
    opening.find("secret_value_new", library.value_new);
    opening.find("secret_value_unref", library.value_unref);
    // The library's own dependencies are searched too.
    opening.find("g_dbus_error_quark", library.dbus_error_quark);
    opening.find("g_error_free", library.error_free);
    opening.find("g_hash_table_insert", library.hash_table_insert);
    opening.find("g_hash_table_new", library.hash_table_new);
    opening.find("g_hash_table_unref", library.hash_table_unref);
    opening.find("g_io_error_quark", library.io_error_quark);
    opening.find("g_list_free_full", library.list_free_full);
    opening.find("g_object_unref", library.object_unref);
    opening.find("g_str_equal", library.str_equal);
    opening.find("g_str_hash", library.str_hash);
    return opening.completed(std::move(library));
}

namespace {
using Opened = OpenedOnFirstUse<Library, libsecretName, load>;
}  // namespace

const Library& library() { return Opened::library(); }

const Library& required() { return Opened::required(); }

const Library* replaceLibrary(const Library* replacement) { return Opened::replace(replacement); }

}  // namespace tamrel::secret
