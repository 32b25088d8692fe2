/*
 * Opens libcurl and looks up each function for a table that Load, Api and Loaded share through one
 * lazy instance. The define keeps curl's plain names here.
 */
#define ZELVO_CURL_TABLE_ONLY
#include "lib/curl/Curl.h"

#include <cstdio>
#include <string>

#include "lib/dl/SharedLibrary.h"

namespace zcurl {
namespace {

// libcurl's soname, which has named its ABI since 7.16.
constexpr char kLibrary[] = "libcurl.so.4";

bool Fill(Functions& f, std::string* error) {
  zdl::SharedLibrary library;
// Each entry adds one && term, so the first missing function ends the chain.
#define ZELVO_CURL_LOAD(name) &&library.Find(#name, f.name, error)
  if (library.Open({kLibrary}, error) ZELVO_CURL_FUNCTIONS(ZELVO_CURL_LOAD)) return true;
#undef ZELVO_CURL_LOAD
  std::fprintf(stderr, "zelvo: libcurl: %s\n", error->c_str());
  return false;
}

using Lazy = zdl::LazyTable<Functions, &Fill>;

}  // namespace

bool Load() { return Lazy::Get().ok; }

const Functions& Api() { return Lazy::Get().functions; }

bool Loaded() { return Lazy::Loaded(); }

}  // namespace zcurl
