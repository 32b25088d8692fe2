#pragma once
// Sends FFmpeg's log (warnings and errors) to the runtime log, one line each, never to the
// terminal. Call once at the program's start; FFmpeg need not be loaded yet.

void RouteFFmpegLogToRuntimeLog();
