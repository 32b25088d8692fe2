/*
 * Steps virtual time from timer to timer and records what window handlers and the log receive.
 * Advance drives the loop and clock that the concrete harness supplies. RecordingHandler keeps the
 * events it is given for later checks, and WindowLogCapture gathers log lines through the debug
 * output sink until it is destroyed.
 */
#include "support/WindowHarness.h"

#include <limits>
#include <mutex>

#include "platform/sys/System.h"

namespace ztest {

void WindowHarness::Advance(int64_t ms) {
  zsys::VirtualClock& clock = Clock();
  zwin::WindowSystem& system = System();
  const int64_t target = clock.NowNs() + ms * 1'000'000;
  for (;;) {
    system.PumpOnce();
    // Asked after the pump, since a handler may have changed the timers. Advancing 10 ms from 0
    // with a timer due at 4 ms stops the clock at 4, pumps there in the next round, and adds the
    // other 6 after the loop if no further timer is due.
    const int64_t next = system.NextTimerDeadline();
    if (next > target) break;
    // A deadline already reached moves no time and just leads to another pump.
    if (next > clock.NowNs()) clock.AdvanceNs(next - clock.NowNs());
  }
  if (target > clock.NowNs()) clock.AdvanceNs(target - clock.NowNs());
  system.PumpOnce();
}

void RecordingHandler::OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) {
  // Recorded first, so the callback already finds this paint in the list.
  paints.push_back(cause);
  if (onPaint) onPaint(w, cause);
}

int64_t RecordingHandler::OnMessage(zwin::WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  messages.push_back({m, wp, lp});
  if (onMessage) onMessage(w, m, wp, lp);
  // The message number comes back as the result, so a sender can check that its call reached this
  // handler.
  return static_cast<int64_t>(m);
}

void RecordingHandler::OnTimer(zwin::WindowHandle w, uint64_t id) {
  // Without a clock the time is recorded as 0.
  timers.push_back({id, clock ? clock->NowMs() : 0});
  if (onTimer) onTimer(w, id);
}

void RecordingHandler::OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) {
  mouse.push_back(e);
  if (onMouse) onMouse(w, e);
}

void RecordingHandler::OnKey(zwin::WindowHandle, const zwin::KeyEvent& e) { keys.push_back(e); }

void RecordingHandler::OnTextInput(zwin::WindowHandle, const zwin::TextInputEvent& e) {
  texts.push_back(e);
}

void RecordingHandler::OnDrop(zwin::WindowHandle, const zwin::DropEvent& e) { drops.push_back(e); }

void RecordingHandler::OnCommand(zwin::WindowHandle, uint32_t command) {
  commands.push_back(command);
}

void RecordingHandler::OnMonitorChanged(zwin::WindowHandle) { ++monitorChanges; }

void RecordingHandler::OnDisplayChanged(zwin::WindowHandle) { ++displayChanges; }

void RecordingHandler::OnRectChanged(zwin::WindowHandle w, const zwin::ScreenRect& rect) {
  // Not recorded: without onRect the new rectangle is dropped.
  if (onRect) onRect(w, rect);
}

void RecordingHandler::OnActivate(zwin::WindowHandle) { ++activations; }

void RecordingHandler::OnMapped(zwin::WindowHandle) { ++maps; }

void RecordingHandler::OnDestroy(zwin::WindowHandle) { ++destroys; }

bool RecordingHandler::OnCloseRequest(zwin::WindowHandle) {
  ++closeRequests;
  return true;
}

namespace {
std::mutex gLogMutex;  // guards the lines of the capture
}  // namespace

WindowLogCapture::WindowLogCapture() : lines_(std::make_shared<std::vector<std::string>>()) {
  // The sink holds its own reference to the lines instead of this, so the vector lives as long as
  // the sink does.
  auto lines = lines_;
  zsys::SetDebugOutputSink([lines](std::string_view s) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    lines->emplace_back(s);
  });
}

WindowLogCapture::~WindowLogCapture() { zsys::SetDebugOutputSink(nullptr); }

std::vector<std::string> WindowLogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  // A copy made under the lock, so the caller can walk it while the sink goes on adding.
  return *lines_;
}

int WindowLogCapture::Count(const std::string& text) const {
  int n = 0;
  // Counts lines, not occurrences: a line holding the text twice adds 1.
  for (const std::string& line : Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace ztest
