/*
 * Registers a sink that labels each FFmpeg line and drops it while the runtime log is not started.
 */
#include "media/FFmpegLogRoute.h"

#include <string>

#include "foundation/RuntimeLog.h"
#include "lib/ffmpeg/FFmpeg.h"

namespace {

void WriteFFmpegLine(int level, const char* line) {
  RuntimeLog& log = RuntimeLog::Instance();
  if (!log.IsStarted()) return;
  // FFmpeg's lower levels are graver, so fatal also counts as "error".
  const char* word = level <= AV_LOG_ERROR ? "error" : "warning";
  log.WriteLine(std::string("FFmpeg ") + word + ": " + line);
}

}  // namespace

void RouteFFmpegLogToRuntimeLog() { zff::SetLogSink(&WriteFFmpegLine); }
