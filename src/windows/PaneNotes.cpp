#include "windows/PaneNotes.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "foundation/RuntimeLog.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int64_t kNoteIntervalMs = 1000;  // one line per reason per second
constexpr size_t kNoteBytes = 192;
constexpr size_t kLimiterSlots = 64;
constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// One limiter slot: which line (kind and reason text, hashed) and when it was last written.
struct Slot {
  uint64_t key = 0;
  int64_t lastMs = 0;
  bool used = false;
};

enum NoteKind : uint64_t { kFlash = 1, kWhole = 2, kRow = 3 };

// Fixed table so that noting never allocates; when full, the oldest slot is reused.
std::array<Slot, kLimiterSlots> gSlots;

void WriteToRuntimeLog(const char* line) { RuntimeLog::Instance().WriteLine(line); }

PaneNotes::LineSink gSink = &WriteToRuntimeLog;
PaneNotes::FlashNoteHook gFlashHook = nullptr;

uint64_t KeyOf(NoteKind kind, const char* reason) {
  uint64_t h = kFnvOffset ^ kind;
  h *= kFnvPrime;
  for (const char* p = reason ? reason : ""; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= kFnvPrime;
  }
  return h;
}

// True (and the slot stamped) when the line of this kind and reason may be written now.
bool Allow(NoteKind kind, const char* reason) {
  const uint64_t key = KeyOf(kind, reason);
  const int64_t now = zsys::Clock::Instance().NowMs();
  Slot* oldest = &gSlots[0];
  for (Slot& s : gSlots) {
    if (s.used && s.key == key) {
      if (now - s.lastMs < kNoteIntervalMs) return false;
      s.lastMs = now;
      return true;
    }
    if (!s.used) {
      oldest = &s;
      break;
    }
    if (s.lastMs < oldest->lastMs) oldest = &s;
  }
  *oldest = Slot{key, now, true};
  return true;
}

bool HasText(const char* reason) { return reason && *reason; }

}  // namespace

namespace PaneNotes {

void SetLineSink(LineSink sink) { gSink = sink ? sink : &WriteToRuntimeLog; }
void SetFlashNoteHook(FlashNoteHook hook) { gFlashHook = hook; }

void NoteWholePane(const char* reason) {
  const char* r = HasText(reason) ? reason : nullptr;
  if (gFlashHook && Allow(kFlash, r)) gFlashHook("invalidate_paint_cache", r);
  if (!r || !Allow(kWhole, r)) return;
  char line[kNoteBytes];
  std::snprintf(line, sizeof line, "NOTE tag=InvalidatePaintCache reason=%s", r);
  gSink(line);
}

void NoteRow(bool library, int32_t row, const char* reason) {
  if (!HasText(reason) || !Allow(kRow, reason)) return;
  char line[kNoteBytes];
  std::snprintf(line, sizeof line, "NOTE tag=InvalidatePaintCacheCell pane=%s row=%d reason=%s",
                library ? "lib" : "track", row, reason);
  gSink(line);
}

void ResetForTesting() { gSlots.fill(Slot{}); }

}  // namespace PaneNotes
