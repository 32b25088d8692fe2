#include "platform/gpu/HlslCompiler.h"

#include <spirv-tools/libspirv.h>
#include <spirv-tools/optimizer.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>

#include "lib/shaderc/ShadercPtr.h"
#include "lib/spirvcross/SpvcContext.h"

namespace zgpu {
namespace {

// Bits of the compile options, part of the identity: Vulkan 1.0, HLSL io mapping, HLSL
// functionality 1, performance optimisation.
constexpr uint32_t kOptionBits = 0x1 | 0x2 | 0x4 | 0x8;
// Bumped whenever SpirvToGlsl changes what it makes of the same SPIR-V.
constexpr uint32_t kRemapRevision = 1;

// Bumped whenever the unrolling of skin loops changes what a source compiles to.
constexpr uint32_t kUnrollRevision = 1;

constexpr uint32_t kOpLoopMerge = 246;
constexpr size_t kSpirvHeaderWords = 5;

// The instructions the trip count of a loop is read from.
constexpr uint32_t kOpTypeInt = 21;
constexpr uint32_t kOpConstant = 43;
constexpr uint32_t kOpPhi = 245;
constexpr uint32_t kOpLabel = 248;
constexpr uint32_t kOpBranchConditional = 250;
constexpr uint32_t kOpIAdd = 128;
constexpr uint32_t kOpISub = 130;
constexpr uint32_t kOpIEqual = 170;
constexpr uint32_t kOpINotEqual = 171;
constexpr uint32_t kOpUGreaterThan = 172;
constexpr uint32_t kOpSGreaterThan = 173;
constexpr uint32_t kOpUGreaterThanEqual = 174;
constexpr uint32_t kOpSGreaterThanEqual = 175;
constexpr uint32_t kOpULessThan = 176;
constexpr uint32_t kOpSLessThan = 177;
constexpr uint32_t kOpULessThanEqual = 178;
constexpr uint32_t kOpSLessThanEqual = 179;
constexpr uint32_t kLoopControlUnroll = 0x1;
constexpr uint32_t kLoopControlDontUnroll = 0x2;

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

// One instruction of a module: its opcode and where its words start.
struct Instruction {
  uint32_t op = 0;
  size_t at = 0;
  uint32_t words = 0;
};

// The loops of a module, read from the usual shape of a counted loop: an integer OpPhi in the
// header taking a constant from outside and "itself plus or minus a constant" from inside, and a
// comparison of it with a constant that a conditional branch to the merge block tests.
class LoopTripCounter {
 public:
  explicit LoopTripCounter(const std::vector<uint32_t>& words) : w_(words) {
    for (size_t i = kSpirvHeaderWords; i < w_.size();) {
      const uint32_t n = w_[i] >> 16;
      if (n == 0 || i + n > w_.size()) break;
      const Instruction ins{w_[i] & 0xFFFF, i, n};
      list_.push_back(ins);
      if (ins.op == kOpTypeInt && n >= 4) intTypes_[w_[i + 1]] = {w_[i + 2], w_[i + 3] != 0};
      if (ins.op == kOpConstant && n == 4) constants_[w_[i + 2]] = {w_[i + 1], w_[i + 3]};
      if (HasResult(ins.op) && n >= 3) defs_[w_[i + 2]] = list_.size() - 1;
      i += n;
    }
  }

  const std::vector<Instruction>& Instructions() const { return list_; }

  // The trip count of the loop whose OpLoopMerge is at index, or -1 when it is not a counted
  // loop or takes more than limit iterations.
  int64_t TripCount(size_t mergeIndex, int64_t limit) const {
    const uint32_t merge = w_[list_[mergeIndex].at + 1];
    // The header block: from its label to the OpLoopMerge.
    size_t label = mergeIndex;
    while (label > 0 && list_[label].op != kOpLabel) --label;
    for (size_t p = label + 1; p < mergeIndex; ++p) {
      if (list_[p].op != kOpPhi || list_[p].words != 7) continue;
      const size_t at = list_[p].at;
      const uint32_t phi = w_[at + 2];
      const auto type = intTypes_.find(w_[at + 1]);
      if (type == intTypes_.end() || type->second.width != 32) continue;
      const bool isSigned = type->second.isSigned;
      for (int k = 0; k < 2; ++k) {
        const uint32_t initId = w_[at + 3 + 2 * k];
        const uint32_t nextId = w_[at + 3 + 2 * (1 - k)];
        int64_t init = 0;
        int64_t step = 0;
        if (!Constant(initId, isSigned, &init) || !Step(nextId, phi, isSigned, &step)) continue;
        const int64_t count = Simulate(phi, merge, init, step, isSigned, limit);
        if (count >= 0) return count;
      }
    }
    return -1;
  }

