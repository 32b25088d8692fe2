/*
 * Builds a text report on one track and shows it in a read-only window that can also open the
 * place the track lies in. ClassifyTrackLocation sorts the path first, and the size, the location
 * text and the folder button all branch on that kind. The report is complete before the window
 * runs, because the dialog's constructor builds it, including any reading of a disc, an archive or
 * a decoder. Revealing a file is handed to the thread pool, and a failure there returns to the
 * window as a posted message.
 */
#include "dialogs/TrackPropertiesDialog.h"

#include <fmt/format.h>

#include <cmath>

#include "dialogs/DialogScript.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "dialogs/SizeText.h"
#include "engine/AudioDecoderHost.h"
#include "engine/EngineText.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "platform/cdrom/CdDrive.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/FileManager.h"
#include "platform/window/MessageTarget.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr char16_t kMissing[] = u"\u2014";
constexpr char16_t kNewLine[] = u"\r\n";
// Sizes count in steps of 1024, while the bit rates below count in steps of 1000.
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = kKiB * 1024;
constexpr int64_t kGiB = kMiB * 1024;
constexpr int64_t kMbps = 1000000;
constexpr int32_t kSecondsPerHour = 3600;

std::u16string U(const std::string& utf8) { return Utf8ToWide(utf8); }

std::u16string Label(const char* key) { return std::u16string(Localize(key)) + u": "; }

constexpr char kShowFolderTaskName[] = "TrackProperties::ShowFileInItsFolder";

// The file selected in its folder by the file manager, else its folder opened by the desktop's
// opener. Waits on the bus: never on the UI thread.
bool ShowFileInItsFolder(const std::u16string& file) {
  if (zsys::RevealInFileManager(file)) return true;
  const std::u16string folder = zfs::ParentPath(file);
  // The directory test keeps a folder that is gone from reaching the opener. False means that
  // neither way worked.
  return !folder.empty() && zfs::IsDirectory(folder) && zsys::OpenFolderInFileManager(folder);
}

class TrackPropertiesDialog final : public DialogWindow {
 public:
  TrackPropertiesDialog(std::u16string path, const TrackInfo* playing)
      : DialogWindow("properties", Localize("dlg.track_props.title"), DuX(420), DuY(260)),
        path_(std::move(path)),
        report_(BuildTrackPropertiesReport(path_, playing)) {}

 protected:
  void OnInit() override {
    DialogEdit::Options o;
    o.multiLine = true;
    o.readOnly = true;
    // The limit follows the report's own length, so that long tags are not held to a fixed one.
    o.maxChars = report_.size() + 1;
    auto* report =
        Add(std::make_unique<DialogEdit>(kTrackPropsReportId, Du(12, 10, 396, 214), report_, o));
    report->SetSelection(0, 0);
    auto* open = Add(std::make_unique<DialogButton>(kTrackPropsOpenFolderId, Du(12, 234, 100, 16),
                                                    Localize("dlg.track_props.open_dir")));
    // A stream has no folder to show. A CD or ZIP track keeps the button, since it may lead to a
    // mount point or to the archive.
    open->SetEnabled(ClassifyTrackLocation(path_) != TrackLocationKind::Url);
    SetFocusTo(Add(std::make_unique<DialogButton>(kTrackPropsCloseId, Du(358, 234, 50, 16),
                                                  Localize("dlg.track_props.close"), true)));
  }
  void OnCommand(int32_t id, DialogNotify code) override {
    if (code != DialogNotify::Clicked) return;
    if (id == kTrackPropsCloseId) End(kTrackPropsCloseId);
    if (id == kTrackPropsOpenFolderId) OpenContainingFolder();
  }

 private:
  void Message(const char* key, MessageBoxIcon icon) {
    ShowMessageBox(Window(), {Localize(key), Localize("dlg.track_props.title"), icon});
  }

