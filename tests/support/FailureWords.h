#pragma once
// The words of a packed failure (foundation/Failure.h) in Simplified Chinese, the language of the
// texts the engine's, the outputs' and the scripts' tests compare. Switches the interface language
// to zh-CN when another one is active; a test whose threads may turn failures into words while it
// runs sets the language before they start (SetUiLanguage in its SetUp).

#include <string>
#include <string_view>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"

namespace ztest {

inline std::string ZhCnText(std::string_view failure) {
  constexpr char kProbe[] = "error.engine.output_failed";
  if (CurrentUiLanguageCode() != "zh-CN" ||
      std::u16string_view(Localize(kProbe)) == u"error.engine.output_failed")
    SetUiLanguage("zh-CN");
  return FailureText(failure);
}

// The words of a failure carried in UTF-16 (a packed failure or plain text) in American English;
// switches the interface language to en-US when another one is active.
inline std::u16string EnUsWords(std::u16string_view failure) {
  if (CurrentUiLanguageCode() != "en-US") SetUiLanguage("en-US");
  return FailureTextWide(WideToUtf8(failure));
}

}  // namespace ztest
