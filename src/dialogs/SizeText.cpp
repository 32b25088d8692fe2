/*
 * Writes an already scaled size as localized text; the value is not converted between units.
 */
#include "dialogs/SizeText.h"

#include "foundation/Localization.h"
#include "lib/text/Utf.h"

std::u16string LocalizeSize(double value, int digits, SizeUnit unit) {
  // Indexed by SizeUnit, so both must keep the same order.
  static constexpr const char* kUnitKeys[] = {"format.size_bytes", "format.size_kb",
                                              "format.size_mb", "format.size_gb"};
  return LocalizeFormat(kUnitKeys[static_cast<size_t>(unit)],
                        {Utf8ToWide(LocalizeDecimal(value, digits))});
}
