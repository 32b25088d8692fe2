#define ZELVO_SPVC_TABLE_ONLY
#include "lib/spirvcross/SpirvCross.h"

#include <dlfcn.h>

#include <atomic>

#define ZELVO_SPVC_TEXT(x) #x
#define ZELVO_SPVC_NUMBER(x) ZELVO_SPVC_TEXT(x)

namespace zspvc {
namespace {

// The C API's soname carries its major version.
constexpr char kLibrary[] =
    "libspirv-cross-c-shared.so." ZELVO_SPVC_NUMBER(SPVC_C_API_VERSION_MAJOR);

struct Table {
  bool ok = false;
  std::string error;
  Functions functions;
};

std::atomic<bool> g_loaded{false};

Table LoadTable() {
  Table t;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    t.error = std::string("cannot load ") + kLibrary + (reason ? std::string(": ") + reason : "");
    return t;
  }
#define ZELVO_SPVC_LOAD(name)                                                            \
  t.functions.name = reinterpret_cast<decltype(t.functions.name)>(dlsym(handle, #name)); \
  if (!t.functions.name) {                                                               \
    t.error = std::string(kLibrary) + " has no function " #name;                         \
    return t;                                                                            \
  }
  ZELVO_SPVC_FUNCTIONS(ZELVO_SPVC_LOAD)
#undef ZELVO_SPVC_LOAD
  t.ok = true;
  g_loaded.store(true);
  return t;
}

const Table& TheTable() {
  static const Table table = LoadTable();
  return table;
}

}  // namespace

bool Load(std::string* error) {
  const Table& t = TheTable();
  if (!t.ok && error) *error = t.error;
  return t.ok;
}

const Functions& Api() { return TheTable().functions; }

bool Loaded() { return g_loaded.load(); }

}  // namespace zspvc