  // Resolves the track to something a file manager can show: a disc to its mount point, a ZIP
  // member to the archive around it, a plain file to itself.
  void OpenContainingFolder() {
    const TrackLocationKind kind = ClassifyTrackLocation(path_);
    if (kind == TrackLocationKind::Url) return;
    if (kind == TrackLocationKind::Cd) {
      // A disc opens where it is mounted; an audio CD is mounted nowhere.
      char16_t drive = 0;
      uint32_t track = 0;
      std::string mount;
      // A path this parser does not take, or one without a drive, leaves mount empty and ends in
      // the same information box as a disc that is mounted nowhere.
      if (CdRom::ParseCdAudioUrl(path_, drive, track) && drive != 0)
        mount = zcdrom::DriveSystem::Instance().MountPoint(drive);
      if (mount.empty())
        return Message("dlg.track_props.open_dir_fail_cd", MessageBoxIcon::Information);
      if (!zsys::OpenFolderInFileManager(U(mount)))
        Message("dlg.track_props.open_dir_fail", MessageBoxIcon::Warning);
      return;
    }
    // The file shown in its folder: the file manager answers over the bus, which may start one
    // first, so the asking runs on the pool and the failure comes back as a message.
    std::u16string file = path_;
    if (kind == TrackLocationKind::Zip) {
      std::u16string entry;
      // Puts the archive's own path into file, so the archive is what gets selected, not the
      // member inside it.
      if (!ZipAudio::ParseZipAudioUrl(path_, file, entry) || file.empty())
        return Message("dlg.track_props.open_dir_fail", MessageBoxIcon::Warning);
    }
    zwin::WindowSystem* system = zwin::WindowSystem::Current();
    const MessageTargetRef self = system ? system->Find(Window()) : nullptr;
    // Captures the message target and a copy of the path, not the dialog, so the task touches no
    // dialog member if the window closes before the file manager answers. Success posts nothing.
    auto task = [self, file] {
      if (!ShowFileInItsFolder(file)) PostToWindow(self, WM_APP_FOLDER_NOT_SHOWN, 0, 0);
    };
    if (!ThreadPool::Instance().Submit(kShowFolderTaskName, task)) task();
  }

  void OnMessage(uint32_t message, uint64_t, int64_t) override {
    if (message == WM_APP_FOLDER_NOT_SHOWN)
      Message("dlg.track_props.open_dir_fail", MessageBoxIcon::Warning);
  }

  // Has to stay declared before report_: members are initialised in declaration order, and report_
  // is built from path_.
  std::u16string path_;
  std::u16string report_;
};

class TrackPropertiesScript final : public ScriptedDialog {
 public:
  // Without a player's description, the report opens the track with a decoder of its own.
  explicit TrackPropertiesScript(std::u16string path) : dialog_(std::move(path), nullptr) {}
  DialogWindow& Dialog() override { return dialog_; }

 private:
  TrackPropertiesDialog dialog_;
};

}  // namespace

// What no test claims counts as a file, even a path that does not exist; TrackFileSize then
// answers -1 for it.
TrackLocationKind ClassifyTrackLocation(std::u16string_view path) {
  if (MediaSource::IsNetworkStream(path)) return TrackLocationKind::Url;
  if (CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path)) return TrackLocationKind::Cd;
  if (ZipAudio::IsZipAudioUrl(path)) return TrackLocationKind::Zip;
  return TrackLocationKind::File;
}

std::u16string FormatTrackSize(int64_t bytes) {
  if (bytes < 0) return kMissing;
  const double b = static_cast<double>(bytes);
  const std::u16string exact = LocalizeSize(b, 0, SizeUnit::kBytes);
  if (bytes < kKiB) return exact;
  // The unit follows the byte count before rounding: 1048575 is still shown in kilobytes, 1048576
  // is the first value in megabytes. The exact count goes in brackets behind it.
  const std::u16string size = bytes < kMiB    ? LocalizeSize(b / kKiB, 1, SizeUnit::kKilobytes)
                              : bytes >= kGiB ? LocalizeSize(b / kGiB, 2, SizeUnit::kGigabytes)
                                              : LocalizeSize(b / kMiB, 2, SizeUnit::kMegabytes);
  return size + u" (" + exact + u")";
}

std::u16string FormatTrackBitRate(int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return kMissing;
  // Adding 500 makes the integer division round to the nearest: 127499 gives 127 and 127600 gives
  // 128.
  if (bitsPerSecond < kMbps) return U(fmt::format("{} kbps", (bitsPerSecond + 500) / 1000));
  return U(LocalizeDecimal(static_cast<double>(bitsPerSecond) / kMbps, 2) + " Mbps");
}

std::u16string FormatTrackSampleRate(int32_t hz) {
  if (hz <= 0) return kMissing;
  // Only whole kilohertz are shortened, so no digits get lost: 44100 leaves a remainder of 100 and
  // stays in hertz.
  if (hz % 1000 != 0) return U(fmt::format("{} Hz", hz));
  return U(fmt::format("{} kHz", hz / 1000));
}

