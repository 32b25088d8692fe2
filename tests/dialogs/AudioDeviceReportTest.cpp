// The audio-device report: the output path, every endpoint with its identity, and a USB card's
// driver and device chain read from a sysfs tree built in a temporary folder.
#include "dialogs/AudioDeviceReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "output/AudioDeviceIdentity.h"
#include "output/RenderDevices.h"
#include "platform/audio/linux/SysfsDeviceTree.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using zaudio::SimEndpointConfig;

// Looks the text up at each call, so expectations follow the language in use and do not depend on
// the wording of a translation.
std::u16string T(const char* key) { return Localize(key); }

SimEndpointConfig Device(const char16_t* id, const char16_t* name) {
  SimEndpointConfig c;
  c.id = id;
  c.name = name;
  return c;
}

// The endpoint's lines: from its heading (starting with prefix) to the blank line after it.
std::u16string Block(const std::u16string& text, const std::u16string& prefix) {
  // The line break in front of the prefix makes the heading match only at the start of a line; at
  // + 2 then steps over that break.
  const size_t at = text.find(u"\r\n" + prefix);
  if (at == std::u16string::npos) return {};
  const size_t end = text.find(u"\r\n\r\n", at + 2);
  // Counting end - at characters from at + 2 stops just behind the last line's own break. In
  // "\r\n2. A\r\nx\r\n\r\n", at is 0 and end is 9, so nine characters from position 2 give "2.
  // A\r\nx\r\n". Without a blank line the rest of the text is returned.
  return text.substr(at + 2, end == std::u16string::npos ? std::u16string::npos : end - at);
}

std::u16string Line(const char* key, const std::u16string& value) {
  return T(key) + u": " + value + u"\r\n";
}

TEST(AudioDeviceReport, WithoutEndpointsTheSectionSaysSoOnly) {
  // The harness comes first in each test that builds a report, so that the endpoints listed are
  // the simulated ones. Here it has none, and then not even the system default gets an entry.
  ztest::SimAudioHarness h;
  const std::u16string section = BuildWasapiDeviceSection({});
  EXPECT_EQ(section, T("dlg.device_info.wasapi_section") + u"\r\n" + std::u16string(20, u'=') +
                         u"\r\n\r\n" + T("dlg.device_info.no_wasapi") + u"\r\n\r\n");
  const std::u16string report = BuildAudioDeviceReport({0, true, u""});
  // rfind with position 0 can match only at the very start, so this checks that the report begins
  // with the header and the backend line.
  EXPECT_EQ(report.rfind(T("dlg.device_info.header") + u"\r\n" + std::u16string(20, u'=') +
                             u"\r\n\r\n" + T("dlg.device_info.current_backend") +
                             T("dlg.device_info.backend_wasapi_ex") + u"\r\n\r\n",
                         0),
            0u);
  EXPECT_NE(report.find(section), std::u16string::npos);
  // Nothing may follow the ASIO section, whose underline is 11 characters long where the other
  // headings have 20.
  EXPECT_TRUE(report.ends_with(T("dlg.device_info.asio_section") + u"\r\n" +
                               std::u16string(11, u'=') + u"\r\n\r\n" +
                               T("dlg.device_info.asio_disabled") + u"\r\n\r\n"));
}

