/*
 * Builds one-line notes and writes them to two logs under a per-event rate limit. The line is
 * formatted first, then the event's shared window decides whether it is written or only counted.
 * Both log writes happen after the mutex is released.
 */
#include "foundation/ListTraceNotes.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "foundation/RuntimeLog.h"
#include "foundation/UiStall.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int64_t kWindowMs = 1000;

struct EventWindow {
  int64_t startMs = 0;
  int32_t written = 0;
  int64_t suppressed = 0;
};

std::mutex g_limitMutex;  // guards g_windows; held only for the lookup and the update
std::unordered_map<std::string, EventWindow, Fnv1aKeyHash, std::equal_to<>> g_windows;

// Cuts text to at most limit bytes without splitting a UTF-8 sequence.
void CutAtCharacter(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  // With limit 5 and a three-byte character at bytes 3 to 5, text[5] is a continuation byte, so
  // end falls back to 3.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

std::string FormatListArtistFlashNote(const char* event, const char* detail) {
  if (!event || !*event) return {};
  std::string line = "NOTE tag=ListArtistFlash event=";
  line += event;
  if (detail && *detail) {
    line += " detail=";
    line += detail;
  }
  CutAtCharacter(line, kListTraceLineBytes - 1);
  return line;
}

void LogListArtistFlashNote(const char* event, const char* detail) {
  std::string line = FormatListArtistFlashNote(event, detail);
  if (line.empty()) return;
  int64_t suppressed = 0;
  {
    const int64_t nowMs = zsys::Clock::Instance().NowMs();
    std::lock_guard<std::mutex> lock(g_limitMutex);
    // A null event can't reach this view: its line came back empty above.
    auto it = g_windows.find(std::string_view(event));
    if (it == g_windows.end()) it = g_windows.emplace(event, EventWindow{nowMs, 0, 0}).first;
    EventWindow& w = it->second;
    if (nowMs - w.startMs >= kWindowMs) {
      // suppressed survives the new window: of 25 notes in one window 20 are written, and the
      // event's next line reports 5.
      w.startMs = nowMs;
      w.written = 0;
    }
    if (w.written >= kListTraceNotesPerSecond) {
      ++w.suppressed;
      return;
    }
    ++w.written;
    suppressed = w.suppressed;
    w.suppressed = 0;
  }
  if (suppressed > 0) {
    std::string tail = " suppressed=" + std::to_string(suppressed);
    // Cuts the note, not the count: a 13-byte tail leaves it 754 of the 767 bytes.
    CutAtCharacter(line, kListTraceLineBytes - 1 - tail.size());
    line += tail;
  }
  UiStallLog::Write(line.c_str());
  RuntimeLog::Instance().Printf("%s", line.c_str());
}

void ResetListTraceNotesForTesting() {
  std::lock_guard<std::mutex> lock(g_limitMutex);
  g_windows.clear();
}
