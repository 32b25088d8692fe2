/*
 * Gives each shaderc handle a unique_ptr whose deleter calls the matching release function, so
 * that it is freed on every way out of a scope.
 */
#pragma once
// Owning wrappers for shaderc's compiler, options and compilation result.

#include <shaderc/shaderc.h>

#include <memory>

namespace zshaderc {

struct CompilerRelease {
  void operator()(shaderc_compiler_t c) const noexcept { shaderc_compiler_release(c); }
};
using Compiler = std::unique_ptr<shaderc_compiler, CompilerRelease>;

struct OptionsRelease {
  void operator()(shaderc_compile_options_t o) const noexcept {
    shaderc_compile_options_release(o);
  }
};
using Options = std::unique_ptr<shaderc_compile_options, OptionsRelease>;

// Text and bytes obtained from a result belong to it, so copy them before it is released.
struct ResultRelease {
  void operator()(shaderc_compilation_result_t r) const noexcept { shaderc_result_release(r); }
};
using Result = std::unique_ptr<shaderc_compilation_result, ResultRelease>;

}  // namespace zshaderc
