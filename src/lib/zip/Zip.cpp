#define ZELVO_ZIP_TABLE_ONLY
#include "lib/zip/Zip.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zzip {
namespace {

// libzip's soname, which has named its ABI since 1.0.
constexpr char kLibrary[] = "libzip.so.4";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "zelvo: libzip: %s\n", what.c_str());
  std::abort();
}

Functions Load() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) Fail(std::string("cannot load ") + kLibrary + ": " + dlerror());
  Functions f;
#define ZELVO_ZIP_LOAD(name)                                         \
  f.name = reinterpret_cast<decltype(f.name)>(dlsym(handle, #name)); \
  if (!f.name) Fail("no function " #name);
  ZELVO_ZIP_FUNCTIONS(ZELVO_ZIP_LOAD)
#undef ZELVO_ZIP_LOAD
  return f;
}

std::atomic<bool> g_loaded{false};

}  // namespace

const Functions& Api() {
  static const Functions functions = [] {
    Functions f = Load();
    g_loaded.store(true);
    return f;
  }();
  return functions;
}

bool Loaded() { return g_loaded.load(); }

}  // namespace zzip
