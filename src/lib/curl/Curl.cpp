#define ZELVO_CURL_TABLE_ONLY
#include "lib/curl/Curl.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace zcurl {
namespace {

// libcurl's soname, which has named its ABI since 7.16.
constexpr char kLibrary[] = "libcurl.so.4";

struct Table {
  bool ok = false;
  Functions functions;
};

std::atomic<bool> g_loaded{false};

Table LoadTable() {
  Table t;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "zelvo: libcurl: cannot load %s: %s\n", kLibrary, dlerror());
    return t;
  }
#define ZELVO_CURL_LOAD(name)                                                            \
  t.functions.name = reinterpret_cast<decltype(t.functions.name)>(dlsym(handle, #name)); \
  if (!t.functions.name) {                                                               \
    std::fprintf(stderr, "zelvo: libcurl: no function %s\n", #name);                     \
    return t;                                                                            \
  }
  ZELVO_CURL_FUNCTIONS(ZELVO_CURL_LOAD)
#undef ZELVO_CURL_LOAD
  t.ok = true;
  g_loaded.store(true);
  return t;
}

const Table& TheTable() {
  static const Table table = LoadTable();
  return table;
}

}  // namespace

bool Load() { return TheTable().ok; }

const Functions& Api() { return TheTable().functions; }

bool Loaded() { return g_loaded.load(); }

}  // namespace zcurl
