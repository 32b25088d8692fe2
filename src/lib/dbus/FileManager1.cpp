#include "lib/dbus/FileManager1.h"

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>

namespace zdbus {

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = "org.freedesktop.FileManager1";
// Long enough for a file manager that the bus starts on demand.
constexpr auto kCallTimeout = std::chrono::milliseconds(3000);

}  // namespace

bool ShowItemsInFileManager(const std::vector<std::string>& uris) {
  try {
    auto connection = sdbus::createSessionBusConnection();
    auto proxy = sdbus::createProxy(*connection, kName, kPath);
    proxy->callMethod("ShowItems")
        .onInterface(kInterface)
        .withTimeout(kCallTimeout)
        .withArguments(uris, std::string());
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

}  // namespace zdbus
