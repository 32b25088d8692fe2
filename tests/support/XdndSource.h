#pragma once
// A small Xdnd drag source for tests: on its own X connection it offers text/uri-list to a target
// window, drops at a root point, hands over the list when asked and waits for the target's
// finish. Run it on a thread of its own while the target's loop runs.

#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

// True when the target took the drop and said it finished, within timeoutMs of real time.
bool XdndDrop(uint64_t targetWindow, int32_t rootX, int32_t rootY,
              const std::vector<std::string>& uris, int timeoutMs, std::string* error);

}  // namespace ztest
