#pragma once
// The words of a failure (foundation/Failure.h) in Simplified Chinese, the language the program
// starts in, for tests that check the Chinese texts word for word. The zh-CN table is read on its
// own: the active language and its tables stay as they are.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"

namespace ztest {

inline std::string ChineseFailureText(std::string_view failure) {
  if (!IsFailureCode(failure)) return std::string(failure);
  static const LocaleTable table = [] {
    LocaleTable t;
    std::string resolved;
    LoadLocaleTables("zh-CN", resolved, t);
    return t;
  }();
  const std::string key(FailureKey(failure));
  const auto found = table.find(key);
  std::u16string text = found == table.end() ? Utf8ToWide(key) : found->second;
  const std::vector<std::string> args = FailureArgs(failure);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string placeholder = u"{" + Utf8ToWide(std::to_string(i)) + u"}";
    const std::u16string arg = Utf8ToWide(ChineseFailureText(args[i]));
    for (size_t at = text.find(placeholder); at != std::u16string::npos;
         at = text.find(placeholder, at + arg.size()))
      text.replace(at, placeholder.size(), arg);
  }
  return WideToUtf8(text);
}

}  // namespace ztest
