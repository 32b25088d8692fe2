#define ZELVO_OPENSSL_TABLE_ONLY
#include "lib/openssl/OpenSsl.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#define ZELVO_OPENSSL_TEXT(x) #x
#define ZELVO_OPENSSL_NUMBER(x) ZELVO_OPENSSL_TEXT(x)

namespace zossl {
namespace {

// libcrypto's soname carries the ABI version of the headers built against.
constexpr char kLibrary[] = "libcrypto.so." ZELVO_OPENSSL_NUMBER(OPENSSL_SHLIB_VERSION);

struct Table {
  bool ok = false;
  Functions functions;
};

std::atomic<bool> g_loaded{false};

Table LoadTable() {
  Table t;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "zelvo: libcrypto: cannot load %s: %s\n", kLibrary, dlerror());
    return t;
  }
#define ZELVO_OPENSSL_LOAD(name)                                                         \
  t.functions.name = reinterpret_cast<decltype(t.functions.name)>(dlsym(handle, #name)); \
  if (!t.functions.name) {                                                               \
    std::fprintf(stderr, "zelvo: libcrypto: no function %s\n", #name);                   \
    return t;                                                                            \
  }
  ZELVO_OPENSSL_FUNCTIONS(ZELVO_OPENSSL_LOAD)
#undef ZELVO_OPENSSL_LOAD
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

}  // namespace zossl
