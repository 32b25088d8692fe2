/*
 * Forwards each call to the SessionLogFile inside one process-wide instance, which the first
 * Instance() call constructs, even when threads race for it.
 */
#include "foundation/ThreadPoolLog.h"

ThreadPoolLog& ThreadPoolLog::Instance() {
  static ThreadPoolLog log;
  return log;
}

void ThreadPoolLog::EnsureOpen() { file_.EnsureOpen(); }

bool ThreadPoolLog::IsOpen() { return file_.IsOpen(); }

void ThreadPoolLog::WriteLine(const std::string& text) { file_.WriteLine(text, false); }

void ThreadPoolLog::Close() { file_.Close(); }

void ThreadPoolLog::ResetForTesting() { file_.ResetForTesting(); }
