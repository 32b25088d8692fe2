// A track the decoders cannot play, run through the console player in English, German and French:
// the line that names it gives the reason in that language (--tags too for a file that cannot be
// opened), nothing Chinese reaches stdout or
// stderr, and none of FFmpeg's own log lines ("[tcp @ 0x…] Connection to tcp://… failed") is
// printed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "support/AudioFixtures.h"
#include "support/CjkText.h"
#include "support/ConsoleRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

namespace fs = std::filesystem;

// A ZIP archive whose one member, "song.mp3", is deflated and then damaged in its data.
void WriteDamagedZip(const fs::path& zip) {
  std::string body;
  for (int i = 0; i < 4000; ++i) body += "frame " + std::to_string(i % 97) + " ";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"song.mp3", body, true}}));
  std::string bytes = ztest::ReadFile(zip);
  const size_t header = bytes.find("PK\x03\x04");
  ASSERT_NE(header, std::string::npos);
  const auto field = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[header + at]) |
                               (static_cast<uint8_t>(bytes[header + at + 1]) << 8));
  };
  const size_t data = header + 30 + field(26) + field(28);
  ASSERT_LT(data + 64, bytes.size());
  for (size_t i = data + 8; i < data + 64; ++i) bytes[i] = static_cast<char>(0xFF);
  ztest::WriteFile(zip, bytes);
}

TEST(ConsoleDecoderFailure, EachFailureIsNamedInTheLanguageWithoutChineseOrFFmpegLines) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(fs::exists(program)) << program;
  ztest::TempDir dir;

  const fs::path junk = dir / "junk.mp3";
  ztest::WriteFile(junk, std::string(4096, 'x'));
  const fs::path cut = dir / "cut.flac";
  const fs::path flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  // Its header and the start of its metadata, no audio.
  ztest::WriteFile(cut, ztest::ReadFile(flac).substr(0, 300));
  const fs::path cue = dir / "album.cue";
  ztest::WriteFile(cue, "FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  const fs::path zip = dir / "damaged.zip";
  WriteDamagedZip(zip);
  const std::string member = WideToUtf8(ZipAudio::MakeZipAudioUrl(zip.u16string(), u"song.mp3"));
  // A data disc: the drive reads, but there is no audio track on it.
  const fs::path disc = dir / "disc.txt";
  ztest::WriteFile(disc, "drive D\ntrack 1 data 0\nleadout 1000\n");
  // A loopback port that nobody listens on any more.
  std::string stream;
  {
    ztest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    stream = server.Url("/live.mp3");
    server.Stop();
  }

  // A name that is not there, a folder, and a file closed to us (for a test run as root, the
  // program is told to find it closed). Its name holds a placeholder of its own, which stays as
  // written.
  const fs::path missing = dir / "no" / "such" / "song {1}.flac";
  const fs::path folder = dir / "folder.flac";
  fs::create_directories(folder);
  const fs::path closed = dir / "closed.flac";
  fs::copy_file(flac, closed);
  fs::permissions(closed, fs::perms::none);
  const bool root = geteuid() == 0;

  struct Case {
    const char* name;
    std::string location;
    std::string env;
    std::string english;
    std::string german;
    std::string french;
  };
  std::vector<Case> cases = {
      {"not audio", junk.string(), "", "The file holds no valid audio data: " + junk.string(),
       "Die Datei enthält keine gültigen Audiodaten: " + junk.string(),
       "Le fichier ne contient pas de données audio valides : " + junk.string()},
      {"cut FLAC", cut.string(), "", "Cannot read the media: " + cut.string(),
       "Das Medium kann nicht gelesen werden: " + cut.string(),
       "Impossible d’analyser le média : " + cut.string()},
      {"cue sheet", cue.string(), "", "The file holds no valid audio data: " + cue.string(),
       "Die Datei enthält keine gültigen Audiodaten: " + cue.string(),
       "Le fichier ne contient pas de données audio valides : " + cue.string()},
      {"dead stream", stream, "", "Cannot open the network address: " + stream,
       "Die Netzwerkadresse kann nicht geöffnet werden: " + stream,
       "Impossible d’ouvrir l’adresse réseau : " + stream},
      {"damaged ZIP member", member, "", "Extracting the ZIP entry failed",
       "Der ZIP-Eintrag konnte nicht entpackt werden", "L’extraction de l’entrée ZIP a échoué"},
      {"unreadable CD", "cd-audio://D/Track 01", "ZELVO_CD_IMAGE=" + ztest::Quoted(disc) + " ",
       "No audio tracks found (a data disc or an empty disc?)",
       "Keine Audiotitel gefunden (vielleicht eine Daten-CD oder eine leere CD)",
       "Aucune piste audio trouvée (disque de données ou disque vide ?)"},
      {"missing file", missing.string(), "", "The file does not exist: " + missing.string(),
       "Die Datei existiert nicht: " + missing.string(),
       "Le fichier n’existe pas : " + missing.string()},
      {"folder", folder.string(), "", "This is a folder, not a file: " + folder.string(),
       "Das ist ein Ordner, keine Datei: " + folder.string(),
       "Ceci est un dossier, pas un fichier : " + folder.string()},
  };
  cases.push_back({"no permission", closed.string(),
                   root ? "ZELVO_FS_FAULT=" + ztest::Quoted("EACCES:" + closed.string()) + " " : "",
                   "The file cannot be opened (permission denied): " + closed.string(),
                   "Die Datei kann nicht geöffnet werden (keine Berechtigung): " + closed.string(),
                   "Impossible d’ouvrir le fichier (permission refusée) : " + closed.string()});
  for (const Case& c : cases) {
    for (const std::string language : {"en-US", "de-DE", "fr-FR"}) {
      SCOPED_TRACE(std::string(c.name) + " " + language);
      std::string out;
      ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(dir / "data") + " " + c.env +
                            ztest::Quoted(program) + " --console --lang " + language + " " +
                            ztest::Quoted(c.location) + " 2>&1",
                        out);
      const std::string& reason = language == "en-US"   ? c.english
                                  : language == "de-DE" ? c.german
                                                        : c.french;
      // The path is said once: the reason names it, or the line starts with it (an archive's
      // track as the lists show it: the archive, then the track).
      const std::string shown =
          c.location == member ? WideToUtf8(ZipAudio::DisplayPath(Utf8ToWide(member))) : c.location;
      const std::string line = reason.find(c.location) != std::string::npos
                                   ? "zelvo: " + reason + "\n"
                                   : "zelvo: " + shown + ": " + reason + "\n";
      EXPECT_NE(out.find(line), std::string::npos) << out;
      EXPECT_FALSE(ztest::HasCjk(out)) << out;
      EXPECT_EQ(out.find("[tcp @"), std::string::npos) << out;
      EXPECT_EQ(out.find('\x1e'), std::string::npos) << out;
      // Reading the tags of a file that cannot be opened gives the same reason as playing it.
      if (c.location == missing.string() || c.location == folder.string() ||
          c.location == closed.string()) {
        std::string tags;
        ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(dir / "data") + " " +
                              c.env + ztest::Quoted(program) + " --lang " + language + " --tags " +
                              ztest::Quoted(c.location) + " 2>&1",
                          tags);
        EXPECT_EQ(tags, line);
      }
    }
  }
}

}  // namespace
