#include "lib/dbus/PortalSettings.h"

#include <chrono>
#include <memory>
#include <sdbus-c++/sdbus-c++.h>
#include <string>

namespace zdbus {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr auto kCallTimeout = std::chrono::milliseconds(500);
constexpr uint32_t kHighContrast = 1;

// The portal's Read answers a variant that may itself hold a variant.
std::optional<uint32_t> UnwrapUint(const sdbus::Variant& v) {
  if (v.containsValueOfType<uint32_t>()) return v.get<uint32_t>();
  if (v.containsValueOfType<sdbus::Variant>()) return UnwrapUint(v.get<sdbus::Variant>());
  return std::nullopt;
}

std::optional<uint32_t> ReadUint(sdbus::IProxy& proxy, const std::string& key) {
  try {
    sdbus::Variant value;
    proxy.callMethod("Read")
        .onInterface(kSettingsInterface)
        .withTimeout(kCallTimeout)
        .withArguments(std::string(kAppearanceNamespace), key)
        .storeResultsTo(value);
    return UnwrapUint(value);
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

}  // namespace

PortalAppearance ReadPortalAppearance() {
  PortalAppearance out;
  try {
    auto connection = sdbus::createSessionBusConnection();
    auto proxy = sdbus::createProxy(*connection, kPortalName, kPortalPath);
    out.colorScheme = ReadUint(*proxy, "color-scheme");
    out.highContrast = ReadUint(*proxy, "contrast").value_or(0) == kHighContrast;
  } catch (const sdbus::Error&) {
    // No session bus: no portal.
  }
  return out;
}

}  // namespace zdbus
