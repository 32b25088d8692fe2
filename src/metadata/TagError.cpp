/*
 * Keeps each thread's last failure text in a string built on that thread's first call.
 */
#include "metadata/TagError.h"

std::string& LastTagError() {
  thread_local std::string text;
  return text;
}

bool FailTag(std::string* error, std::string text) {
  std::string& last = LastTagError();
  last = std::move(text);
  if (error && error != &last) *error = last;
  return false;
}
