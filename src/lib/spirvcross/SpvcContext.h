#pragma once
// Owning wrapper for a SPIRV-Cross C API context; everything made through it (parsed IR,
// compilers, options, output text) is released with it.

#include "lib/spirvcross/SpirvCross.h"

#include <memory>

namespace zspvc {

struct ContextDestroy {
  void operator()(spvc_context c) const noexcept { spvc_context_destroy(c); }
};
using Context = std::unique_ptr<spvc_context_s, ContextDestroy>;

// A new context, or null when SPIRV-Cross cannot make one. Only after zspvc::Load() succeeded.
inline Context MakeContext() {
  spvc_context c = nullptr;
  if (spvc_context_create(&c) != SPVC_SUCCESS) return Context();
  return Context(c);
}

}  // namespace zspvc
