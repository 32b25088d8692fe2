#define ZELVO_ZIP_TABLE_ONLY
#include "lib/zip/Zip.h"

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

// A library the program cannot do without: its absence ends the program.
bool Fill(Functions& f, std::string* error) {
  zdl::SharedLibrary library;
#define ZELVO_ZIP_LOAD(name) &&library.Find(#name, f.name, error)
  if (!(library.Open({kLibrary}, error) ZELVO_ZIP_FUNCTIONS(ZELVO_ZIP_LOAD))) Fail(*error);
#undef ZELVO_ZIP_LOAD
  return true;
}

using Lazy = zdl::LazyTable<Functions, &Fill>;

}  // namespace

const Functions& Api() { return Lazy::Get().functions; }

bool Loaded() { return Lazy::Loaded(); }

}  // namespace zzip
