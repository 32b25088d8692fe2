// The device tree above an ALSA card, read from a sysfs tree built in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/text/Utf.h"
#include "platform/audio/linux/SysfsDeviceTree.h"
#include "support/TempDir.h"

namespace zaudio {
namespace {

namespace fs = std::filesystem;

// Builds the folders and links that sysfs would show for a USB sound card. The card's device link
// leads to the interface folder, and the chain is then read upwards from there, one node per
// folder, to the PCI root.
TEST(SysfsDeviceTree, UsbInterfaceChainCarriesVidPidAndDriver) {
  ztest::TempDir t;
  const fs::path pci = t / "devices/pci0000:00/0000:00:14.0";
  const fs::path dev = pci / "usb1/1-2";
  const fs::path iface = dev / "1-2:1.0";
  ztest::WriteFile(pci / "vendor", "0x8086\n");
  ztest::WriteFile(pci / "device", "0xa36d\n");
  ztest::WriteFile(dev / "idVendor", "20b1\n");
  ztest::WriteFile(dev / "idProduct", "0008\n");
  ztest::WriteFile(dev / "bcdDevice", "0100\n");
  ztest::WriteFile(dev / "product", "XMOS DAC\n");
  ztest::WriteFile(iface / "bInterfaceNumber", "01\n");
  ztest::WriteFile(iface / "interface", "USB Audio 2.0\n");
  fs::create_directories(t / "bus/drivers/snd-usb-audio");
  fs::create_directories(t / "bus/drivers/usb");
  fs::create_directory_symlink(t / "bus/drivers/snd-usb-audio", iface / "driver");
  fs::create_directory_symlink(t / "bus/drivers/usb", dev / "driver");
  ztest::WriteFile(t / "module/snd_usb_audio/version", "2.1.0\n");
  // The driver version is reached through links: the interface's driver, that driver's module,
  // then the version file. The usb driver gets no module link, so its version stays empty.
  fs::create_directory_symlink(t / "module/snd_usb_audio", t / "bus/drivers/snd-usb-audio/module");
  fs::create_directories(t / "class/sound");
  fs::create_directories(t / "class/sound/card1");
  fs::create_directory_symlink(iface, t / "class/sound/card1/device");

  const std::string path = SysfsCardDevicePath(1, t.Str());
  EXPECT_EQ(fs::path(path), fs::canonical(iface));
  // No card7 folder exists, which gives an empty path.
  EXPECT_EQ(SysfsCardDevicePath(7, t.Str()), "");

  const auto chain = SysfsDevNodeChain(path);
  ASSERT_EQ(chain.size(), 5u);  // interface, device, usb1, the PCI controller, the PCI root
  // The interface folder has no idVendor or idProduct of its own, so both come from the device
  // folder above it, in upper case; MI_01 is its bInterfaceNumber. The newline ending each file is
  // dropped.
  EXPECT_EQ(chain[0].instanceId, u"USB\\VID_20B1&PID_0008&MI_01\\1-2:1.0");
  ASSERT_EQ(chain[0].hardwareIds.size(), 2u);
  EXPECT_EQ(chain[0].hardwareIds[0], u"USB\\VID_20B1&PID_0008&REV_0100&MI_01");
  EXPECT_EQ(chain[0].service, u"snd-usb-audio");
  EXPECT_EQ(chain[0].description, u"USB Audio 2.0");
  EXPECT_EQ(chain[0].driverVersion, u"2.1.0");
  EXPECT_EQ(chain[1].instanceId, u"USB\\VID_20B1&PID_0008\\1-2");
  EXPECT_EQ(chain[1].service, u"usb");
  EXPECT_EQ(chain[1].description, u"XMOS DAC");
  EXPECT_EQ(chain[1].driverVersion, u"");  // a driver without a module version
  // The 0x prefix goes and the digits turn upper case, 0xa36d giving A36D; the last part is the
  // folder's name.
  EXPECT_EQ(chain[3].instanceId, u"PCI\\VEN_8086&DEV_A36D\\0000:00:14.0");
  EXPECT_TRUE(SysfsDevNodeChain((t / "devices/missing").string()).empty());
}

}  // namespace
}  // namespace zaudio
