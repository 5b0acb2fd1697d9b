#include "Cloud/LibraryOpening.h"

#include <dlfcn.h>

namespace tamrel {

LibraryOpening::LibraryOpening(const char* name, std::string_view label) : label_(label) {
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        failure_ = label_ + " could not be loaded" + (reason ? std::string(": ") + reason : std::string("."));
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
