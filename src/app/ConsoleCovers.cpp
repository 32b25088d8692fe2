/*
 * Parses the cover options one at a time into a plain struct and then runs the command they ask
 * for. Parsing reports through two channels: the return value says whether the option was
 * recognised, and ok says whether its value was good. The run either clears the cover cache or
 * probes the folder beside a file, prints the outcome and turns it into an exit code.
 */
#include "app/ConsoleCovers.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "lib/text/Utf.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"

namespace {

constexpr int kProbeDecodeSize = 1024;

// Returns true even when the value is missing, because the option itself was recognised; the
// failure travels in ok. On success i is left on the value, so the caller's own increment moves to
// the next option. The next argument is taken as it is, even if it starts with dashes.
bool TakeValue(int argc, char** argv, int& i, std::string& out, const char* what, bool& ok) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "zelvo: %s needs %s\n", argv[i], what);
    ok = false;
    return true;
  }
  out = argv[++i];
  return true;
}

}  // namespace

bool ParseConsoleCoverOption(int argc, char** argv, int& i, ConsoleCoverOptions& o, bool& ok) {
  const char* a = argv[i];
  if (!std::strcmp(a, "--cover-probe")) return TakeValue(argc, argv, i, o.probeFile, "a file", ok);
  if (!std::strcmp(a, "--current")) return TakeValue(argc, argv, i, o.current, "a picture", ok);
  if (!std::strcmp(a, "--artist")) return TakeValue(argc, argv, i, o.artist, "a name", ok);
  if (!std::strcmp(a, "--album")) return TakeValue(argc, argv, i, o.album, "a name", ok);
  if (!std::strcmp(a, "--cycle")) {
    std::string n;
    TakeValue(argc, argv, i, n, "a number", ok);
    if (ok) {
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), o.cycle);
      // The end test refuses trailing text: "3x" parses as 3 but stops at the x. An empty or
      // overflowing number is caught by ec, while "-1" passes.
      if (ec != std::errc() || end != n.data() + n.size()) {
        std::fprintf(stderr, "zelvo: --cycle needs a whole number\n");
        ok = false;
      }
    }
    return true;
  }
  if (!std::strcmp(a, "--target")) {
    TakeValue(argc, argv, i, o.target, "any, album or artist", ok);
    // The value is already stored when it is checked, so after an error the caller has to go by ok
    // and not by the struct.
    if (ok && o.target != "any" && o.target != "album" && o.target != "artist") {
      std::fprintf(stderr, "zelvo: --target needs any, album or artist\n");
      ok = false;
    }
    return true;
  }
  if (!std::strcmp(a, "--cover-cache-clear")) {
    TakeValue(argc, argv, i, o.cacheClear, "all, jpeg or dds", ok);
    if (ok && o.cacheClear != "all" && o.cacheClear != "jpeg" && o.cacheClear != "dds") {
      std::fprintf(stderr, "zelvo: --cover-cache-clear needs all, jpeg or dds\n");
      ok = false;
    }
    return true;
  }
  // Neither i nor ok has been touched here, so the front end can try the argument as one of its
  // own.
  return false;
}

bool HasConsoleCoverCommand(const ConsoleCoverOptions& o) {
  return !o.probeFile.empty() || !o.cacheClear.empty();
}

int RunConsoleCoverCommand(const ConsoleCoverOptions& o) {
  // Clearing wins when both commands are given; the probe is then not run.
  if (!o.cacheClear.empty()) {
    size_t invalidated = 0;
    const bool ok = o.cacheClear == "all"
                        ? ClearCoverCacheAll(&invalidated)
                        : ClearCoverCacheByFormat(o.cacheClear == "jpeg" ? 1 : 0, &invalidated);
    std::printf("cover cache %s: %s, catalogue rows invalidated: %zu\n", o.cacheClear.c_str(),
                ok ? "cleared" : "failed", invalidated);
    return ok ? 0 : 1;
  }

  const std::u16string file = Utf8ToWide(o.probeFile);
  CoverIdentityTarget target;
  const bool hasTarget = !o.target.empty();
  if (hasTarget) {
    target.kind = o.target == "album"    ? CoverIdentityKind::Album
                  : o.target == "artist" ? CoverIdentityKind::Artist
                                         : CoverIdentityKind::Any;
    target.artist = Utf8ToWide(o.artist);
    target.album = Utf8ToWide(o.album);
    // Names from the command line come first and tags fill the gaps: with --artist alone, just the
    // album is read from the file. If the tags can't be read, the name stays empty.
    if (target.artist.empty() || target.album.empty()) {
      // Names not given come from the file's tags.
      TrackTags tags;
      if (ReadFileTags(file, tags, nullptr, false)) {
        if (target.artist.empty()) target.artist = *tags.artist;
        if (target.album.empty()) target.album = *tags.album;
      }
    }
  }
  CoverArtService service;
  DecodedCover cover;
  std::u16string chosen;
  int count = 0;
  // Without --target a null target is passed, so --artist and --album have no effect on the probe.
  const bool found =
      service.ProbeFolderCover(file, kProbeDecodeSize, cover, "console", &chosen, o.cycle, &count,
                               hasTarget ? &target : nullptr, Utf8ToWide(o.current));
  if (found) {
    // The score is worked out again for the printout, so the chosen picture's folder is compared
    // with the evidence folder to tell whether it came from a subfolder.
    const bool inSubFolder = zfs::ParentPath(chosen) != CoverEvidenceFolder(file);
    std::printf("cover: %s score=%d size=%dx%d candidates=%d\n", WideToUtf8(chosen).c_str(),
                ScoreCoverFileName(chosen, inSubFolder), cover.width, cover.height, count);
  } else {
    std::printf("no cover: %s\n", LastFolderProbeReason());
  }
  if (hasTarget) {
    // With no picture found, the identity test runs on the probed file's own path. Its verdict is
    // printed but does not change the exit code.
    const bool accepted = AcceptCoverIdentity(found ? chosen : file, target, nullptr);
    std::printf("identity: %s (target %s, artist \"%s\", album \"%s\")\n",
                accepted ? "accept" : "reject", o.target.c_str(), WideToUtf8(target.artist).c_str(),
                WideToUtf8(target.album).c_str());
  }
  return found ? 0 : 1;
}
