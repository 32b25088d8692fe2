#pragma once
// The one process-wide lock under which FFmpeg contexts are built and torn down (decoder open and
// close, the duration probe), so no two threads do that at the same time.

#include <mutex>

std::mutex& FFmpegApiMutex();
