#pragma once
// ui-stall.log: slow steps of the UI thread. A UiStallTimer on the stack reports through
// ReportUiStall when the step took at least its threshold.

#include <cstdint>

namespace UiStallLog {
void Write(const char* text);
// Tests only: the next line truncates the file again.
void ResetForTesting();
}  // namespace UiStallLog

void ReportUiStall(const char* tag, uint32_t elapsedMs, uint32_t thresholdMs);

class UiStallTimer {
 public:
  UiStallTimer(const char* tag, uint32_t thresholdMs);
  ~UiStallTimer();
  UiStallTimer(const UiStallTimer&) = delete;
  UiStallTimer& operator=(const UiStallTimer&) = delete;

 private:
  const char* tag_;
  uint32_t thresholdMs_;
  int64_t startNs_;
};
