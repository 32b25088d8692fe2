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
  if (!IsFailureCode(failure)) return OutsideText(failure);
  static const LocaleTable table = [] {
    LocaleTable t;
    std::string resolved;
    LoadLocaleTables("zh-CN", resolved, t);
    return t;
  }();
  const std::string key(FailureKey(failure));
  std::vector<std::u16string> args;
  for (const std::string& a : FailureArgs(failure))
    args.push_back(Utf8ToWide(ChineseFailureText(a)));
  const auto found = table.find(key);
  // A key without a text is shown as itself with its arguments, the same in every language.
  if (found == table.end()) return WideToUtf8(LocalizeFormat(key.c_str(), args));
  return WideToUtf8(FillPlaceholders(found->second, args));
}

}  // namespace ztest
