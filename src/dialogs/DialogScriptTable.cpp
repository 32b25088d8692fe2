// The dialogs of zelvo --dialog: one line each.
#include "dialogs/AboutDialog.h"
#include "dialogs/DialogScript.h"

const std::vector<DialogScriptEntry>& DialogScriptTable() {
  static const std::vector<DialogScriptEntry> table = {
      {"about", &MakeAboutDialogScript},
  };
  return table;
}
