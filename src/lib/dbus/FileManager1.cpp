#include "lib/dbus/FileManager1.h"

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>

namespace zdbus {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// A file manager started by the bus for the call may take a moment to come up.
constexpr auto kCallTimeout = std::chrono::milliseconds(3000);

}  // namespace

bool ShowItemsInFileManager(const std::vector<std::string>& uris) {
  try {
    auto connection = sdbus::createSessionBusConnection();
    auto proxy = sdbus::createProxy(*connection, kFileManagerName, kFileManagerPath);
    proxy->callMethod("ShowItems")
        .onInterface(kFileManagerName)
        .withTimeout(kCallTimeout)
        .withArguments(uris, std::string());
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

}  // namespace zdbus
