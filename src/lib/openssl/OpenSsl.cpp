/*
 * Fills the table of libcrypto functions at run time, through a LazyTable that Load and Api share.
 * The define must precede the include, or the header's macros would replace the plain names needed
 * here.
 */
#define ZELVO_OPENSSL_TABLE_ONLY
#include "lib/openssl/OpenSsl.h"

#include <cstdio>
#include <string>

#include "lib/dl/SharedLibrary.h"

#define ZELVO_OPENSSL_TEXT(x) #x
// The extra step expands x before it is quoted: a version macro of 3 gives "3", not its name.
#define ZELVO_OPENSSL_NUMBER(x) ZELVO_OPENSSL_TEXT(x)

namespace zossl {
namespace {

// libcrypto's soname carries the ABI version of the headers built against.
constexpr char kLibrary[] = "libcrypto.so." ZELVO_OPENSSL_NUMBER(OPENSSL_SHLIB_VERSION);

bool Fill(Functions& f, std::string* error) {
  zdl::SharedLibrary library;
#define ZELVO_OPENSSL_LOAD(name) &&library.Find(#name, f.name, error)
  // Expands to Open && Find && Find..., so the first failure ends the chain.
  if (library.Open({kLibrary}, error) ZELVO_OPENSSL_FUNCTIONS(ZELVO_OPENSSL_LOAD)) return true;
#undef ZELVO_OPENSSL_LOAD
  std::fprintf(stderr, "zelvo: libcrypto: %s\n", error->c_str());
  return false;
}

using Lazy = zdl::LazyTable<Functions, &Fill>;

}  // namespace

bool Load() { return Lazy::Get().ok; }

const Functions& Api() { return Lazy::Get().functions; }

bool Loaded() { return Lazy::Loaded(); }

}  // namespace zossl