 private:
  struct IntType {
    uint32_t width = 0;
    bool isSigned = false;
  };
  struct ConstantValue {
    uint32_t type = 0;
    uint32_t bits = 0;
  };

  static bool HasResult(uint32_t op) {
    return op == kOpConstant || op == kOpPhi || op == kOpIAdd || op == kOpISub ||
           (op >= kOpIEqual && op <= kOpSLessThanEqual);
  }

  static int64_t Value(uint32_t bits, bool isSigned) {
    return isSigned ? static_cast<int64_t>(static_cast<int32_t>(bits)) : int64_t{bits};
  }

  bool Constant(uint32_t id, bool isSigned, int64_t* value) const {
    const auto it = constants_.find(id);
    if (it == constants_.end()) return false;
    *value = Value(it->second.bits, isSigned);
    return true;
  }

  // next = phi + c or phi - c (either operand order for the addition).
  bool Step(uint32_t next, uint32_t phi, bool isSigned, int64_t* step) const {
    const auto def = defs_.find(next);
    if (def == defs_.end()) return false;
    const Instruction& ins = list_[def->second];
    if ((ins.op != kOpIAdd && ins.op != kOpISub) || ins.words != 5) return false;
    const uint32_t a = w_[ins.at + 3];
    const uint32_t b = w_[ins.at + 4];
    int64_t c = 0;
    if (a == phi && Constant(b, isSigned, &c)) {
      *step = ins.op == kOpIAdd ? c : -c;
      return true;
    }
    if (ins.op == kOpIAdd && b == phi && Constant(a, isSigned, &c)) {
      *step = c;
      return true;
    }
    return false;
  }

  static bool Compare(uint32_t op, int64_t a, int64_t b) {
    switch (op) {
      case kOpIEqual:
        return a == b;
      case kOpINotEqual:
        return a != b;
      case kOpUGreaterThan:
      case kOpSGreaterThan:
        return a > b;
      case kOpUGreaterThanEqual:
      case kOpSGreaterThanEqual:
        return a >= b;
      case kOpULessThan:
      case kOpSLessThan:
        return a < b;
      case kOpULessThanEqual:
      case kOpSLessThanEqual:
        return a <= b;
      default:
        return false;
    }
  }

  // Runs the counter through the exit test of a conditional branch to the merge block; the
  // number of passes through the body, or -1 when it exceeds limit or no such test is found.
  int64_t Simulate(uint32_t phi, uint32_t merge, int64_t init, int64_t step, bool isSigned,
                   int64_t limit) const {
    for (const Instruction& branch : list_) {
      if (branch.op != kOpBranchConditional || branch.words < 4) continue;
      const uint32_t trueLabel = w_[branch.at + 2];
      const uint32_t falseLabel = w_[branch.at + 3];
      if (trueLabel != merge && falseLabel != merge) continue;
      const auto def = defs_.find(w_[branch.at + 1]);
      if (def == defs_.end()) continue;
      const Instruction& cmp = list_[def->second];
      if (cmp.op < kOpIEqual || cmp.op > kOpSLessThanEqual || cmp.words != 5) continue;
      const uint32_t a = w_[cmp.at + 3];
      const uint32_t b = w_[cmp.at + 4];
      int64_t bound = 0;
      bool counterFirst = false;
      if (a == phi && Constant(b, isSigned, &bound)) {
        counterFirst = true;
      } else if (!(b == phi && Constant(a, isSigned, &bound))) {
        continue;
      }
      const bool exitWhenTrue = trueLabel == merge;
      int64_t i = init;
      for (int64_t count = 0; count <= limit; ++count) {
        const bool test = counterFirst ? Compare(cmp.op, i, bound) : Compare(cmp.op, bound, i);
        if (test == exitWhenTrue) return count;
        // 32-bit wrap-around, as the shader computes it.
        i = Value(static_cast<uint32_t>(i + step), isSigned);
      }
      return -1;
    }
    return -1;
  }