std::u16string FormatTrackDuration(double seconds) {
  // Written as a negated comparison because every comparison with NaN is false; this way NaN is
  // turned away together with zero and negative values.
  if (!(seconds > 0) || !std::isfinite(seconds)) return kMissing;
  const double rounded = seconds + 0.5;
  // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and reads 1:00,
  // not 0:60. The limit is tested before the cast, since converting a double that does not fit an
  // int32_t is undefined.
  if (rounded >= static_cast<double>(INT32_MAX)) return kMissing;
  const int32_t s = static_cast<int32_t>(rounded);
  if (s < kSecondsPerHour) return U(fmt::format("{}:{:02}", s / 60, s % 60));
  return U(fmt::format("{}:{:02}:{:02}", s / kSecondsPerHour, (s % kSecondsPerHour) / 60, s % 60));
}

int64_t TrackFileSize(std::u16string_view path, TrackLocationKind kind) {
  switch (kind) {
    case TrackLocationKind::Url:
      return -1;
    case TrackLocationKind::Cd: {
      char16_t drive = 0;
      uint32_t track = 0;
      if (!CdRom::ParseCdAudioUrl(path, drive, track)) return -1;
      CdRom::DiscInfo disc;
      // Reads the table of contents from the drive, so the size depends on the disc that is in it
      // now.
      if (!CdRom::ReadToc(drive, disc, nullptr)) return -1;
      for (const CdRom::AudioTrack& t : disc.tracks) {
        // The length counts sectors, so the result is the size of the track's audio on the disc. A
        // track listed with no length ends in -1, like one that is not listed. The cast comes
        // first so that the product is formed in 64 bits.
        if (t.number == static_cast<int32_t>(track) && t.length > 0)
          return static_cast<int64_t>(t.length) * CdRom::kSectorBytes;
      }
      return -1;
    }
    case TrackLocationKind::Zip: {
      ZipEntryReader reader;
      if (!ZipAudio::OpenEntry(path, reader)) return -1;
      return reader.Size();
    }
    case TrackLocationKind::File: {
      zfs::FileStatus status;
      // A directory has a status as well, but its size says nothing about a track.
      if (!zfs::GetStatus(path, &status) || !status.exists || status.isDirectory) return -1;
      return static_cast<int64_t>(status.size);
    }
  }
  return -1;
}

std::u16string TrackLocationText(std::u16string_view path, TrackLocationKind kind) {
  switch (kind) {
    case TrackLocationKind::Url: {
      std::u16string out(path);
      for (char16_t& c : out) {
        // Changes the shown copy only; the path used to open the stream keeps its backslashes.
        if (c == u'\\') c = u'/';
      }
      return out;
    }
    case TrackLocationKind::Cd: {
      char16_t drive = 0;
      uint32_t track = 0;
      std::string discKey;
      // Two forms of CD path are tried in turn, one naming a drive and a track, the other a disc
      // key and a track. Both texts repeat the raw path, and a path neither parser takes is shown
      // alone. Track 3 reads 03.
      if (CdRom::ParseCdAudioUrl(path, drive, track)) {
        return LocalizeFormat2("dlg.track_props.cd_drive_track",
                               std::u16string(1, static_cast<char16_t>(drive)),
                               U(fmt::format("{:02}", track))) +
               kNewLine + LocalizeFormat1("dlg.track_props.cd_virtual_path", std::u16string(path));
      }
      if (CdRom::ParseCdDiscUrl(path, discKey, track)) {
        std::u16string out =
            LocalizeFormat1("dlg.track_props.cd_lib_track", U(fmt::format("{:02}", track))) +
            kNewLine + Localize("dlg.track_props.cd_lib_path") + std::u16string(path);
        if (!discKey.empty())
          out += kNewLine + std::u16string(Localize("dlg.track_props.cd_disc_id")) + U(discKey);
        return out;
      }
      return std::u16string(path);
    }
    case TrackLocationKind::Zip:
      return ZipAudio::DisplayPath(path);
    case TrackLocationKind::File:
      break;
  }
  return std::u16string(path);
}

