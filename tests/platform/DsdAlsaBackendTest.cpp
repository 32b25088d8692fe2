// The ALSA native DSD backend's own rules: filter paths and DSD_U16/U32 repacking; and the
// enumeration on this machine answers without failing.

#include <gtest/gtest.h>

#include "platform/audio/linux/AlsaNativeDsd.h"

namespace {

// Backslashes of the instance become '#' and the card number closes the path, from where it is
// read back.
TEST(DsdAlsaBackend, FilterPathCarriesInstanceAndCard) {
  const std::u16string path = zaudio::AlsaFilterPath(u"USB\\VID_20B1&PID_0008&MI_00\\1-2:1.0", 3);
  EXPECT_EQ(path, u"\\\\?\\USB#VID_20B1&PID_0008&MI_00#1-2:1.0#{alsa}\\WAVE_DSD_card3");
  EXPECT_EQ(zaudio::AlsaCardOfFilterPath(path), 3);
  // Three paths without a card: no {alsa} marker, no digits after "card", and a letter after the
  // digits.
  EXPECT_EQ(zaudio::AlsaCardOfFilterPath(u"\\\\?\\USB#VID_1#{x}\\wave"), -1);
  EXPECT_EQ(zaudio::AlsaCardOfFilterPath(u"x#{alsa}\\WAVE_DSD_card"), -1);
  EXPECT_EQ(zaudio::AlsaCardOfFilterPath(u"x#{alsa}\\WAVE_DSD_card1a"), -1);
}

TEST(DsdAlsaBackend, RepacksInterleavedBytesIntoDsdWords) {
  // Four frames of two channels, oldest first: L0 R0 L1 R1 L2 R2 L3 R3.
  const uint8_t in[8] = {0x10, 0x20, 0x11, 0x21, 0x12, 0x22, 0x13, 0x23};
  struct Case {
    int bytes;
    bool bigEndian;
    std::vector<uint8_t> out;
  };
  // A word holds consecutive bytes of one channel. With 2 bytes the order is L0 L1, R0 R1, L2 L3,
  // R2 R3; with 4 it is all of L, then all of R. Little endian reverses the bytes inside each word
  // and leaves the order of words alone.
  const Case cases[] = {
      {4, true, {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23}},
      {4, false, {0x13, 0x12, 0x11, 0x10, 0x23, 0x22, 0x21, 0x20}},
      {2, true, {0x10, 0x11, 0x20, 0x21, 0x12, 0x13, 0x22, 0x23}},
      {2, false, {0x11, 0x10, 0x21, 0x20, 0x13, 0x12, 0x23, 0x22}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(8, 0);
    zaudio::RepackDsd(in, 4, 2, c.bytes, c.bigEndian, out.data());
    EXPECT_EQ(out, c.out) << c.bytes << (c.bigEndian ? " BE" : " LE");
  }
}

TEST(DsdAlsaBackend, EnumerationOnThisMachineAnswers) {
  zaudio::AlsaNativeDsdSystem alsa;
  EXPECT_TRUE(alsa.EnumerateInterfaces(zaudio::KsInterfaceClass::kVendorPrivate).empty());
  // A machine without sound cards lists nothing and passes; any path that is listed must give its
  // card number back.
  for (const auto& e : alsa.EnumerateInterfaces(zaudio::KsInterfaceClass::kAudio)) {
    EXPECT_GE(zaudio::AlsaCardOfFilterPath(e.path), 0);
  }
  EXPECT_TRUE(alsa.TopologyAdapterPaths(u"null").empty());
  uint32_t error = 0;
  EXPECT_EQ(alsa.OpenFilter(u"not a filter", error), nullptr);
  EXPECT_EQ(error, zaudio::kKsErrFileNotFound);
}

}  // namespace
