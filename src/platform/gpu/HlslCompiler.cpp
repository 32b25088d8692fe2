#include "platform/gpu/HlslCompiler.h"

#include <spirv-tools/libspirv.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "lib/shaderc/ShadercPtr.h"
#include "lib/spirvcross/SpvcContext.h"

namespace zgpu {
namespace {

// Bits of the compile options, part of the identity: Vulkan 1.0, HLSL io mapping, HLSL
// functionality 1, performance optimisation.
constexpr uint32_t kOptionBits = 0x1 | 0x2 | 0x4 | 0x8;
// Bumped whenever SpirvToGlsl changes what it makes of the same SPIR-V.
constexpr uint32_t kRemapRevision = 1;

constexpr uint32_t kOpLoopMerge = 246;
constexpr size_t kSpirvHeaderWords = 5;

struct SemanticSlot {
  const char* semantic;
  uint32_t location;
};
// Locations of the main vertex program's outputs.
constexpr SemanticSlot kSemanticSlots[] = {
    {"TEXCOORD0", 0}, {"COLOR0", 1}, {"TEXCOORD1", 2}, {"TEXCOORD2", 3}, {"TEXCOORD3", 4},
};
constexpr uint32_t kFirstFreeLocation = 5;

// "color" and "COLOR" mean COLOR0.
std::string NormalSemantic(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!s.empty() && !std::isdigit(static_cast<unsigned char>(s.back()))) s += '0';
  return s;
}

std::mutex g_compilerLock;  // guards the shared compiler below

shaderc_compiler_t SharedCompiler() {
  static zshaderc::Compiler compiler(shaderc_compiler_initialize());
  return compiler.get();
}

}  // namespace

bool CompileHlslToSpirv(std::string_view source, const std::string& sourceName,
                        std::vector<uint32_t>* spirv, std::string* error) {
  spirv->clear();
  zshaderc::Options options(shaderc_compile_options_initialize());
  if (!options) {
    if (error) *error = "shaderc options unavailable";
    return false;
  }
  shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_hlsl);
  shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan,
                                         shaderc_env_version_vulkan_1_0);
  shaderc_compile_options_set_hlsl_io_mapping(options.get(), true);
  shaderc_compile_options_set_hlsl_functionality1(options.get(), true);
  shaderc_compile_options_set_optimization_level(options.get(),
                                                 shaderc_optimization_level_performance);
  std::lock_guard<std::mutex> lock(g_compilerLock);
  shaderc_compiler_t compiler = SharedCompiler();
  if (!compiler) {
    if (error) *error = "shaderc compiler unavailable";
    return false;
  }
  zshaderc::Result result(shaderc_compile_into_spv(compiler, source.data(), source.size(),
                                                   shaderc_fragment_shader, sourceName.c_str(),
                                                   "main", options.get()));
  if (!result) {
    if (error) *error = "shaderc returned no result";
    return false;
  }
  if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success) {
    if (error) {
      const char* message = shaderc_result_get_error_message(result.get());
      *error = message ? message : "";
    }
    return false;
  }
  const size_t bytes = shaderc_result_get_length(result.get());
  spirv->resize(bytes / 4);
  std::copy_n(shaderc_result_get_bytes(result.get()), spirv->size() * 4,
              reinterpret_cast<char*>(spirv->data()));
  return true;
}