  const std::vector<uint32_t>& w_;
  std::vector<Instruction> list_;
  std::unordered_map<uint32_t, IntType> intTypes_;
  std::unordered_map<uint32_t, ConstantValue> constants_;
  std::unordered_map<uint32_t, size_t> defs_;  // result id -> instruction index
};

// "[unroll]" and "[unroll(n)]" become "[loop]": the compiler would otherwise unroll them at once,
// whatever their trip count.
// The length of an unroll hint starting at s[i] ("[", blanks, "unroll" in any case, blanks, an
// optional "(digits)" with blanks, blanks, "]"); 0 when there is none.
size_t UnrollHintLength(std::string_view s, size_t i) {
  const auto blanks = [&](size_t& p) {
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  };
  size_t p = i;
  if (p >= s.size() || s[p] != '[') return 0;
  ++p;
  blanks(p);
  constexpr std::string_view kWord = "unroll";
  if (s.size() - p < kWord.size()) return 0;
  for (size_t k = 0; k < kWord.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[p + k])) != kWord[k]) return 0;
  p += kWord.size();
  blanks(p);
  if (p < s.size() && s[p] == '(') {
    ++p;
    blanks(p);
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    blanks(p);
    if (p >= s.size() || s[p] != ')') return 0;
    ++p;
    blanks(p);
  }
  if (p >= s.size() || s[p] != ']') return 0;
  return p + 1 - i;
}

std::string WithoutUnrollHints(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (size_t i = 0; i < source.size();) {
    const size_t n = source[i] == '[' ? UnrollHintLength(source, i) : 0;
    if (n > 0) {
      out += "[loop]";
      i += n;
    } else {
      out += source[i++];
    }
  }
  return out;
}

bool Compile(shaderc_compiler_t compiler, std::string_view source, const std::string& sourceName,
             shaderc_optimization_level level, std::vector<uint32_t>* spirv, std::string* error) {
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
  shaderc_compile_options_set_optimization_level(options.get(), level);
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

}  // namespace

bool CompileHlslToSpirv(std::string_view source, const std::string& sourceName,
                        std::vector<uint32_t>* spirv, std::string* error) {
  std::lock_guard<std::mutex> lock(g_compilerLock);
  return Compile(SharedCompiler(), source, sourceName, shaderc_optimization_level_performance,
                 spirv, error);
}

bool UnrollConstantLoops(std::vector<uint32_t>* spirv, std::string* error) {
  {
    const LoopTripCounter counter(*spirv);
    const std::vector<Instruction>& list = counter.Instructions();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].op != kOpLoopMerge || list[i].words < 4) continue;
      uint32_t& control = (*spirv)[list[i].at + 3];
      const int64_t trips = counter.TripCount(i, kMaxSkinLoopIterations);
      control &= ~(kLoopControlUnroll | kLoopControlDontUnroll);
      control |= trips >= 0 ? kLoopControlUnroll : kLoopControlDontUnroll;
    }
  }
  spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
  std::string message;
  optimizer.SetMessageConsumer(
      [&message](spv_message_level_t level, const char*, const spv_position_t&, const char* text) {
        if (level <= SPV_MSG_ERROR && text && message.empty()) message = text;
      });
  optimizer.RegisterPerformancePasses();
  std::vector<uint32_t> out;
  if (!optimizer.Run(spirv->data(), spirv->size(), &out)) {
    if (error) *error = "SPIR-V optimizer failed" + (message.empty() ? "" : ": " + message);
    return false;
  }
  *spirv = std::move(out);
  return true;
}

bool CompileSkinShader(std::string_view source, const std::string& sourceName,
                       std::vector<uint32_t>* spirv, std::string* error) {
  // A compiler of its own: the isolated compile runs this in a child process, where a lock
  // another thread of the parent held at the fork would never be released.
  zshaderc::Compiler compiler(shaderc_compiler_initialize());
  if (!Compile(compiler.get(), WithoutUnrollHints(source), sourceName,
               shaderc_optimization_level_zero, spirv, error) ||
      !UnrollConstantLoops(spirv, error)) {
    return false;
  }
  if (CheckSkinSpirv(*spirv, error)) return true;
  spirv->clear();
  return false;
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
      if (error) {
        *error = "shader keeps a loop (only loops of at most " +
                 std::to_string(kMaxSkinLoopIterations) + " constant steps are unrolled)";
      }
      return false;
    }
    if (words == 0) break;
    i += words;
  }
  return true;
}

bool SpirvToGlsl(std::span<const uint32_t> spirv, std::string* glsl, std::string* error) {
  glsl->clear();
  std::string loadError;
  if (!zspvc::Load(&loadError)) {
    if (error) *error = "SPIRV-Cross: " + loadError;
    return false;
  }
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
  return fmt::format("{}|{}|{}|{}|{}", kOptionBits, version, revision, kRemapRevision,
                     kUnrollRevision);
}

}  // namespace zgpu
