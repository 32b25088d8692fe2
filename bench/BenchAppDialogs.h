#pragma once
// Application dialogs that answer nothing: a benchmark's messages go nowhere.

#include <string>

#include "dialogs/AppDialogs.h"

namespace bench {

class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

}  // namespace bench
