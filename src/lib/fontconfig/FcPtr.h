#pragma once
// Owning handles of fontconfig objects (a pattern, a font set), each destroyed in its destructor.

#include <fontconfig/fontconfig.h>

#include <memory>

namespace zfc {

struct PatternDestroy {
  void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDestroy>;

struct FontSetDestroy {
  void operator()(FcFontSet* set) const noexcept { FcFontSetDestroy(set); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetDestroy>;

}  // namespace zfc
