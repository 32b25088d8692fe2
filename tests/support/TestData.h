#pragma once
// The recorded fixtures of tests/data, found from the source folder (ConsoleRun.h), so a test
// binary run by hand from any folder reads them too.

#include <string>

namespace ztest {

// The bytes of tests/data/<relative>. A missing or unreadable file fails the running test with
// its path, so no test goes on with an empty fixture.
std::string ReadTestData(const std::string& relative);

}  // namespace ztest
