// The console player's failures of the output and the scripts reach the terminal in the interface
// language: an output device that cannot be opened, native DSD that falls back to DoP, and Lua
// effect scripts that do not load, each under English and German, with no CJK character in the
// run's output.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/AudioFixtures.h"
#include "support/CjkText.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

// What a run needs besides the track.
enum class Prep { UnopenableDevice, NullDevice, BrokenScript, MissingScript };

// A home whose default ALSA device is a sound card that does not exist, and no sound server.
std::string UnopenableDeviceHome(const std::filesystem::path& home) {
  std::filesystem::create_directories(home);
  std::ofstream(home / ".asoundrc") << "pcm.!default { type hw card 31 }\n";
  return "HOME=" + ztest::Quoted(home) +
         " PULSE_SERVER=" + ztest::Quoted("unix:" + (home / "no-server").string()) + " ";
}

TEST(ConsoleEngineFailureTexts, OutputAndScriptFailuresAreToldInTheInterfaceLanguage) {
  struct Case {
    const char* name;
    Prep prep;
    const char* language;
    bool dsd;          // plays the DSF track, else the FLAC one
    bool exitsZero;    // the run ends well (the failure is a note only)
    const char* text;  // part of what the run prints
  };
  const Case cases[] = {
      {"device", Prep::UnopenableDevice, "en-US", false, false,
       "The playback device is gone or does not exist"},
      {"device", Prep::UnopenableDevice, "de-DE", false, false,
       "Das Wiedergabegerät ist weg oder existiert nicht"},
      {"native DSD", Prep::NullDevice, "en-US", true, true,
       "Native DSD did not start; playing as DoP: "},
      {"native DSD", Prep::NullDevice, "de-DE", true, true,
       "Natives DSD startete nicht; Wiedergabe als DoP: "},
      {"script", Prep::BrokenScript, "en-US", false, false,
       "The Lua script did not load: The script has no process(pcm, frames, channels, "
       "sample_rate)"},
      {"script", Prep::BrokenScript, "de-DE", false, false,
       "Das Lua-Skript wurde nicht geladen: Dem Skript fehlt process(pcm, frames, channels, "
       "sample_rate)"},
      {"no script", Prep::MissingScript, "en-US", false, false, "Cannot open the script: "},
      {"no script", Prep::MissingScript, "de-DE", false, false,
       "Das Skript kann nicht geöffnet werden: "},
  };
  ztest::TempDir dir;
  const std::filesystem::path flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  const std::filesystem::path dsf = dir / "one.dsf";
  ASSERT_TRUE(ztest::WriteDsf(dsf, 2, 4096 * 22));  // a quarter second of DSD64
  ztest::WriteFile(dir / "bad.lua", "x = 1");
  const std::string program = ztest::Quoted(ztest::ConsoleProgram("zelvo"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.language);
    std::string prefix = "LOCALAPPDATA=" + ztest::Quoted(dir / "data") + " ";
    std::string options = std::string(" --console --lang ") + c.language;
    switch (c.prep) {
      case Prep::UnopenableDevice:
        prefix += UnopenableDeviceHome(dir / "home");
        break;
      case Prep::NullDevice:
        options += " --device null --dsd native";
        break;
      case Prep::BrokenScript:
        options += " --device null --lua " + ztest::Quoted(dir / "bad.lua");
        break;
      case Prep::MissingScript:
        options += " --device null --lua " + ztest::Quoted(dir / "missing.lua");
        break;
    }
    std::string out;
    const int status = ztest::RunCommand(
        prefix + program + options + " " + ztest::Quoted(c.dsd ? dsf : flac), out);
    EXPECT_EQ(status == 0, c.exitsZero) << status << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_FALSE(ztest::HasCjk(out)) << out;
  }
}

}  // namespace