// Entry 1 is the system default, so the endpoints are numbered from 2 in the order they were
// added: the speakers are 2 and the nameless one is 3.
TEST(AudioDeviceReport, MarksTheCurrentOutputAndNamesNamelessEndpoints) {
  ztest::SimAudioHarness h;
  h.AddEndpoint(Device(u"{sim}.spk", u"Speakers"));
  h.AddEndpoint(Device(u"{sim}.anon", u""));
  h.Enumerator().SetDefault(u"{sim}.spk");
  const std::u16string current = T("dlg.device_info.current_out");
  struct Case {
    AudioOutputState output;
    int marked;  // 1-based endpoint number marked current, 0 none
    const char16_t* backend;
  };
  // An empty id marks the system default, and a given id marks its own entry, also under DSD
  // Native. Under ASIO no entry is marked, although the id is empty there too.
  const Case cases[] = {
      {{0, false, u""}, 1, nullptr},
      {{0, true, u"{sim}.anon"}, 3, nullptr},
      {{2, false, u"{sim}.spk"}, 2, u"DSD Native"},
      {{1, false, u""}, 0, u"ASIO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    const std::u16string report = BuildAudioDeviceReport(c.output);
    if (c.backend) {
      EXPECT_NE(report.find(T("dlg.device_info.current_backend") + c.backend + u"\r\n"),
                std::u16string::npos);
    }
    const std::u16string heads[] = {u"1. " + SystemDefaultDeviceName() + u" (Speakers)",
                                    u"2. Speakers", u"3. " + T("dlg.device_info.unnamed_device")};
    for (int i = 0; i < 3; ++i) {
      // The line break belongs to the text looked for, so a mark on the wrong entry fails as well:
      // with entry 1 current, "2. Speakers" must be followed directly by the break.
      const std::u16string want = heads[i] + (c.marked == i + 1 ? current : u"") + u"\r\n";
      EXPECT_NE(report.find(u"\r\n" + want), std::u16string::npos) << WideToUtf8(want);
    }
  }
  const std::u16string first = Block(BuildAudioDeviceReport({}), u"1. ");
  // The default entry shows a fixed text in place of an id, and a value that cannot be found shows
  // the "empty" text instead of dropping its line.
  EXPECT_NE(first.find(Line("dlg.device_info.device_id", T("dlg.device_info.default_device"))),
            std::u16string::npos);
  EXPECT_NE(first.find(Line("dlg.device_info.driver_ver", T("dlg.device_info.empty"))),
            std::u16string::npos);
  const std::u16string anon = Block(BuildAudioDeviceReport({}), u"3. ");
  EXPECT_NE(anon.find(Line("dlg.device_info.device_id", u"{sim}.anon")), std::u16string::npos);
  EXPECT_NE(anon.find(Line("dlg.device_info.instance_id", T("dlg.device_info.empty"))),
            std::u16string::npos);
}

// A sound server's device shows its id and name only; a card's device shows what ALSA names the
// card before its device-tree lines.
TEST(AudioDeviceReport, SoftwareDevicesShowNoHardwareLinesCardsShowAlsaNames) {
  ztest::SimAudioHarness h;
  SimEndpointConfig server = Device(u"pipewire", u"PipeWire Sound Server");
  // This flag is what leaves the server with only the id and endpoint lines; the card below keeps
  // the default and gets the hardware lines, filled with the "empty" text where nothing is known.
  server.hasHardware = false;
  SimEndpointConfig card = Device(u"hw:CARD=PCH,DEV=0", u"HDA Intel PCH, ALC892 Analog");
  // The number and short id are shown together as "0 (PCH)"; the other two strings become the
  // driver and name lines.
  card.card = {0, u"PCH", u"HDA-Intel", u"HDA Intel PCH at 0xf7f10000 irq 32"};
  h.AddEndpoint(server);
  h.AddEndpoint(card);
  h.Enumerator().SetDefault(u"pipewire");
  const std::u16string report = BuildAudioDeviceReport({});
  const std::u16string none = T("dlg.device_info.empty");
  // The whole block is compared, so an additional line, a missing one or a changed order fails.
  EXPECT_EQ(Block(report, u"2. "), u"2. PipeWire Sound Server\r\n" +
                                       Line("dlg.device_info.device_id", u"pipewire") +
                                       Line("dlg.device_info.endpoint", u"PipeWire Sound Server"));
  EXPECT_EQ(Block(report, u"3. "),
            u"3. HDA Intel PCH, ALC892 Analog\r\n" +
                Line("dlg.device_info.device_id", u"hw:CARD=PCH,DEV=0") +
                Line("dlg.device_info.card", u"0 (PCH)") +
                Line("dlg.device_info.card_driver", u"HDA-Intel") +
                Line("dlg.device_info.card_name", u"HDA Intel PCH at 0xf7f10000 irq 32") +
                Line("dlg.device_info.instance_id", none) +
                Line("dlg.device_info.endpoint", u"HDA Intel PCH, ALC892 Analog") +
                Line("dlg.device_info.driver_svc", none) +
                Line("dlg.device_info.driver_desc", none) +
                Line("dlg.device_info.driver_ver", none) + Line("dlg.device_info.hw_id", none) +
                Line("dlg.device_info.instance_chain", none));
  // The system default follows the default device: here the server.
  EXPECT_EQ(Block(report, u"1. ").find(T("dlg.device_info.instance_id")), std::u16string::npos);
}

// The tree has the USB interface inside its device, below a root hub and a PCI controller. The
// path found for card 1 leads to the interface, and the chain climbs from there through the
// parents.
TEST(AudioDeviceReport, UsbCardShowsItsDriverAndChainOfParents) {
  ztest::TempDir t;
  const fs::path pci = t / "devices/pci0000:00/0000:00:14.0";
  const fs::path dev = pci / "usb1/1-2";
  const fs::path iface = dev / "1-2:1.0";
  // The values end in a line break and carry a 0x prefix, as in sysfs. The chain must show them
  // bare and in upper case: 0xa36d becomes DEV_A36D.
  ztest::WriteFile(pci / "vendor", "0x8086\n");
  ztest::WriteFile(pci / "device", "0xa36d\n");
  ztest::WriteFile(dev / "idVendor", "20b1\n");
  ztest::WriteFile(dev / "idProduct", "0008\n");
  ztest::WriteFile(dev / "product", "XMOS DAC\n");
  ztest::WriteFile(iface / "bInterfaceNumber", "01\n");
  // The interface's own text is expected as the driver description, not the product name of the
  // device above it.
  ztest::WriteFile(iface / "interface", "USB Audio 2.0\n");
  fs::create_directories(t / "bus/drivers/snd-usb-audio");
  fs::create_directories(t / "bus/drivers/usb");
  // The target comes first and the link second. The driver's name is the last part of the target,
  // which gives the service line "snd-usb-audio".
  fs::create_directory_symlink(t / "bus/drivers/snd-usb-audio", iface / "driver");
  fs::create_directory_symlink(t / "bus/drivers/usb", dev / "driver");
  // The version is reached from the interface through driver and then module, so both links are
  // needed for the 2.1.0 in the report.
  ztest::WriteFile(t / "module/snd_usb_audio/version", "2.1.0\n");
  fs::create_directory_symlink(t / "module/snd_usb_audio", t / "bus/drivers/snd-usb-audio/module");
  fs::create_directories(t / "class/sound/card1");
  fs::create_directory_symlink(iface, t / "class/sound/card1/device");
  // The temporary folder stands in for the sysfs root, so the result does not depend on the sound
  // cards of the machine running the test.
  const std::string card = zaudio::SysfsCardDevicePath(1, t.Str());
  ASSERT_FALSE(card.empty());

  ztest::SimAudioHarness h;
  SimEndpointConfig cfg = Device(u"hw:CARD=DAC,DEV=0", u"XMOS DAC");
  // The endpoint and the chain registered below are joined by this path, so both must use the same
  // string.
  cfg.identityPaths = {Utf8ToWide(card)};
  h.AddEndpoint(cfg);
  h.Enumerator().AddDevNodeChain(Utf8ToWide(card), zaudio::SysfsDevNodeChain(card));
  EXPECT_EQ(EndpointInstanceId(u"hw:CARD=DAC,DEV=0"), Utf8ToWide(card));
  // An endpoint that was not added yields an empty id, not an error.
  EXPECT_EQ(EndpointInstanceId(u"hw:CARD=Gone,DEV=0"), u"");

  const std::u16string block = Block(BuildAudioDeviceReport({}), u"2. XMOS DAC");
  // The hardware id names the device without its interface, while the chain's first link adds
  // MI_01 from bInterfaceNumber. usb1 and pci0000:00 have no id files in the tree and so appear
  // under the plain DEVICE prefix.
  const std::u16string want =
      u"2. XMOS DAC\r\n" + Line("dlg.device_info.device_id", u"hw:CARD=DAC,DEV=0") +
      Line("dlg.device_info.instance_id", Utf8ToWide(card)) +
      Line("dlg.device_info.endpoint", u"XMOS DAC") +
      Line("dlg.device_info.driver_svc", u"snd-usb-audio") +
      Line("dlg.device_info.driver_desc", u"USB Audio 2.0") +
      Line("dlg.device_info.driver_ver", u"2.1.0") +
      Line("dlg.device_info.hw_id", u"USB\\VID_20B1&PID_0008") +
      Line("dlg.device_info.instance_chain",
           u"USB\\VID_20B1&PID_0008&MI_01\\1-2:1.0 <- USB\\VID_20B1&PID_0008\\1-2 <- "
           u"DEVICE\\usb1 <- PCI\\VEN_8086&DEV_A36D\\0000:00:14.0 <- DEVICE\\pci0000:00");
  EXPECT_EQ(block, want);
}

}  // namespace
