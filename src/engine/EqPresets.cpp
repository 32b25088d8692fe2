/*
 * Supplies the fixed table of equalizer presets, each row pairing a display name and text key with
 * a preamp and ten band gains from low to high. Callers address rows by position, so inserting or
 * moving one changes what a stored index selects; append new rows instead. Row 0 has to stay the
 * all-zero one, because ResetToFlat reports index 0 after clearing the gains.
 */
#include "engine/EqPresets.h"

const std::vector<EqPreset>& EqPresetTable() {
  // A function-local static is initialised once even when several threads make the first call
  // together, and the returned reference stays valid until program exit.
  static const std::vector<EqPreset> kTable = {
      {u"平直", "eq.preset.flat", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {u"古典", "eq.preset.classical", 0, {0, 0, 0, 0, 0, 0, -7, -7, -7, -9}},
      {u"俱乐部", "eq.preset.club", 0, {0, 0, 8, 5, 5, 5, 3, 0, 0, 0}},
      {u"舞曲", "eq.preset.dance", 0, {9, 7, 2, 0, 0, -5, -7, -7, 0, 0}},
      {u"全低音", "eq.preset.full_bass", -3, {8, 8, 8, 4, 0, -4, -6, -8, -10, -11}},
      {u"低音+高音", "eq.preset.bass_treble", -3, {7, 5, 0, -5, -3, 1, 6, 9, 11, 12}},
      {u"全高音", "eq.preset.full_treble", -2, {-9, -9, -9, -4, 1, 8, 11, 12, 12, 12}},
      {u"耳机", "eq.preset.headphones", -2, {4, 8, 4, -2, -1, 1, 4, 8, 11, 12}},
      {u"大厅", "eq.preset.hall", -2, {9, 9, 5, 4, 0, -4, -4, -4, 0, 0}},
      {u"现场", "eq.preset.live", 0, {-4, 0, 4, 5, 5, 5, 4, 2, 2, 2}},
      {u"派对", "eq.preset.party", -2, {7, 7, 0, 0, 0, 0, 0, 0, 7, 7}},
      {u"流行", "eq.preset.pop", 0, {-1, 3, 6, 7, 5, 0, -2, -2, -1, -1}},
      {u"雷鬼", "eq.preset.reggae", 0, {0, 0, 0, -4, 0, 5, 6, 0, 0, 0}},
      {u"摇滚", "eq.preset.rock", -2, {7, 4, -4, -6, -2, 3, 7, 10, 11, 11}},
      {u"柔和", "eq.preset.soft", -1, {4, 1, 0, -2, 0, 3, 6, 8, 10, 11}},
      {u"软摇滚", "eq.preset.soft_rock", -1, {4, 4, 2, 0, -3, -4, -2, 0, 2, 7}},
      {u"斯卡", "eq.preset.ska", -2, {-2, -3, -3, 0, 2, 3, 5, 6, 7, 5}},
      {u"电子", "eq.preset.electronic", -3, {6, 4, 0, -3, -2, 0, 5, 6, 6, 5}},
      {u"爵士", "eq.preset.jazz", -4, {0, 0, 0, 2, 3, 4, 3, 1, 1, 2}},
      {u"人声增强", "eq.preset.vocal", -2, {-2, -3, -2, 1, 3, 4, 3, 1, 0, -1}},
      {u"低音增强", "eq.preset.bass_boost", -5, {8, 7, 5, 3, 0, -2, -3, -3, -3, -4}},
  };
  return kTable;
}