bool CheckSkinSpirv(std::span<const uint32_t> spirv, std::string* error) {
  if (spirv.size() <= kSpirvHeaderWords) {
    if (error) *error = "SPIR-V module is empty";
    return false;
  }
  if (spirv.size_bytes() > kMaxSkinSpirvBytes) {
    if (error)
      *error = fmt::format("SPIR-V of {} bytes exceeds {}", spirv.size_bytes(), kMaxSkinSpirvBytes);
    return false;
  }
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
  spv_diagnostic diagnostic = nullptr;
  spv_const_binary_t binary{spirv.data(), spirv.size()};
  const spv_result_t valid = spvValidate(context, &binary, &diagnostic);
  if (valid != SPV_SUCCESS) {
    if (error) {
      *error = "invalid SPIR-V";
      if (diagnostic && diagnostic->error) *error += std::string(": ") + diagnostic->error;
    }
  }
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  if (valid != SPV_SUCCESS) return false;
  // A validated module is structured: every back edge targets a loop header, which carries
  // OpLoopMerge. So a module without OpLoopMerge has no loop.
  for (size_t i = kSpirvHeaderWords; i < spirv.size();) {
    const uint32_t op = spirv[i] & 0xFFFF;
    const uint32_t words = spirv[i] >> 16;
    if (op == kOpLoopMerge) {
      if (error) *error = "shader keeps a loop";
      return false;
    }
    if (words == 0) break;
    i += words;
  }
  return true;
}

bool SpirvToGlsl(std::span<const uint32_t> spirv, std::string* glsl, std::string* error) {
  glsl->clear();
  zspvc::Context context = zspvc::MakeContext();
  auto fail = [&](const char* what) {
    if (error) {
      const char* last = context ? spvc_context_get_last_error_string(context.get()) : nullptr;
      *error = std::string(what) + (last && *last ? std::string(": ") + last : std::string());
    }
    return false;
  };
  if (!context) return fail("SPIRV-Cross context");
  spvc_parsed_ir ir = nullptr;
  if (spvc_context_parse_spirv(context.get(), spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS) {
    return fail("SPIRV-Cross parse");
  }
  spvc_compiler compiler = nullptr;
  if (spvc_context_create_compiler(context.get(), SPVC_BACKEND_GLSL, ir,
                                   SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS) {
    return fail("SPIRV-Cross compiler");
  }
  spvc_compiler_options options = nullptr;
  if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS) {
    return fail("SPIRV-Cross options");
  }
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
  if (spvc_compiler_install_compiler_options(compiler, options) != SPVC_SUCCESS) {
    return fail("SPIRV-Cross options");
  }
  if (spvc_compiler_get_execution_model(compiler) != SpvExecutionModelFragment) {
    if (error) *error = "not a pixel shader";
    return false;
  }

  spvc_resources resources = nullptr;
  if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
    return fail("SPIRV-Cross resources");
  }
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list,
                                            &count);
  uint32_t nextFree = kFirstFreeLocation;
  for (size_t i = 0; i < count; ++i) {
    const std::string semantic = NormalSemantic(
        spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE));
    uint32_t location = UINT32_MAX;
    for (const SemanticSlot& slot : kSemanticSlots) {
      if (semantic == slot.semantic) location = slot.location;
    }
    if (location == UINT32_MAX) location = nextFree++;
    spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, location);
  }

  // Combined image samplers all sit on texture unit 0 (t0 with s0; a skin has no other image).
  spvc_variable_id dummy = 0;
  spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy);
  if (spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS) {
    return fail("SPIRV-Cross samplers");
  }
  const spvc_combined_image_sampler* combined = nullptr;
  size_t combinedCount = 0;
  spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount);
  for (size_t i = 0; i < combinedCount; ++i) {
    spvc_compiler_set_decoration(compiler, combined[i].combined_id, SpvDecorationBinding, 0);
  }
  // Clip control already puts the window origin at the top left.
  spvc_compiler_unset_execution_mode(compiler, SpvExecutionModeOriginUpperLeft);

  const char* text = nullptr;
  if (spvc_compiler_compile(compiler, &text) != SPVC_SUCCESS || !text) {
    return fail("SPIRV-Cross GLSL");
  }
  glsl->assign(text);
  return true;
}

std::string HlslCompilerIdentity() {
  unsigned version = 0;
  unsigned revision = 0;
  shaderc_get_spv_version(&version, &revision);
  return fmt::format("{}|{}|{}|{}", kOptionBits, version, revision, kRemapRevision);
}

}  // namespace zgpu