std::u16string BuildTrackPropertiesReport(const std::u16string& path, const TrackInfo* playing) {
  // Indexed by the value of TrackLocationKind, so the order has to follow the enum. A new kind
  // needs its key here, or the lookup runs past the end.
  static const char* const kKindKeys[] = {"dlg.track_props.kind_file", "dlg.track_props.kind_url",
                                          "dlg.track_props.kind_cd", "dlg.track_props.kind_zip"};
  const TrackLocationKind kind = ClassifyTrackLocation(path);
  std::u16string r;
  r += Label("dlg.track_props.kind") + Localize(kKindKeys[static_cast<int32_t>(kind)]) + kNewLine;
  r += kNewLine;
  r += std::u16string(Localize("dlg.track_props.path")) + u":" + kNewLine;
  r += TrackLocationText(path, kind) + kNewLine + kNewLine;
  r += Label("dlg.track_props.size") + FormatTrackSize(TrackFileSize(path, kind));
  if (kind == TrackLocationKind::Cd) r += Localize("dlg.track_props.size_cd_sectors");
  r += kNewLine;
  r += kNewLine;

  // Declared outside the block below because info may point to it until the end of the function,
  // long after the decoder host is gone.
  TrackInfo own;
  const TrackInfo* info = playing;
  if (!info) {
    AudioDecoderHost host;
    // Kind, path and size are already in the report at this point, so a track that cannot be
    // decoded still shows them, followed by the reason or a general message.
    if (!host.Open(path)) {
      const std::string& error = host.LastError();
      r += error.empty() ? std::u16string(Localize("dlg.track_props.read_fail_open"))
                         : Localize("dlg.track_props.read_fail_prefix") + FailureTextWide(error);
      return r + kNewLine;
    }
    if (host.IsOpen()) own = host.GetTrackInfo();
    if (host.Decoder()) host.Decoder()->Close();
    info = &own;
  }
  r += Label("dlg.track_props.codec") +
       (info->codecName.empty() ? std::u16string(kMissing) : U(info->codecName)) + kNewLine;
  r += Label("dlg.track_props.bitrate") + FormatTrackBitRate(info->bitRate) + kNewLine;
  r += Label("dlg.track_props.sample_rate") + FormatTrackSampleRate(info->sampleRate) + kNewLine;
  r += Label("dlg.track_props.channels") +
       (info->channels < 1 ? std::u16string(kMissing) : U(fmt::format("{}", info->channels))) +
       kNewLine;
  r += Label("dlg.track_props.duration") + FormatTrackDuration(info->duration) + kNewLine;
  if (info->isDsd) {
    r += Localize("dlg.track_props.dsd_yes");
    if (info->dsdBitRate > 0) r += U(fmt::format(" ({} bit/s)", info->dsdBitRate));
    r += kNewLine;
  }
  if (info->hasVideo) r += std::u16string(Localize("dlg.track_props.has_video")) + kNewLine;
  if (!info->tags.empty()) {
    r += kNewLine;
    r += std::u16string(Localize("dlg.track_props.tags")) + u":" + kNewLine;
    for (const TrackInfoTag& t : info->tags) {
      // A tag without a value would leave a bare label.
      if (t.value.empty()) continue;
      std::string label = TrackTagLabel(t);
      // Falls back to the tag's raw key and then to a question mark, so that a value never stands
      // without a label.
      if (label.empty()) label = !t.key.empty() ? t.key : "?";
      r += u"  " + U(label) + u": " + U(t.value) + kNewLine;
    }
  }
  return r;
}

// Reads playing only while the dialog is constructed. The window keeps the finished text, so it
// does not follow later changes in the player.
int ShowTrackPropertiesDialog(zwin::WindowHandle owner, const std::u16string& path,
                              const TrackInfo* playing) {
  if (path.empty()) return kDialogCancel;
  TrackPropertiesDialog dialog(path, playing);
  return dialog.RunModal(owner);
}

std::unique_ptr<ScriptedDialog> MakeTrackPropertiesDialogScript(
    const std::vector<std::string>& args) {
  // Takes exactly one non-empty path; anything else prints the usage and yields null. The count is
  // tested first, so args[0] is not read from an empty list.
  if (args.size() != 1 || args[0].empty()) {
    std::fprintf(
        stderr, "zelvo: --dialog: %s\n",
        LocalizeUtf8("console.dialog.args", {"properties", LocalizeUtf8("console.usage.meta.file")})
            .c_str());
    return nullptr;
  }
  // The argument is converted by PathFromBytes and not as UTF-8 text, because a file name on Linux
  // can hold any bytes.
  return std::make_unique<TrackPropertiesScript>(PathFromBytes(args[0]));
}
