#define ZELVO_OPENSSL_TABLE_ONLY
#include "lib/openssl/OpenSsl.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "lib/dl/SharedLibrary.h"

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
  zdl::SharedLibrary library;
  std::string error;
#define ZELVO_OPENSSL_LOAD(name) &&library.Find(#name, t.functions.name, &error)
  t.ok = library.Open({kLibrary}, &error) ZELVO_OPENSSL_FUNCTIONS(ZELVO_OPENSSL_LOAD);
#undef ZELVO_OPENSSL_LOAD
  if (!t.ok) {
    std::fprintf(stderr, "zelvo: libcrypto: %s\n", error.c_str());
    return t;
  }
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
