/*
 * Opens libraries in the given order and searches them in that order for symbols.
 */
#include "lib/dl/SharedLibrary.h"

#include <dlfcn.h>

namespace zdl {

bool SharedLibrary::Open(std::initializer_list<const char*> sonames, std::string* error) {
  for (const char* soname : sonames) {
    // RTLD_NOW makes unresolved functions fail here, not at a later call; RTLD_LOCAL keeps the
    // symbols out of global lookup.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      *error = std::string("cannot load ") + soname + (reason ? std::string(": ") + reason : "");
      return false;
    }
    handles_.push_back(handle);
  }
  return true;
}

void* SharedLibrary::Address(const char* name) const {
  for (void* handle : handles_) {
    if (void* address = dlsym(handle, name)) return address;
  }
  return nullptr;
}

}  // namespace zdl
