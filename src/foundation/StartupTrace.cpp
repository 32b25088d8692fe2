#include "foundation/StartupTrace.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>

#include "platform/sys/Clock.h"

namespace {

constexpr int kMaxMarks = 16;
constexpr double kNsPerMs = 1e6;

struct Mark {
  const char* step = nullptr;
  int64_t ns = 0;
};

Mark g_marks[kMaxMarks];
std::atomic<int> g_reserved{0};   // slots handed out
std::atomic<int> g_published{0};  // slots written, in order

}  // namespace

void MarkStartupStep(const char* step) {
  const int slot = g_reserved.fetch_add(1);
  if (slot >= kMaxMarks) return;
  g_marks[slot] = Mark{step, zsys::Clock::Instance().NowNs()};
  // Publish in slot order so a reader never sees a slot half written.
  int expected = slot;
  while (!g_published.compare_exchange_weak(expected, slot + 1)) expected = slot;
}

std::string StartupStepsText() {
  std::string text = "startup";
  const int count = g_published.load();
  for (int i = 0; i < count; ++i)
    text +=
        fmt::format(" {}={:.1f}", g_marks[i].step, static_cast<double>(g_marks[i].ns) / kNsPerMs);
  return text;
}
