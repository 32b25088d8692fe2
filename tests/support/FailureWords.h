#pragma once
// The words of a packed failure (foundation/Failure.h) in Simplified Chinese, the language of the
// texts the engine's, the outputs' and the scripts' tests compare. Switches the interface language
// to zh-CN when another one is active; a test whose threads may turn failures into words while it
// runs sets the language before they start (SetUiLanguage in its SetUp).

#include <string>
#include <string_view>

#include "foundation/Failure.h"
#include "foundation/Localization.h"

namespace ztest {

inline std::string ZhCnText(std::string_view failure) {
  constexpr char kProbe[] = "error.engine.output_failed";
  if (CurrentUiLanguageCode() != "zh-CN" ||
      std::u16string_view(Localize(kProbe)) == u"error.engine.output_failed")
    SetUiLanguage("zh-CN");
  return FailureText(failure);
}

}  // namespace ztest
