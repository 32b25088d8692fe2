// The settings dialog's command buttons: they act at once, ask first where they destroy data,
// and report the outcome in a message box under the dialog's title.
#include "dialogs/SettingsCommands.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "dialogs/AboutDialog.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/DialogScript.h"
#include "dialogs/LogExport.h"
#include "dialogs/MessageBox.h"
#include "dialogs/SettingsDialog.h"
#include "foundation/AppDataDir.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/ShellOpen.h"
#include "services/CoverDiskCache.h"
#include "services/LyricsCache.h"

namespace {

namespace fs = std::filesystem;

// Format numbers for ClearCoverCacheByFormat. They must stay at zero or above, since RunCommand's
// clearCovers takes a negative format to mean the whole cache.
constexpr int kCacheDds = 0;
constexpr int kCacheJpg = 1;

// The path with links of its parents resolved and its own last part kept as named.
fs::path Resolved(const std::u16string& path) {
  std::error_code ec;
  const fs::path p = fs::path(PathToBytes(path)).lexically_normal();
  fs::path r = fs::weakly_canonical(p, ec);
  // When the file system can't resolve the path, the purely textual normal form is used, so the
  // caller still has something to compare.
  if (ec) r = p;
  // Trailing slashes go because iterating "/a/b/" yields an empty last part, which would make it
  // differ from "/a/b" in EqualOrAbove. The size test keeps "/" itself.
  std::string s = r.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Whether a equals b or holds it.
bool EqualOrAbove(const fs::path& a, const fs::path& b) {
  // Compares whole path parts, not characters: "/home/al" is not above "/home/alice", while
  // "/home" is above "/home/alice". If a runs out first, every part matched and the answer is
  // true.
  auto ai = a.begin();
  auto bi = b.begin();
  for (; ai != a.end(); ++ai, ++bi) {
    if (bi == b.end() || *ai != *bi) return false;
  }
  return true;
}

}  // namespace

bool ClearLyricsCacheFolder(const std::u16string& folder, const std::vector<std::u16string>& kept) {
  if (folder.empty()) return false;
  struct stat st {};
  const std::string bytes = PathToBytes(folder);
  // lstat describes a link itself rather than what it points to, which the next check depends on.
  const bool exists = ::lstat(bytes.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) return false;
  const fs::path target = Resolved(folder);
  if (target.empty() || target == target.root_path() || !target.has_relative_path()) return false;
  // With "/home/u" kept, a target of "/home" or "/home/u" is refused, but "/home/u/cache/lyrics"
  // passes. Empty entries are skipped, so an empty HOME guards nothing and blocks nothing.
  for (const std::u16string& k : kept) {
    if (!k.empty() && EqualOrAbove(target, Resolved(k))) return false;
  }
  if (exists) zfs::RemoveAll(folder);
  return zfs::CreateDirectories(folder) && zfs::IsDirectory(folder);
}

std::u16string SuggestedLogArchiveName(const zsys::LocalTime& t) {
  // Fields are padded with zeros, so month 3 gives "03" and the names sort by time.
  return Utf8ToWide(fmt::format("Zelvo-logs-{:04}{:02}{:02}-{:02}{:02}{:02}.zip", t.year, t.month,
                                t.day, t.hour, t.minute, t.second));
}

bool PickLogArchivePath(zwin::WindowHandle owner, const std::string& language,
                        std::u16string* path) {
  // Cleared first, so a cancelled choice leaves the caller an empty path and not an old one.
  path->clear();
  // A scripted answer bypasses the chooser. An empty one counts as Cancel.
  if (std::optional<std::u16string> scripted = TakeScriptedChoice()) {
    *path = std::move(*scripted);
    return !path->empty();
  }
  ChooserRequest request;
  request.kind = ChooserKind::LogArchive;
  request.suggestedName = WideToUtf8(SuggestedLogArchiveName(zsys::NowLocal()));
  request.language = language;
  std::vector<std::u16string> paths;
  if (!ChooserService::Instance().Choose(owner, request, &paths) || paths.empty()) return false;
  *path = std::move(paths.front());
  return !path->empty();
}

// ---- the dialog's side

bool SettingsDialog::Ask(const char* key, bool warning) {
  // The question appears in the previewed language if there is one. Whatever answer is not Yes
  // counts as a refusal.
  MessageBoxRequest box;
  box.text = LookupText(key);
  box.caption = LookupText("dlg.settings.title");
  box.icon = warning ? MessageBoxIcon::Warning : MessageBoxIcon::Question;
  box.buttons = MessageBoxButtons::YesNo;
  return ShowMessageBox(Window(), box) == kMessageBoxYes;
}

void SettingsDialog::Tell(bool ok, const char* okKey, const char* failKey) {
  MessageBoxRequest box;
  box.text = LookupText(ok ? okKey : failKey);
  box.caption = LookupText("dlg.settings.title");
  box.icon = ok ? MessageBoxIcon::Information : MessageBoxIcon::Warning;
  ShowMessageBox(Window(), box);
}

void SettingsDialog::RunCommand(int32_t id) {
  // The shared course of the three cover commands: ask, clear the disk cache, drop the covers in
  // memory, report. A negative format clears all formats.
  const auto clearCovers = [this](const char* question, const char* done, int format) {
    if (!Ask(question, false)) return;
    const bool ok = format < 0 ? ClearCoverCacheAll() : ClearCoverCacheByFormat(format);
    // What memory holds goes even when the disk kept something.
    app_.DropCoversInMemory();
    Tell(ok, done, "dlg.settings.clear_cover_fail");
  };
  switch (id) {
    case kSetClearCoverAll:
      clearCovers("dlg.settings.clear_cover_all_q", "dlg.settings.clear_cover_all_ok", -1);
      return;
    case kSetClearCoverDds:
      clearCovers("dlg.settings.clear_cover_dds_q", "dlg.settings.clear_cover_dds_ok", kCacheDds);
      return;
    case kSetClearCoverJpg:
      clearCovers("dlg.settings.clear_cover_jpg_q", "dlg.settings.clear_cover_jpg_ok", kCacheJpg);
      return;
    case kSetClearLyrics: {
      if (!Ask("dlg.settings.clear_lyrics_q", false)) return;
      // The home and data folders are passed as kept, so a cache directory set to one of them, or
      // to a parent, is refused and reported as a failure.
      const bool ok = ClearLyricsCacheFolder(
          LyricsCacheDirectory(), {PathFromBytes(zsys::GetEnv("HOME")), GetAppDataDir(false)});
      // Memory is dropped whether or not the folder could be cleared, as with the covers.
      app_.DropLyricsInMemory();
      Tell(ok, "dlg.settings.clear_lyrics_ok", "dlg.settings.clear_lyrics_fail");
      return;
    }
    case kSetOpenDataFolder:
      zsys::ShellOpenFolder(GetAppDataDir(true));
      return;
    case kSetClearSession:
      if (Ask("dlg.settings.clear_session_q", true)) app_.ClearSessionAndRelaunch();
      return;
    case kSetRegisterShortcut: {
      std::string error;
      Tell(app_.RegisterDesktopEntry(&error), "dlg.settings.register_smtc_ok",
           "dlg.settings.register_smtc_fail");
      return;
    }
    case kSetAssociateFiles: {
      if (!Ask("dlg.settings.associate_files_q", false)) return;
      std::string error;
      Tell(app_.RegisterFileTypes(&error), "dlg.settings.associate_files_ok",
           "dlg.settings.associate_files_fail");
      return;
    }
    case kSetAbout:
      ShowAboutDialog(Window());
      return;
    case kSetPackLogs:
      PackLogs();
      return;
    // OnCommand sends each click it does not handle itself here, including plain check boxes such
    // as kSetGapless, whose state is only read on OK.
    default:
      return;
  }
}

void SettingsDialog::PackLogs() {
  std::u16string path;
  // Cancelling the chooser ends the command without a message; only a real export is reported.
  if (!PickLogArchivePath(Window(), ShownLanguage(), &path)) return;
  if (RuntimeLog::Instance().IsStarted())
    RuntimeLog::Instance().WriteLine("pack-logs: snapshot requested");
  std::string error;
  const bool ok = ExportLogs(path, &error);
  if (!ok && RuntimeLog::Instance().IsStarted())
    RuntimeLog::Instance().WriteLine("pack-logs: failed (" + error + ")");
  Tell(ok, "dlg.settings.pack_logs_ok", "dlg.settings.pack_logs_fail");
}
