// zelvo-skin shader FILE.hlsl: compiles a skin pixel shader as the GPU backend does and prints the
// GLSL it becomes, or the compiler's message (exit 1).
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/HlslCompiler.h"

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
  if (!zgpu::CompileHlslToSpirv(source, args[0], &spirv, &error) ||
      !zgpu::CheckSkinSpirv(spirv, &error) || !zgpu::SpirvToGlsl(spirv, &glsl, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::fputs(glsl.c_str(), stdout);
  return 0;
}

const SkinToolCommandRegistration kShader({"shader", "shader FILE.hlsl",
                                           "prints the GLSL a skin pixel shader becomes",
                                           &RunShader});

}  // namespace
