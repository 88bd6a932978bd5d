// Shared libraries opened on first use: the one place the program calls dlopen and dlsym.
#include "platform/library.h"

#include <dlfcn.h>

namespace zol::platform {

SharedLibrary::SharedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::entry(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace zol::platform
