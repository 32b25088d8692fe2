#include "media/FFmpegApiMutex.h"

std::mutex& FFmpegApiMutex() {
  static std::mutex mutex;
  return mutex;
}
