#pragma once
// The tag code's error text: one UTF-8 text per thread, emptied when an entry point starts and set
// by every failure, so concurrent callers never see each other's texts.

#include <string>

#include "foundation/Failure.h"
#include "foundation/Localization.h"

std::string& LastTagError();

// Stores the text in LastTagError and copies it into *error (when given and not that very
// string). Returns false, for "return FailTag(error, ...)".
bool FailTag(std::string* error, std::string text);

// The words of the inner failure (foundation/Failure.h; plain text as it is) when there is one,
// else the text of the fallback's locale key.
inline std::string TextOr(const std::string& inner, const char* fallbackKey) {
  return inner.empty() ? LocalizeUtf8(fallbackKey) : FailureText(inner);
}
