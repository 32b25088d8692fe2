/*
 * Fills the table of SPIRV-Cross functions on first use and hands it out through Load and Api. The
 * define has to come before the include, so that the function names stay plain here.
 */
#define ZELVO_SPVC_TABLE_ONLY
#include "lib/spirvcross/SpirvCross.h"

#include <string>

#include "lib/dl/SharedLibrary.h"

#define ZELVO_SPVC_TEXT(x) #x
// Two steps, so that the version macro is replaced by its number before being quoted.
#define ZELVO_SPVC_NUMBER(x) ZELVO_SPVC_TEXT(x)

namespace zspvc {
namespace {

// The C API's soname carries its major version.
constexpr char kLibrary[] =
    "libspirv-cross-c-shared.so." ZELVO_SPVC_NUMBER(SPVC_C_API_VERSION_MAJOR);

bool Fill(Functions& f, std::string* error) {
  zdl::SharedLibrary library;
#define ZELVO_SPVC_LOAD(name) &&library.Find(#name, f.name, error)
  // Becomes one && chain that stops at the first function not found.
  return library.Open({kLibrary}, error) ZELVO_SPVC_FUNCTIONS(ZELVO_SPVC_LOAD);
#undef ZELVO_SPVC_LOAD
}

using Lazy = zdl::LazyTable<Functions, &Fill>;

}  // namespace

bool Load(std::string* error) {
  const auto& t = Lazy::Get();
  // The reason is kept with the table, so later calls can report it too.
  if (!t.ok && error) *error = t.error;
  return t.ok;
}

const Functions& Api() { return Lazy::Get().functions; }

bool Loaded() { return Lazy::Loaded(); }

}  // namespace zspvc
