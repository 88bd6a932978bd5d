// Shared libraries opened on first use (dlopen): an entry found by its name into a typed pointer.
#pragma once
#include <dlfcn.h>

namespace zol::platform {

// True when the library has the entry; *out is null otherwise.
template <typename Fn>
bool library_find(void* library, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(dlsym(library, name));
    return *out != nullptr;
}

}  // namespace zol::platform
