#pragma once
// The library's advanced filter dialog: seven drop-downs whose rows carry check boxes (artist
// gender, artist kind, genre, decade, rating, file type, bit rate), so that several values can be
// ticked while a list stays open; a closed list shows the ticked labels. The first row ("all")
// clears its dimension. Reset clears every dimension; OK writes the ticked values, in table
// order, into the filter and ends with 1; Cancel ends with 2 and leaves the filter alone. Values
// of the incoming filter that no choice holds are dropped at OK. UI thread.

#include <memory>
#include <string>
#include <vector>

#include "foundation/LibraryFilter.h"
#include "platform/window/WindowTypes.h"

class ScriptedDialog;

inline constexpr int kAdvancedFilterDimensions = 7;

struct FilterChoice {
  const char* value;     // stored in the filter
  const char* labelKey;  // its text
};

struct FilterDimension {
  const char* name;  // in the printed records
  int32_t labelId;
  const char* labelKey;
  int32_t comboId;
  std::vector<FilterChoice> choices;
  std::vector<std::string> LibraryFilter::*list;
};

// The seven dimensions in the dialog's order, top to bottom.
const std::vector<FilterDimension>& AdvancedFilterDimensions();

// The face of a dimension: the ticked labels joined by "、" for Chinese and Japanese, ", "
// otherwise; the "all" text when nothing is ticked.
std::u16string AdvancedFilterSummary(const std::vector<std::u16string>& tickedLabels,
                                     const std::string& languageCode);

// Runs the dialog over owner with the application's windows disabled; 1 (OK, the filter holds
// the new lists) or 2 (cancelled, the filter untouched).
int RunAdvancedFilterDialog(zwin::WindowHandle owner, LibraryFilter* filter);

std::unique_ptr<ScriptedDialog> MakeAdvancedFilterDialogScript();
