#include "Cloud/LibraryOpening.h"

#include <dlfcn.h>

namespace tamrel {

const char* unavailableSentence(const LibraryName& library, std::string_view loaderReason) {
    // The loader's reasons start with the object it could not use, as named
    // or as found on disk: "libcrypto.so.3: cannot open shared object file:
    // ...", "/usr/lib/libcrypto.so.3: file too short".
    std::string_view object = loaderReason.substr(0, loaderReason.find(": "));
    if (const auto slash = object.rfind('/'); slash != std::string_view::npos) object.remove_prefix(slash + 1);
    for (const LibraryName* other : {&libcurlName, &libcryptoName, &libsecretName}) {
        if (object == other->sharedObject) return other->sentence;
    }
    return library.sentence;
}

LibraryOpening::LibraryOpening(const char* sharedObject, const LibraryName& library)
    : label_(library.label), sentence_(library.sentence) {
    handle_ = dlopen(sharedObject, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        failure_ = label_ + " could not be loaded" + (reason ? std::string(": ") + reason : std::string("."));
        if (reason) sentence_ = unavailableSentence(library, reason);
    }
}

void* LibraryOpening::lookUp(const char* symbol) {
    if (!handle_) return nullptr;
    void* entry = dlsym(handle_, symbol);
    if (!entry && failure_.empty()) failure_ = label_ + " has no function " + symbol + ".";
    return entry;
}

void LibraryOpening::fail(std::string failure) {
    if (failure_.empty()) failure_ = std::move(failure);
}

}  // namespace tamrel
