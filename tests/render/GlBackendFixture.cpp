/*
 * Builds the UTF-16 shader cache path that Backend() passes in its options.
 */
#include "GlBackendFixture.h"

#include "lib/text/Utf.h"

namespace ztest {

std::u16string GlBackendTest::CacheFolder() const {
  return Utf8ToWide((data_ / "shader-cache").string());
}

}  // namespace ztest
