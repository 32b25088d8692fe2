// Device lists, names, capability probes and USB identification of render endpoints.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Localization.h"
#include "output/EndpointVolumeSave.h"
#include "output/RenderDevices.h"
#include "output/UsbAudioHardware.h"
#include "support/SimAudioHarness.h"

namespace {

using zaudio::DevNode;
using zaudio::SimEndpointConfig;
using zaudio::WaveFormat;

// Sets only the id and name; formats, identity paths and the rest keep their defaults until a test
// fills them in.
SimEndpointConfig Device(const char16_t* id, const char16_t* name) {
  SimEndpointConfig c;
  c.id = id;
  c.name = name;
  return c;
}

TEST(RenderDevices, ListHeadIsTheSystemDefault) {
  {
    ztest::SimAudioHarness h;
    const auto list = EnumerateRenderDevices();
    ASSERT_EQ(list.size(), 1u);
    // The head entry exists even with no endpoints, and its empty id stands for whatever the
    // system default is.
    EXPECT_EQ(list[0].id, u"");
    EXPECT_EQ(list[0].name, SystemDefaultDeviceName());
    // Named in the interface language.
    SetUiLanguage("de-DE");
    // The list is built again on each call, so a language change shows in the next one.
    EXPECT_EQ(EnumerateRenderDevices()[0].name, u"Systemstandard");
    SetUiLanguage("en-US");
    EXPECT_EQ(EnumerateRenderDevices()[0].name, u"System default");
  }
  {
    ztest::SimAudioHarness h;
    h.AddEndpoint(Device(u"{sim}.b", u"Speakers"));
    h.AddEndpoint(Device(u"{sim}.c", u""));
    auto gone = h.AddEndpoint(Device(u"{sim}.d", u"Disabled"));
    // Disabled only after it was added, so the endpoint stays registered and the list has to skip
    // it: the head, b and c make three.
    gone->SetState(zaudio::kDeviceDisabled);
    h.Enumerator().SetDefault(u"{sim}.b");
    const auto list = EnumerateRenderDevices();
    ASSERT_EQ(list.size(), 3u);
    // With a default endpoint set, its name is appended in brackets; the block above has none and
    // gets the bare text.
    EXPECT_EQ(list[0].name, SystemDefaultDeviceName() + u" (Speakers)");
    EXPECT_EQ(list[1].id, u"{sim}.b");
    EXPECT_EQ(list[1].name, u"Speakers");
    EXPECT_EQ(list[2].name, u"{sim}.c");  // no friendly name: the id
    EXPECT_EQ(GetDefaultRenderDeviceId(), u"{sim}.b");
    // An empty id resolves to the default endpoint, while an unknown id gives an empty name, not
    // the id as in the list.
    EXPECT_EQ(GetRenderDeviceFriendlyName(u""), u"Speakers");
    EXPECT_EQ(GetRenderDeviceFriendlyName(u"{sim}.missing"), u"");
  }
}

// The silent null device is named in the interface language wherever the window shows a name.
TEST(RenderDevices, TheNullDeviceIsNamedInTheInterfaceLanguage) {
  ztest::SimAudioHarness h;
  h.AddEndpoint(Device(u"null", u"Null device (silent)"));
  h.Enumerator().SetDefault(u"null");
  SetUiLanguage("de-DE");
  ASSERT_EQ(EnumerateRenderDevices().size(), 2u);
  EXPECT_EQ(EnumerateRenderDevices()[1].name, u"Nullgerät (stumm)");
  EXPECT_EQ(GetRenderDeviceFriendlyName(u"null"), u"Nullgerät (stumm)");
  EXPECT_EQ(GetDefaultRenderDeviceName(), u"Nullgerät (stumm)");
  SetUiLanguage("fr-FR");
  EXPECT_EQ(GetRenderDeviceFriendlyName(u"null"), u"Périphérique nul (silencieux)");
  // The language is set through a free function and not through the harness, so English is put
  // back for later tests.
  SetUiLanguage("en-US");
}

TEST(RenderDevices, StandardRatesAreElevenDescending) {
  const std::vector<int32_t> want = {1536000, 768000, 705600, 384000, 352800, 192000,
                                     176400,  96000,  88200,  48000,  44100};
  EXPECT_EQ(StandardPcmRates(), want);
  // Equal addresses mean both calls return a reference to one shared list, not a fresh copy.
  EXPECT_EQ(&StandardPcmRates(), &StandardPcmRates());
}

TEST(RenderDevices, CapabilityProbeListsSharedAndExclusiveRates) {
  ztest::SimAudioHarness h;
  SimEndpointConfig c = Device(u"{sim}.dac", u"DAC");
  // The two bit sizes are the 32-bit container and the 24 valid bits; the probe must report the
  // valid bits as mixBits.
  c.mixFormat = WaveFormat::Extensible(48000, 2, 32, 24, false, 3);
  c.sharedFormats = {WaveFormat::Extensible(44100, 2, 16, 16, false, 3)};
  c.exclusiveFormats =
      zaudio::SimFormatsAtRates({96000, 192000}, WaveFormat::Extensible(0, 2, 24, 24, false, 3));
  h.AddEndpoint(c);
  const AudioDeviceCaps caps = ProbeRenderDeviceCaps(u"{sim}.dac");
  EXPECT_EQ(caps.name, u"DAC");
  EXPECT_EQ(caps.mixRate, 48000);
  EXPECT_EQ(caps.mixChannels, 2);
  EXPECT_EQ(caps.mixBits, 24);
  // Both rate lists start with the mix rate 48000, although neither configured format list
  // contains it. The comparison depends on order: 44100 follows here, 96000 and then 192000 in the
  // exclusive list.
  EXPECT_EQ(caps.sharedRates, (std::vector<int32_t>{48000, 44100}));
  EXPECT_EQ(caps.exclusiveRates, (std::vector<int32_t>{48000, 96000, 192000}));
  const AudioDeviceCaps none = ProbeRenderDeviceCaps(u"{sim}.missing");
  // For an unknown id the name falls back to the id, and a mixRate of 0 shows that nothing was
  // probed.
  EXPECT_EQ(none.name, u"{sim}.missing");
  EXPECT_EQ(none.mixRate, 0);
}

TEST(UsbIdentity, ExtractUsbVidPid) {
  struct Case {
    std::u16string text;
    std::u16string want;
  };
  // The pair may stand anywhere in the text and in either case; the result is upper case with a
  // USB prefix, and whatever follows the four product digits, such as MI_00, is dropped.
  const Case cases[] = {
      {u"\\\\?\\USB#VID_20B1&PID_0008&MI_00#7&1a2b#{x}", u"USB\\VID_20B1&PID_0008"},
      {u"usb\\vid_262a&pid_9302\\5&aa", u"USB\\VID_262A&PID_9302"},
      {u"VID_12G4&PID_0001", u""},                            // not hexadecimal
      {u"VID_VID_1234&PID_ABCD", u"USB\\VID_1234&PID_ABCD"},  // first match fails, next hits
      {u"VID_1234&PID_ABC", u""},                             // too short
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractUsbVidPid(c.text), c.want);
}

TEST(UsbIdentity, InterfacePathToInstanceId) {
  struct Case {
    std::u16string path;
    std::u16string want;
  };
  const Case cases[] = {
      {u"\\\\?\\USB#VID_20B1&PID_0008&MI_00#7&1a2b#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\wave",
       u"USB\\VID_20B1&PID_0008&MI_00\\7&1a2b"},
      {u"{2}.\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{abc}#{e6327cad}", u"SWD\\MMDEVAPI"},
      {u"USB\\VID_1234&PID_5678\\1", u"USB\\VID_1234&PID_5678\\1"},
      {u"/sys/devices/pci0000:00/usb1/1-2", u"/sys/devices/pci0000:00/usb1/1-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(InterfacePathToInstanceId(c.path), c.want);
}

TEST(UsbIdentity, IsUsbDeviceAndGenericDriver) {
  struct Case {
    std::u16string hardwareId;
    std::u16string service;
    bool xmos;
    bool usb;
  };
  // Any one sign is enough: a USB hardware id, a USB audio service name or the xmos flag. Case
  // does not matter in the two strings.
  const Case cases[] = {
      {u"USB\\VID_262A&PID_9302", u"", false, true},
      {u"hid\\usb#vid_1234", u"", false, true},
      {u"", u"TUSBAUDIO_x64", false, true},  // no VID, vendor USB driver
      {u"", u"usbaudio2", false, true},
      {u"", u"", true, true},
      {u"PCI\\VEN_8086&DEV_A348", u"HDAudBus", false, false},
  };
  for (const auto& c : cases) {
    UsbAudioHardwareInfo info;
    info.hardwareId = c.hardwareId;
    info.service = c.service;
    info.xmos = c.xmos;
    // Narrowing the service name character by character works for the failure message because
    // these names are plain ASCII.
    EXPECT_EQ(info.IsUsbDevice(), c.usb) << std::string(c.service.begin(), c.service.end());
  }
}

TEST(UsbIdentity, WalkFindsIdsServiceAndFlags) {
  struct Case {
    std::u16string service;
    bool generic;
  };
  // The generic flag needs the whole service name to match, ignoring case: usbaudio20 merely
  // begins with usbaudio2 and must not count.
  const Case cases[] = {{u"UsbAudio2", true},
                        {u"usbaudio20", false},
                        {u"snd-usb-audio", true},
                        {u"TUSBAUDIO_x64", false}};
  for (const auto& c : cases) {
    ztest::SimAudioHarness h;
    SimEndpointConfig cfg = Device(u"{sim}.xmos", u"XMOS DAC");
    // The empty first path has to be passed over. The second, converted to an instance id, equals
    // the key of the node chain added below; change one and the other must follow.
    cfg.identityPaths = {
        u"",
        u"\\\\?\\USB#VID_20B1&PID_0008&MI_00#7&1a2b#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\wave"};
    h.AddEndpoint(cfg);
    DevNode iface{u"USB\\VID_20B1&PID_0008&MI_00\\7&1a2b", {}, u"", u"Interface"};
    DevNode dev{u"USB\\VID_20B1&PID_0008\\SER1",
                {u"USB\\VID_20B1&PID_0008&REV_0100"},
                c.service,
                u"XMOS USB Audio 2.0"};
    // The chain runs from the interface up to its parent. The interface has no service, so that
    // comes from the parent, but its own description is found first and wins.
    h.Enumerator().AddDevNodeChain(u"USB\\VID_20B1&PID_0008&MI_00\\7&1a2b", {iface, dev});
    const UsbAudioHardwareInfo info = QueryUsbAudioHardware(u"{sim}.xmos");
    EXPECT_EQ(info.hardwareId, u"USB\\VID_20B1&PID_0008");
    EXPECT_EQ(info.instanceId, u"USB\\VID_20B1&PID_0008&MI_00\\7&1a2b");
    EXPECT_EQ(info.service, c.service);
    EXPECT_EQ(info.description, u"Interface");
    EXPECT_EQ(info.name, u"XMOS DAC");
    EXPECT_TRUE(info.xmos);
    EXPECT_EQ(info.generic, c.generic);
    EXPECT_TRUE(info.IsUsbDevice());
  }
}

TEST(UsbIdentity, HardwareIdFromTheNodeListWhenThePathHasNone) {
  ztest::SimAudioHarness h;
  SimEndpointConfig cfg = Device(u"{sim}.pci", u"Onboard");
  cfg.identityPaths = {u"/sys/devices/x/card0"};
  h.AddEndpoint(cfg);
  DevNode node{u"SOUND\\card0", {}, u"", u""};
  DevNode parent{
      u"PCI\\VEN_8086&DEV_A348\\0000:00:1f.3", {u"PCI\\VEN_8086&DEV_A348"}, u"snd_hda_intel", u""};
  h.Enumerator().AddDevNodeChain(u"/sys/devices/x/card0", {node, parent});
  // No default was set explicitly, so the empty id has to reach the only endpoint added.
  const UsbAudioHardwareInfo info = QueryUsbAudioHardware(u"");  // the default endpoint
  // The parent's PCI id is not taken over as the hardware id, which stays empty without a USB
  // vendor and product pair. The instance id comes from the first node, not from the path used as
  // the chain's key.
  EXPECT_EQ(info.hardwareId, u"");
  EXPECT_EQ(info.instanceId, u"SOUND\\card0");
  EXPECT_EQ(info.service, u"snd_hda_intel");
  EXPECT_FALSE(info.IsUsbDevice());
}

TEST(RenderDevices, DeviceNotConnectedTexts) {
  struct Case {
    const char* text;
    bool want;
  };
  // The phrase is found inside longer text and in any case, with singular or plural and with or
  // without the verb. The word connected alone is not enough.
  const Case cases[] = {
      {"ASIO: No Device Is Connected.", true},
      {"no device connected", true},
      {"The DEVICE IS NOT CONNECTED", true},
      {"no devices are connected here", true},
      {"device connected", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDeviceNotConnectedText(c.text), c.want) << c.text;
}

TEST(RenderDevices, FriendlyNamesMatchIgnoresCaseBothWays) {
  struct Case {
    std::u16string a;
    std::u16string b;
    bool want;
  };
  // One name has to contain the other, in either direction. An empty name matches nothing here,
  // although an empty string is formally contained in every string.
  const Case cases[] = {
      {u"Speakers (USB DAC)", u"usb dac", true},
      {u"dac", u"USB DAC Pro", true},
      {u"", u"x", false},
      {u"Headphones", u"Speakers", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FriendlyNamesMatch(c.a, c.b), c.want);
}

}  // namespace
