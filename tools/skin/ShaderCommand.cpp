// zelvo-skin shader FILE.hlsl: compiles a skin pixel shader as the GPU backend does (in a child
// process with its deadline and memory limit, constant loops unrolled) and prints the GLSL it
// becomes, or why it was refused (exit 1).
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/HlslCompiler.h"
#include "platform/gpu/IsolatedShaderCompile.h"

namespace {

int RunShader(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    PrintToolError("usage: shader FILE.hlsl");
    return 2;
  }
  std::string source;
  if (!zfs::ReadWholeFile(Utf8ToWide(args[0]), &source)) {
    PrintToolError("cannot read " + args[0]);
    return 1;
  }
  std::vector<uint32_t> spirv;
  std::string glsl;
  std::string error;
  if (zgpu::CompileSkinShaderIsolated(source, args[0], zgpu::ShaderCompileLimits(), &spirv,
                                      &error) != zgpu::IsolatedCompileResult::Ok ||
      !zgpu::SpirvToGlsl(spirv, &glsl, &error)) {
    std::fprintf(stderr, "refused: %s\n", error.c_str());
    return 1;
  }
  std::fputs(glsl.c_str(), stdout);
  return 0;
}

const SkinToolCommandRegistration kShader({"shader", "shader FILE.hlsl",
                                           "prints the GLSL a skin pixel shader becomes",
                                           &RunShader});

}  // namespace
