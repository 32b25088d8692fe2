/*
 * Makes the given language active, falling back to the stored setting.
 */
#include "app/session/InterfaceLanguage.h"

#include "foundation/Localization.h"

void ApplyInterfaceLanguage(const AppSettings& settings, std::string_view given) {
  SetUiLanguage(!given.empty() ? given : std::string_view(settings.uiLanguage));
}
