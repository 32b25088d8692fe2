/*
 * Reads a fixture whole into a string, turning a failed or empty read into a test failure.
 */
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ConsoleRun.h"

namespace ztest {

std::string ReadTestData(const std::string& relative) {
  const std::filesystem::path path = SourceDirectory() / "tests" / "data" / relative;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  // Copying nothing sets the fail bit on bytes, not on in, so emptiness needs its own check.
  if (!in || bytes.str().empty()) {
    ADD_FAILURE() << "test data missing or empty: " << path.string();
    return {};
  }
  return bytes.str();
}

}  // namespace ztest
