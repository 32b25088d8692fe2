// The dialogs of zelvo --dialog: one line each.
#include "dialogs/AboutDialog.h"
#include "dialogs/AdvancedFilterDialog.h"
#include "dialogs/AudioDeviceReportDialog.h"
#include "dialogs/DialogScript.h"
#include "dialogs/EqDialog.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/SkinManagerDialog.h"
#include "dialogs/TagEditorDialog.h"
#include "dialogs/TrackPropertiesDialog.h"

// Six entries give the script maker as their second member. The two that need files leave it null
// and give a different maker as the third, with the argument text to show in the fourth.
const std::vector<DialogScriptEntry>& DialogScriptTable() {
  // Built on the first call and kept afterwards, so the returned reference stays valid.
  static const std::vector<DialogScriptEntry> table = {
      {"eq", &MakeEqDialogScript},
      {"filter", &MakeAdvancedFilterDialogScript},
      {"about", &MakeAboutDialogScript},
      {"settings", &MakeSettingsDialogScript},
      {"skins", &MakeSkinManagerDialogScript},
      {"devices", &MakeAudioDeviceReportDialogScript},
      {"properties", nullptr, &MakeTrackPropertiesDialogScript, "FILE"},
      {"tags", nullptr, &MakeTagEditorDialogScript, "FILE|--batch FILE..."},
  };
  return table;
}
