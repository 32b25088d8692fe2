#define ZELVO_CURL_TABLE_ONLY
#include "lib/curl/Curl.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "lib/dl/SharedLibrary.h"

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
  zdl::SharedLibrary library;
  std::string error;
#define ZELVO_CURL_LOAD(name) &&library.Find(#name, t.functions.name, &error)
  t.ok = library.Open({kLibrary}, &error) ZELVO_CURL_FUNCTIONS(ZELVO_CURL_LOAD);
#undef ZELVO_CURL_LOAD
  if (!t.ok) {
    std::fprintf(stderr, "zelvo: libcurl: %s\n", error.c_str());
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

}  // namespace zcurl
