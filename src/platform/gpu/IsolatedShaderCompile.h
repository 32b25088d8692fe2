#pragma once
// Compiling an untrusted skin shader without risking the program: CompileSkinShader runs in a
// child process with a deadline and a limit on how much address space it may add, so a source
// that makes the compiler loop or grow (huge unrolled loops, macros that expand without end) costs
// at most the limits and comes back as a refusal with its reason. Blocks the calling thread until
// the child ends; call it from a worker thread. Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zgpu {

struct ShaderCompileLimits {
  int64_t deadlineMs = 2000;                  // wall time the child may take
  uint64_t addressSpaceBytes = 512ull << 20;  // address space it may add to what it inherits
};

enum class IsolatedCompileResult : uint8_t {
  Ok,
  Refused,     // the compiler or the check refused the source; error holds its message
  TimedOut,    // the child went past the deadline and was stopped
  OutOfLimit,  // the child went past the address-space limit (or died otherwise)
  Failed,      // no child could be started
};

// CompileSkinShader in a child process. On Ok spirv holds the checked module; otherwise error
// holds the reason, naming the limit that stopped the child.
IsolatedCompileResult CompileSkinShaderIsolated(std::string_view source,
                                                const std::string& sourceName,
                                                const ShaderCompileLimits& limits,
                                                std::vector<uint32_t>* spirv, std::string* error);

}  // namespace zgpu
