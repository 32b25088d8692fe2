#pragma once
// The engine's audio-path diagnostic lines (dop-diag.log). Events only, never per block.

#include <cstdio>
#include <utility>

// Appends one formatted line to the audio-path diagnostic log.
void EngineLogLine(const char* text);

template <typename... Args>
void EngineLog(const char* format, Args&&... args) {
  constexpr size_t kLineBytes = 1024;
  char line[kLineBytes];
  if constexpr (sizeof...(Args) == 0) {
    std::snprintf(line, sizeof line, "%s", format);
  } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(line, sizeof line, format, std::forward<Args>(args)...);
#pragma GCC diagnostic pop
  }
  EngineLogLine(line);
}
