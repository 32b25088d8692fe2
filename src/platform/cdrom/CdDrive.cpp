/*
 * Chooses the process's CD drive system: an installed one if present, else a default built on
 * first use from the environment.
 */
#include "platform/cdrom/CdDrive.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "lib/text/TerminalText.h"
#include "platform/cdrom/linux/LinuxCdDrive.h"
#include "platform/cdrom/sim/ImageDrive.h"
#include "platform/sys/System.h"

namespace zcdrom {

namespace {

// Names a disc description; when set, the image drive replaces the machine's drives.
constexpr char kImageVariable[] = "ZELVO_CD_IMAGE";

std::atomic<DriveSystem*> g_installed{nullptr};

DriveSystem& DefaultSystem() {
  // Built once, at the first call that finds nothing installed; later changes to the environment
  // variable have no effect on it.
  static std::unique_ptr<DriveSystem> system = [] {
    std::string error;
    auto created = DriveSystem::CreateDefault(&error);
    if (!error.empty()) std::fprintf(stderr, "%s\n", TerminalText(error).c_str());
    return created;
  }();
  return *system;
}

}  // namespace

std::unique_ptr<DriveSystem> DriveSystem::CreateDefault(std::string* error) {
  const std::string image = zsys::GetEnv(kImageVariable);
  if (image.empty()) return std::make_unique<LinuxDriveSystem>();
  auto images = std::make_unique<ImageDriveSystem>();
  std::string text;
  // A description that fails to load still yields the image system, not the machine's drives.
  if (!images->LoadDescription(image, text) && error) *error = text;
  return images;
}

DriveSystem& DriveSystem::Instance() {
  DriveSystem* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : DefaultSystem();
}

void DriveSystem::SetInstance(DriveSystem* system) {
  // The caller keeps ownership, and null brings the default back. Release pairs with the acquire
  // in Instance, so readers see a fully built system.
  g_installed.store(system, std::memory_order_release);
}

}  // namespace zcdrom
