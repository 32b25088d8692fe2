/*
 * Finds built programs and the source folder, with environment variables taking precedence over
 * the running executable's place and the configured folder. Command output gathered through the
 * shell can then be split into records of tab-separated fields.
 */
#include "support/ConsoleRun.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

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

// Output is appended to what out already holds, so a caller reusing the string must clear it
// first.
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

std::vector<std::vector<std::string>> TaggedLines(const std::string& out, char tag) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] != tag || line[1] != '\t') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    // The rest after the last tab is kept even when empty: "R", tab, "x", tab gives the three
    // fields "R", "x" and "".
    fields.push_back(line.substr(start));
    lines.push_back(std::move(fields));
  }
  return lines;
}

}  // namespace ztest
