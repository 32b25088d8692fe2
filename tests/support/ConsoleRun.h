#pragma once
// Runs the project's console programs from tests: where the built program lies and a command line
// run through the shell with its output.

#include <filesystem>
#include <string>
#include <vector>

namespace ztest {

// A program of the build's bin folder: $ZELVO_TEST_BIN/bin/NAME when set, else beside the test.
std::filesystem::path ConsoleProgram(const std::string& name);
// The project's source folder: $ZELVO_SOURCE_DIR when set (CTest sets it), else the folder the
// tests were configured from, so a test binary run by hand finds the data it needs too.
std::filesystem::path SourceDirectory();
// Runs a shell command line; its output (stdout and stderr) goes to out, the exit status is
// returned (-1 when it could not run or did not exit).
int RunCommand(const std::string& cmd, std::string& out);
// The path in double quotes, for a command line.
std::string Quoted(const std::filesystem::path& path);
// The lines of a console driver's output that start with the tag and a tab, split at tabs (the
// tag is the first field).
std::vector<std::vector<std::string>> TaggedLines(const std::string& out, char tag);

}  // namespace ztest
