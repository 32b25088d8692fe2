#include "support/ConsoleRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace ztest {

std::filesystem::path ConsoleProgram(const std::string& name) {
  if (const char* bin = std::getenv("ZELVO_TEST_BIN"))
    return std::filesystem::path(bin) / "bin" / name;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name;
}

std::filesystem::path SourceDirectory() {
  if (const char* source = std::getenv("ZELVO_SOURCE_DIR")) return source;
  return ZELVO_CONFIGURED_SOURCE_DIR;
}

int RunCommand(const std::string& cmd, std::string& out) {
  FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace ztest
