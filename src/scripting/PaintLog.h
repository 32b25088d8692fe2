#pragma once
// paint.log, the diagnostic log of the main window's effect-script frame timing, in the logs
// folder. Every line also goes to the debugger output.

#include <cstdint>
#include <string_view>

// Writes "<local time> <line>\n": the first line of the process truncates the file, later lines
// append up to the limit of every log (LogSizeBound), where one line says the log stops. Nothing
// reaches the file while file logging is switched off. Any thread.
void AppendPaintLog(std::string_view line);

// The process-wide rate limit of the frame-timing lines: true (and the slot taken) when no line
// was written yet or the last one is at least minGapMs old. UI thread.
bool TakePaintTimingSlot(uint64_t nowMs, uint64_t minGapMs);

// Tests only: the next line truncates the file again and the rate limit starts afresh, as in a
// new process.
void ResetPaintLogForTesting();
