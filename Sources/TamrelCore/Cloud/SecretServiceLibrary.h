#pragma once

// libsecret, opened the first time the keychain is used instead of being
// linked into the program. With GIO, GObject and the libraries they bring
// (mount tables, SELinux, block-device ids, libffi), libsecret is some eight
// shared objects whose loading and start-up code every start of the program
// would otherwise run before its first window could show.

#include "Cloud/LibraryOpening.h"

#include <libsecret/secret.h>

#include <string>

namespace tamrel::secret {

// The entry points the keychain uses: libsecret's own, and the GLib, GObject
// and GIO ones it needs to hand values over and read errors (looked up in
// libsecret's dependencies). Either every entry point is set, or none is and
// `failure` says why.
struct Library : LibraryState {
    decltype(&::secret_collection_for_alias_sync) collection_for_alias_sync = nullptr;
    decltype(&::secret_collection_get_locked) collection_get_locked = nullptr;
    decltype(&::secret_error_get_quark) error_get_quark = nullptr;
    decltype(&::secret_item_create_sync) item_create_sync = nullptr;
    decltype(&::secret_item_delete_sync) item_delete_sync = nullptr;
    decltype(&::secret_item_get_locked) item_get_locked = nullptr;
    decltype(&::secret_item_get_secret) item_get_secret = nullptr;
    decltype(&::secret_item_set_secret_sync) item_set_secret_sync = nullptr;
    decltype(&::secret_service_get_sync) service_get_sync = nullptr;
    decltype(&::secret_service_search_sync) service_search_sync = nullptr;
    decltype(&::secret_value_get) value_get = nullptr;
    decltype(&::secret_value_new) value_new = nullptr;
    decltype(&::secret_value_unref) value_unref = nullptr;

    decltype(&::g_dbus_error_quark) dbus_error_quark = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::g_hash_table_insert) hash_table_insert = nullptr;
    decltype(&::g_hash_table_new) hash_table_new = nullptr;
    decltype(&::g_hash_table_unref) hash_table_unref = nullptr;
    decltype(&::g_io_error_quark) io_error_quark = nullptr;
    decltype(&::g_list_free_full) list_free_full = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::g_str_equal) str_equal = nullptr;
    decltype(&::g_str_hash) str_hash = nullptr;
};

// The shared object opened by `library()`.
inline constexpr const char* libraryName = libsecretName.sharedObject;

// Opens the shared object `name` and finds every entry point in it or in the
// libraries it depends on. Each call opens the object again (the system
// counts the openings; it is never closed).
Library load(const char* name);

// libsecret, loaded from `libraryName` by the first call in the process and
// kept for its lifetime (unless a test replaced it); safe to call from several
// threads at once.
const Library& library();

// `library()` for an operation that cannot go on without it: throws
// LibraryUnavailableError with the sentence of the missing library
// (`libsecretName`, or that of a library it needs) when it could not be loaded.
const Library& required();

// Puts `replacement` in the place of the loaded library (none: the loaded
// one again); returns what was there. For `Replaced`.
const Library* replaceLibrary(const Library* replacement);

// For tests: the library as `library()` returns it while this lives, such as
// `Replaced missing(load("libtamrel-no-such-library.so.0"))`.
using Replaced = ReplacedLibrary<Library, replaceLibrary>;

}  // namespace tamrel::secret
