#define ZELVO_SPVC_TABLE_ONLY
#include "lib/spirvcross/SpirvCross.h"

#include <atomic>
#include <string>

#include "lib/dl/SharedLibrary.h"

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
  zdl::SharedLibrary library;
#define ZELVO_SPVC_LOAD(name) &&library.Find(#name, t.functions.name, &t.error)
  t.ok = library.Open({kLibrary}, &t.error) ZELVO_SPVC_FUNCTIONS(ZELVO_SPVC_LOAD);
#undef ZELVO_SPVC_LOAD
  if (t.ok) g_loaded.store(true);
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
