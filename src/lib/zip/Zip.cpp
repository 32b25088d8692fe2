#define ZELVO_ZIP_TABLE_ONLY
#include "lib/zip/Zip.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/dl/SharedLibrary.h"

namespace zzip {
namespace {

// libzip's soname, which has named its ABI since 1.0.
constexpr char kLibrary[] = "libzip.so.4";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "zelvo: libzip: %s\n", what.c_str());
  std::abort();
}

Functions Load() {
  Functions f;
  zdl::SharedLibrary library;
  std::string error;
#define ZELVO_ZIP_LOAD(name) &&library.Find(#name, f.name, &error)
  if (!(library.Open({kLibrary}, &error) ZELVO_ZIP_FUNCTIONS(ZELVO_ZIP_LOAD))) Fail(error);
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
