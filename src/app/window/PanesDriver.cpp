#include "app/window/PanesDriver.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "app/console/ConsoleError.h"
#include "app/console/ConsolePlayback.h"
#include "app/console/ConsoleUsageText.h"
#include "app/intake/PathIntake.h"
#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/BrowseVocabulary.h"
#include "browser/TrackDisplayCache.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/PromptDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/AppMessages.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "foundation/ThreadPool.h"
#include "lib/png/PngWrite.h"
#include "lib/sqlite/Database.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "library/TrackDurationCache.h"
#include "platform/sys/Clock.h"
#include "platform/window/WindowTypes.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "render/LyricsSnapshot.h"
#include "render/painters/PainterScale.h"
#include "services/CoverArtService.h"
#include "skin/UiScale.h"
#include "windows/InlineEditor.h"
#include "windows/LibraryViews.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowCommands.h"
#include "windows/MenuPaint.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

// Virtual time each step runs on before the next (its timers and posted work done).
constexpr int64_t kQuietMs = 500;
// Real time the display gets for a frame of the panes' window.
constexpr int kFrameWaitMs = 30000;
// Real time the display gets to settle a step.
constexpr int kDisplayStepMs = 100;
// Real time a user cover's pool task gets to store the picture, and the look between.
constexpr int kCoverWaitMs = 10000;
constexpr int kCoverPollMs = 5;
// Real time a played track's lyrics lookup gets, and the run's time between two looks.
constexpr int kLyricsWaitMs = 10000;
constexpr int64_t kLyricsStepMs = 50;
// Real time a started track's thread gets to open the output.
constexpr int kStartWaitMs = 10000;
// Real time the library's worker gets for its tasks (the page check at start, a scan).
constexpr int kLibraryWaitMs = 30000;
// The time between two typed keys.
constexpr int64_t kKeyGapMs = 100;
// The category sort menu's first id (name ascending).
constexpr uint32_t kCategorySortFirstId = 40102;
// Real time a sort on the pool gets to end.
constexpr uint32_t kSortWaitMs = 60000;

// Message boxes are printed rather than shown.
class RecordingDialogs final : public AppDialogs {
 public:
  struct Shown {
    std::u16string caption;
    std::u16string text;
  };
  std::vector<Shown> shown;
  bool answer = false;  // --answer: what every question is answered
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageBoxIcon) override {
    shown.push_back({caption, text});
  }
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override {
    shown.push_back({caption, text});
    return answer;
  }
};

// Installs the run's chooser for its scope.
class ScopedChooser {
 public:
  explicit ScopedChooser(ChooserService& service) { ChooserService::SetInstance(&service); }
  ~ScopedChooser() { ChooserService::SetInstance(nullptr); }
  ScopedChooser(const ScopedChooser&) = delete;
  ScopedChooser& operator=(const ScopedChooser&) = delete;
};

// ---- Steps ----

// What the run answers in the user's place: the URL prompt's text, the rip's folder and the
// drive menu's first entry.
struct DriverScript final : public ChooserService {
  std::u16string urlAnswer;
  std::u16string folder;
  std::u16string file;
  zwin::SimMenuPresenter menus;

  bool Choose(zwin::WindowHandle, const ChooserRequest& request,
              std::vector<std::u16string>* paths) override {
    paths->clear();
    const std::u16string& answer = request.kind == ChooserKind::Folder ? folder : file;
    if (answer.empty()) return false;
    paths->push_back(answer);
    return true;
  }
};

struct StepContext {
  SkinApp& app;
  PaneHost& panes;
  DriverScript& script;
  std::string_view name;  // the step's name
  std::string_view arg;   // the text after "name:"
  std::string error;      // why the step does not apply
  // Lets the run go on for that many milliseconds (the virtual clock when headless).
  std::function<void(int64_t ms)> wait;
};

bool ParseIndex(std::string_view text, int32_t* out) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return false;
  *out = v;
  return true;
}

// A malformed argument ends the step with "<step> needs <form>", the form naming the parts
// (ROW:PATH); false.
bool Needs(StepContext& c, std::string_view form) {
  c.error = MakeFailure("console.panes.needs", {c.name, LocalizeUsagePlaceholders(form)});
  return false;
}

// "HEAD:TAIL" arguments, split at the first colon (a path after it may hold more); a part that
// must be a number is read with StepNumber.
bool SplitStepArg(StepContext& c, std::string_view form, std::string_view* head,
                  std::string_view* tail) {
  const size_t colon = c.arg.find(':');
  if (colon == std::string_view::npos) return Needs(c, form);
  *head = c.arg.substr(0, colon);
  *tail = c.arg.substr(colon + 1);
  return true;
}

bool StepNumber(StepContext& c, std::string_view form, std::string_view text, int32_t* out) {
  return ParseIndex(text, out) || Needs(c, form);
}

// "NUMBER:TEXT" and "NUMBER:NUMBER" arguments.
bool NumberAndText(StepContext& c, std::string_view form, int32_t* number, std::string_view* text) {
  std::string_view head;
  return SplitStepArg(c, form, &head, text) && StepNumber(c, form, head, number);
}

bool TwoNumbers(StepContext& c, std::string_view form, int32_t* first, int32_t* second) {
  std::string_view tail;
  return NumberAndText(c, form, first, &tail) && StepNumber(c, form, tail, second);
}

bool LibraryRowArg(StepContext& c, int32_t* row) {
  if (!ParseIndex(c.arg, row) || static_cast<size_t>(*row) >= c.panes.LibraryRows()->size()) {
    c.error = MakeFailure("console.panes.no_library_row", {c.arg});
    return false;
  }
  return true;
}

bool TrackRowArg(StepContext& c, std::string_view text, int32_t* row) {
  if (!ParseIndex(text, row) || *row >= c.panes.TrackCount()) {
    c.error = MakeFailure("console.panes.no_track_row", {text});
    return false;
  }
  return true;
}

// The audio files a path stands for: a file, or a folder's files.
PathList PathsOf(std::string_view arg) {
  const std::filesystem::path absolute = std::filesystem::absolute(std::string(arg));
  PathList paths;
  ExpandOpenPath(PathFromBytes(absolute.lexically_normal().native()), paths);
  return paths;
}

bool StepView(StepContext& c) {
  for (const LibraryViewEntry& tab : LibraryViewTabs()) {
    if (tab.key != c.arg) continue;
    if (tab.nowPlaying) {
      c.panes.LocateNowPlaying();
    } else {
      c.panes.SwitchToView(tab.viewMode);
    }
    return true;
  }
  c.error = MakeFailure("console.panes.no_view_tab", {c.arg});
  return false;
}

bool StepOpen(StepContext& c) {
  int32_t row = 0;
  if (!LibraryRowArg(c, &row)) return false;
  c.panes.OnLibraryRowClick(row);
  return true;
}

bool StepRowPlay(StepContext& c) {
  int32_t row = 0;
  if (!LibraryRowArg(c, &row)) return false;
  c.panes.OnLibraryRowDoubleClick(row);
  return true;
}

bool StepClick(StepContext& c) {
  std::string_view text = c.arg;
  uint32_t modifiers = 0;
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view key = text.substr(plus + 1);
    if (key == "shift") {
      modifiers = zwin::kModShift;
    } else if (key == "ctrl") {
      modifiers = zwin::kModControl;
    } else {
      c.error = MakeFailure("console.panes.no_modifier", {key, "shift|ctrl"});
      return false;
    }
    text = text.substr(0, plus);
  }
  int32_t row = 0;
  if (!TrackRowArg(c, text, &row)) return false;
  c.panes.OnTrackRowClick(row, modifiers);
  return true;
}

// True while the player's thread runs but has not yet opened the output (the state still says
// stopped).
bool PlayerStarting(SkinApp& app) {
  const Player* player = app.MenuPlayer();
  return player && player->Starting();
}

bool StepPlay(StepContext& c) {
  int32_t row = 0;
  if (!TrackRowArg(c, c.arg, &row)) return false;
  c.panes.OnTrackRowDoubleClick(row);
  // A track that opened has its lyrics looked up on the pool, answered by a message: the run
  // goes on (real time, bounded) until the lookup ended, so the lyrics steps find them.
  if (!c.app.Playback().open || !c.app.CanShowLyrics()) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLyricsWaitMs);
  while (std::chrono::steady_clock::now() < until) {
    c.wait(kLyricsStepMs);
    const LyricsSnapshotSource* lyrics = c.app.LyricsSource();
    const uint8_t state = lyrics ? lyrics->Snapshot()->state : LyricsSnapshot::kEmpty;
    if (state == LyricsSnapshot::kReady || state == LyricsSnapshot::kNotFound) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kCoverPollMs));
  }
  return true;
}

bool StepFilter(StepContext& c) {
  c.panes.Browser().SetBrowseFindText(Utf8ToWide(c.arg));
  return true;
}

bool AddPaths(StepContext& c, std::string_view path, int32_t insertAt) {
  PathList paths = PathsOf(path);
  if (paths.empty()) {
    c.error = MakeFailure("console.panes.no_audio_file", {path});
    return false;
  }
  c.panes.Browser().AddPathsToBrowseList(std::move(paths), insertAt);
  return true;
}

bool StepAdd(StepContext& c) { return AddPaths(c, c.arg, -1); }

bool StepInsert(StepContext& c) {
  int32_t row = 0;
  std::string_view path;
  return NumberAndText(c, "ROW:PATH", &row, &path) && AddPaths(c, path, row);
}

// The URL prompt answered with the text (a title before the address allowed); a refused text
// shows its warning and is no error of the step.
bool PromptUrl(StepContext& c, bool play) {
  c.script.urlAnswer = Utf8ToWide(c.arg);
  c.app.PromptOpenUrl(play);
  return true;
}

bool StepUrl(StepContext& c) { return PromptUrl(c, false); }
bool StepUrlPlay(StepContext& c) { return PromptUrl(c, true); }

bool StepZip(StepContext& c) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(c.arg), ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    c.error = MakeFailure("console.panes.no_file", {c.arg});
    return false;
  }
  // The open-files command with the archive chosen.
  c.script.file = PathFromBytes(file.native());
  c.app.OpenFilesCommand();
  c.script.file.clear();
  return true;
}

bool StepCd(StepContext& c) {
  c.script.menus.ScriptChoice(1);  // the first drive when several hold a disc
  c.app.PlayCd();
  return true;
}

bool StepRip(StepContext& c) {
  int32_t row = 0;
  std::string_view text;
  if (!NumberAndText(c, "ROW:FOLDER", &row, &text)) return false;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(text), ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    c.error = MakeFailure("console.panes.no_folder", {text});
    return false;
  }
  c.script.folder = PathFromBytes(folder.native());
  c.app.RipCdTracksToFlac(row);
  return true;
}

// rate:ROW:STARS, fav:ROW and unfav:ROW: the track menu's rating and favourite commands on a row.
bool StepRate(StepContext& c) {
  std::string_view rowText;
  std::string_view starsText;
  int32_t row = 0;
  int32_t stars = 0;
  if (!SplitStepArg(c, "ROW:STARS", &rowText, &starsText) ||
      !StepNumber(c, "ROW:STARS", starsText, &stars) || !TrackRowArg(c, rowText, &row)) {
    return false;
  }
  c.app.SetTrackRating(c.panes.Browser().BrowsePathAt(row), stars);
  return true;
}

bool Favorite(StepContext& c, bool favorite) {
  int32_t row = 0;
  if (!TrackRowArg(c, c.arg, &row)) return false;
  c.app.SetTrackFavorite(c.panes.Browser().BrowsePathAt(row), favorite);
  return true;
}

bool StepFav(StepContext& c) { return Favorite(c, true); }
bool StepUnfav(StepContext& c) { return Favorite(c, false); }

// cover:ROW:FILE and uncover:ROW: the library row menu's set and clear cover commands (the
// image chooser answers FILE); the stored picture is waited for.
bool StepCover(StepContext& c) {
  int32_t row = 0;
  std::string_view file;
  if (!NumberAndText(c, "ROW:FILE", &row, &file)) return false;
  c.script.file = PathFromBytes(std::filesystem::absolute(std::string(file)).native());
  c.app.RunLibraryCoverCommand(kCmdLibrarySetCover, row);
  c.script.file.clear();
  if (CoverArtService* covers = c.app.Covers()) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCoverWaitMs);
    while (covers->TasksInFlight() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(kCoverPollMs));
  }
  return true;
}

bool StepUncover(StepContext& c) {
  int32_t row = 0;
  if (!LibraryRowArg(c, &row)) return false;
  c.app.RunLibraryCoverCommand(kCmdLibraryClearCover, row);
  return true;
}

// lyrics-later, lyrics-earlier and lyrics-embed: the lyrics commands on the playing track.
bool StepLyricsLater(StepContext& c) { return c.app.HandleAppCommand(kCmdLyricsOffsetPlus); }
bool StepLyricsEarlier(StepContext& c) { return c.app.HandleAppCommand(kCmdLyricsOffsetMinus); }
bool StepLyricsEmbed(StepContext& c) { return c.app.HandleAppCommand(kCmdLyricsEmbed); }

// ---- Playlist commands, keys and find ----

// "ROW:TEXT": a library row and the text after it.
bool LibraryRowAndText(StepContext& c, std::string_view form, int32_t* row,
                       std::string_view* text) {
  if (!NumberAndText(c, form, row, text)) return false;
  if (static_cast<size_t>(*row) < c.panes.LibraryRows()->size()) return true;
  c.error = MakeFailure("console.panes.no_library_row", {std::to_string(*row)});
  return false;
}

// A command on a left-pane row: the row selected first, as the user does.
bool SelectedRowCommand(StepContext& c, uint32_t command) {
  int32_t row = 0;
  if (!LibraryRowArg(c, &row)) return false;
  c.panes.OnLibraryRowClick(row);
  c.app.RunPlaylistCommand(command, row);
  return true;
}

bool StepNew(StepContext& c) {
  c.app.RunPlaylistCommand(kCmdPlaylistCreate, kOperationAtEnd);
  return true;
}

// The name typed into the row's editor and committed.
bool StepRename(StepContext& c) {
  int32_t row = 0;
  std::string_view name;
  if (!LibraryRowAndText(c, "ROW:NAME", &row, &name)) return false;
  LibraryBrowser::RenameTarget target;
  if (!c.panes.Browser().RenameTargetOf(row, &target)) {
    c.error = MakeFailure("console.panes.not_renamed", {std::to_string(row)});
    return false;
  }
  c.app.EndLibraryInlineEdit();
  c.panes.Browser().CommitLibraryRename(target, Utf8ToWide(name));
  return true;
}

bool StepCopy(StepContext& c) { return SelectedRowCommand(c, kCmdPlaylistSaveAs); }
bool StepClear(StepContext& c) { return SelectedRowCommand(c, kCmdPlaylistClear); }
// delete:ROW: the playlist command on a left-pane row; delete alone: the Delete key, on the pane
// that last took a click.
bool StepDelete(StepContext& c) {
  if (!c.arg.empty()) return SelectedRowCommand(c, kCmdPlaylistDelete);
  c.app.HandleDeleteKey();
  return true;
}

// The category sort menu with that mode chosen.
bool StepCatSort(StepContext& c) {
  int32_t mode = 0;
  if (!ParseIndex(c.arg, &mode) || mode > 3) {
    c.error = MakeFailure("console.panes.needs", {c.name, "0..3"});
    return false;
  }
  c.script.menus.ScriptChoice(kCategorySortFirstId + static_cast<uint32_t>(mode));
  c.app.ShowLibraryCategorySortMenuFromHeader({});
  return true;
}

// Letters and digits of any script typed over the left pane, one character each kKeyGapMs, as a
// keyboard layout gives them.
bool StepKey(StepContext& c) {
  const std::u16string typed = Utf8ToWide(c.arg);
  std::vector<std::u16string> characters;
  for (size_t i = 0; i < typed.size(); ++i) {
    std::u16string character(1, typed[i]);
    if (U16_IS_LEAD(typed[i]) && i + 1 < typed.size() && U16_IS_TRAIL(typed[i + 1]))
      character += typed[++i];
    const char32_t cp =
        character.size() == 2
            ? static_cast<char32_t>(U16_GET_SUPPLEMENTARY(character[0], character[1]))
            : character[0];
    if (!IsAlphaChar(cp) && !IsDigitChar(cp)) {
      c.error = MakeFailure("console.panes.letters", {c.name});
      return false;
    }
    characters.push_back(std::move(character));
  }
  for (const std::u16string& character : characters) {
    c.app.HandleLibraryTypeAhead(character, 0);
    c.wait(kKeyGapMs);
  }
  return true;
}

bool StepLocate(StepContext& c) {
  c.app.RunPlaylistCommand(kCmdLocatePlaying, 0);
  return true;
}

bool StepFind(StepContext& c) {
  c.app.CommitFindText(Utf8ToWide(c.arg));
  return true;
}

bool StepFindNext(StepContext& c) {
  c.app.FindNextInLibrary();
  return true;
}

// addto:ID:ROW: the add-to-playlist submenu's id chosen on a left-pane row.
bool StepAddTo(StepContext& c) {
  int32_t id = 0;
  int32_t row = 0;
  if (!TwoNumbers(c, "ID:ROW", &id, &row)) return false;
  if (static_cast<size_t>(row) >= c.panes.LibraryRows()->size()) {
    c.error = MakeFailure("console.panes.no_library_row", {std::to_string(row)});
    return false;
  }
  if (!c.panes.Browser().HandleAddRowToPlaylistCommand(static_cast<uint32_t>(id), row)) {
    c.error = MakeFailure("console.panes.no_add_to", {std::to_string(id)});
    return false;
  }
  return true;
}

bool StepImport(StepContext& c) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(c.arg), ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    c.error = MakeFailure("console.panes.no_file", {c.arg});
    return false;
  }
  c.script.file = PathFromBytes(file.native());
  c.app.RunPlaylistCommand(kCmdPlaylistImportM3u, 0);
  c.script.file.clear();
  return true;
}

bool StepExport(StepContext& c) {
  int32_t row = 0;
  std::string_view file;
  if (!LibraryRowAndText(c, "ROW:FILE", &row, &file)) return false;
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(file), ec);
  c.panes.OnLibraryRowClick(row);
  c.script.file = PathFromBytes(path.native());
  c.app.RunPlaylistCommand(kCmdPlaylistSaveAsM3u8, 0);
  c.script.file.clear();
  return true;
}

// sort:KEY, reverse and custom: the track list's footer sort menu.
constexpr std::pair<std::string_view, int32_t> kSortKeys[] = {
    {"title", kBrowseSortTitle},       {"artist", kBrowseSortArtist},
    {"album", kBrowseSortAlbum},       {"duration", kBrowseSortDuration},
    {"rating", kBrowseSortRating},     {"playcount", kBrowseSortPlayCount},
    {"filename", kBrowseSortFileName},
};

bool StepSort(StepContext& c) {
  for (const auto& [name, key] : kSortKeys) {
    if (name != c.arg) continue;
    c.panes.Browser().RunBrowseSortCommand(LibraryBrowser::kSortMenuFirst +
                                           static_cast<uint32_t>(key));
    return true;
  }
  c.error = MakeFailure("console.panes.no_sort_key",
                        {c.arg, "title|artist|album|duration|rating|playcount|filename"});
  return false;
}

bool StepReverse(StepContext& c) {
  return c.panes.Browser().RunBrowseSortCommand(LibraryBrowser::kSortMenuReverse);
}

bool StepCustom(StepContext& c) {
  return c.panes.Browser().RunBrowseSortCommand(LibraryBrowser::kSortMenuCustom);
}

// drag:ROW[,ROW...]:TO: the rows selected and dragged before row TO of the track list.
bool StepDrag(StepContext& c) {
  constexpr std::string_view kForm = "ROW[,ROW...]:TO";
  std::string_view list;
  std::string_view toText;
  int32_t to = 0;
  if (!SplitStepArg(c, kForm, &list, &toText) || !StepNumber(c, kForm, toText, &to)) return false;
  std::set<int32_t> rows;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    int32_t row = 0;
    if (!TrackRowArg(c, list.substr(0, comma), &row)) return false;
    rows.insert(row);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  if (rows.empty()) return Needs(c, kForm);
  BrowseState& b = c.panes.Browser().Browse();
  b.selectedRows = rows;
  b.focusRow = *rows.begin();
  b.anchorRow = b.focusRow;
  c.panes.DropTracksAt(b.focusRow, to);
  return true;
}

// remove:ROW: the track menu's remove command on a row.
bool StepRemove(StepContext& c) {
  int32_t row = 0;
  if (!TrackRowArg(c, c.arg, &row)) return false;
  c.panes.Browser().RemoveBrowseTrackAt(row);
  return true;
}

// rowdrag:FROM:TO: a row of the left pane dragged before row TO.
bool StepRowDrag(StepContext& c) {
  int32_t from = 0;
  int32_t to = 0;
  if (!TwoNumbers(c, "FROM:TO", &from, &to)) return false;
  if (static_cast<size_t>(from) >= c.panes.LibraryRows()->size()) {
    c.error = MakeFailure("console.panes.no_library_row", {std::to_string(from)});
    return false;
  }
  c.panes.DropLibraryRowAt(from, to);
  return true;
}

// qinsert:ROW and qappend:ROW: the track menu's "play next" and "add to queue" on a track row.
bool QueueInsert(StepContext& c, uint32_t command) {
  int32_t row = 0;
  if (!TrackRowArg(c, c.arg, &row)) return false;
  c.panes.Queue().HandleQueueInsertCommand(command, row);
  return true;
}

bool StepQInsert(StepContext& c) { return QueueInsert(c, QueuePane::kInsertNextCommand); }
bool StepQAppend(StepContext& c) { return QueueInsert(c, QueuePane::kAppendCommand); }

bool QueueRowArg(StepContext& c, std::string_view text, int32_t* row) {
  if (!ParseIndex(text, row) || *row >= c.panes.Queue().TrackCount()) {
    c.error = MakeFailure("console.panes.no_queue_row", {text});
    return false;
  }
  return true;
}

// qdrag:FROM:TO: a queue row dragged before row TO of the queue pane.
bool StepQDrag(StepContext& c) {
  std::string_view fromText;
  std::string_view toText;
  int32_t from = 0;
  int32_t to = 0;
  if (!SplitStepArg(c, "FROM:TO", &fromText, &toText) || !StepNumber(c, "FROM:TO", toText, &to) ||
      !QueueRowArg(c, fromText, &from)) {
    return false;
  }
  c.panes.Queue().MoveQueueEntry(from, to);
  return true;
}

// qplay:ROW: a double click on a queue row.
bool StepQPlay(StepContext& c) {
  int32_t row = 0;
  if (!QueueRowArg(c, c.arg, &row)) return false;
  c.panes.Queue().PlayQueueRow(row);
  return true;
}

// qsort:KEY: the queue pane's sort menu (the sort keys, or reverse).
bool StepQSort(StepContext& c) {
  if (c.arg == "reverse") {
    c.panes.Queue().RunQueueSortCommand(LibraryBrowser::kSortMenuReverse);
    return true;
  }
  for (const auto& [name, key] : kSortKeys) {
    if (name != c.arg) continue;
    c.panes.Queue().RunQueueSortCommand(LibraryBrowser::kSortMenuFirst +
                                        static_cast<uint32_t>(key));
    return true;
  }
  c.error = MakeFailure("console.panes.no_queue_sort_key", {c.arg});
  return false;
}

// rgscan:track|album: the track menu's ReplayGain scan over the selected rows.
bool StepRgScan(StepContext& c) {
  if (c.arg != "track" && c.arg != "album") {
    c.error = MakeFailure("console.panes.needs", {c.name, "track|album"});
    return false;
  }
  c.app.HandleAppCommand(c.arg == "album" ? kCmdReplayGainAlbums : kCmdReplayGainTracks);
  return true;
}

struct StepKind {
  std::string_view name;
  bool (*run)(StepContext&);
  std::string_view form;  // as --help shows it
};
constexpr StepKind kSteps[] = {
    {"view", StepView, "view:TAB"},
    {"open", StepOpen, "open:ROW"},
    {"rowplay", StepRowPlay, "rowplay:ROW"},
    {"click", StepClick, "click:ROW[+shift|+ctrl]"},
    {"play", StepPlay, "play:ROW"},
    {"filter", StepFilter, "filter:TEXT"},
    {"add", StepAdd, "add:PATH"},
    {"insert", StepInsert, "insert:ROW:PATH"},
    {"rate", StepRate, "rate:ROW:STARS"},
    {"fav", StepFav, "fav:ROW"},
    {"unfav", StepUnfav, "unfav:ROW"},
    {"url", StepUrl, "url:TEXT"},
    {"urlplay", StepUrlPlay, "urlplay:TEXT"},
    {"zip", StepZip, "zip:FILE"},
    {"cd", StepCd, "cd"},
    {"rip", StepRip, "rip:ROW:FOLDER"},
    {"rgscan", StepRgScan, "rgscan:track|album"},
    {"sort", StepSort, "sort:KEY"},
    {"reverse", StepReverse, "reverse"},
    {"custom", StepCustom, "custom"},
    {"drag", StepDrag, "drag:ROW[,ROW...]:TO"},
    {"remove", StepRemove, "remove:ROW"},
    {"rowdrag", StepRowDrag, "rowdrag:FROM:TO"},
    {"qinsert", StepQInsert, "qinsert:ROW"},
    {"qappend", StepQAppend, "qappend:ROW"},
    {"qdrag", StepQDrag, "qdrag:FROM:TO"},
    {"qplay", StepQPlay, "qplay:ROW"},
    {"qsort", StepQSort, "qsort:KEY|reverse"},
    {"new", StepNew, "new"},
    {"rename", StepRename, "rename:ROW:NAME"},
    {"copy", StepCopy, "copy:ROW"},
    {"clear", StepClear, "clear:ROW"},
    {"delete", StepDelete, "delete[:ROW]"},
    {"catsort", StepCatSort, "catsort:0..3"},
    {"key", StepKey, "key:LETTERS"},
    {"locate", StepLocate, "locate"},
    {"find", StepFind, "find:TEXT"},
    {"findnext", StepFindNext, "findnext"},
    {"addto", StepAddTo, "addto:ID:ROW"},
    {"import", StepImport, "import:FILE"},
    {"export", StepExport, "export:ROW:FILE"},
    {"cover", StepCover, "cover:ROW:FILE"},
    {"uncover", StepUncover, "uncover:ROW"},
    {"lyrics-later", StepLyricsLater, "lyrics-later"},
    {"lyrics-earlier", StepLyricsEarlier, "lyrics-earlier"},
    {"lyrics-embed", StepLyricsEmbed, "lyrics-embed"},
};

const StepKind* FindStep(std::string_view step, std::string_view* arg) {
  const size_t colon = step.find(':');
  const std::string_view name = step.substr(0, colon);
  for (const StepKind& k : kSteps) {
    if (k.name != name) continue;
    *arg = colon == std::string_view::npos ? std::string_view() : step.substr(colon + 1);
    return &k;
  }
  return nullptr;
}

// ---- Printing ----

const char* StateName(int32_t state) {
  switch (state) {
    case 1:
      return "playing";
    case 2:
      return "paused";
    default:
      return "stopped";
  }
}

// A field of a printed record: the text as a terminal may be given it (TerminalText), so a name
// stays within its field and its line.
std::string Field(std::u16string_view text) { return TerminalText(WideToUtf8(text)); }

void PrintLibraryRows(PaneHost& panes, std::FILE* out) {
  const std::vector<LibraryPaneRow>& rows = *panes.LibraryRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const LibraryPaneRow& r = rows[i];
    const std::u16string letter = r.indexLetter ? std::u16string(1, r.indexLetter) : u"";
    std::fprintf(out, "L\t%zu\t%s\t%s\t%llu\t%s\t%s\n", i, PlaylistSourceName(r.kind),
                 Field(r.displayName).c_str(), static_cast<unsigned long long>(r.trackCount),
                 Field(letter).c_str(),
                 static_cast<int32_t>(i) == panes.SelectedLibraryRow() ? "*" : "");
  }
  for (size_t i = 0; i < rows.size(); ++i)
    std::fprintf(out, "C\t%zu\t%s\t%d\n", i, TerminalText(rows[i].coverKey).c_str(),
                 rows[i].coverKind);
}

void PrintTrackRows(PaneHost& panes, std::FILE* out) {
  LibraryBrowser& browser = panes.Browser();
  const int32_t playing = browser.PlayingBrowseRow();
  const int64_t count = browser.Browse().RowCount();
  for (int64_t row = 0; row < count; ++row) {
    std::string flags;
    if (browser.IsBrowseRowSelected(row)) flags += 's';
    if (row == browser.Browse().focusRow) flags += 'f';
    if (row == playing) flags += 'p';
    const std::u16string path = browser.BrowsePathAt(row);
    std::fprintf(out, "T\t%lld\t%s\t%s\n", static_cast<long long>(row), Field(path).c_str(),
                 flags.c_str());
  }
  // What the rows show, as the background resolves it; a row at a time, as a huge list's rows
  // are not held twice.
  const std::string language = CurrentUiLanguageCode();
  for (int64_t row = 0; row < count; ++row) {
    const MediaTrackDisplay d =
        ResolveTrackDisplay(panes.Library(), browser.BrowsePathAt(row), language);
    std::fprintf(out, "D\t%lld\t%s\t%s\t%s\n", static_cast<long long>(row),
                 Field(d.title).c_str(), Field(d.artist).c_str(), Field(d.album).c_str());
  }
}

void PrintQueue(SkinApp& app, std::FILE* out) {
  const PlayQueue& q = app.Queue();
  std::fprintf(out, "Q\t%s\t%s\t%d\t%zu\t%s\n", PlaylistSourceName(q.sourceKind),
               Field(q.sourceName).c_str(), q.index, q.items.size(),
               StateName(app.Playback().state));
}

void PrintQueueRows(PaneHost& panes, std::FILE* out) {
  QueuePane& queue = panes.Queue();
  for (int32_t row = 0; row < queue.TrackCount(); ++row) {
    PaneTrackRow r;
    queue.TrackRow(row, &r);
    std::fprintf(out, "U\t%d\t%s\t%s\n", row, Field(r.path).c_str(),
                 queue.IsTrackSelected(row) ? "*" : "");
  }
}

// The first pane's view and the view list's checked entry, by their tab keys.
void PrintView(PaneHost& panes, std::FILE* out) {
  const int32_t mode = panes.ViewModeValue();
  const bool nowPlaying = panes.NowPlayingView();
  std::string view;
  std::string checked;
  for (const LibraryViewEntry& tab : LibraryViewTabs()) {
    if (!tab.nowPlaying && tab.viewMode == mode && view.empty()) view = tab.key;
    if (tab.nowPlaying == nowPlaying && (nowPlaying || tab.viewMode == mode) && checked.empty())
      checked = tab.key;
  }
  std::fprintf(out, "V\t%s\t%s\n", view.c_str(), checked.c_str());
}

// The track list's footer once the durations of the shown list and the queue are known, as the
// probes of the painted rows would learn them.
void PrintFooter(PaneHost& panes, std::FILE* out) {
  LibraryBrowser& browser = panes.Browser();
  TrackDurationCache& durations = panes.Durations();
  for (const std::u16string& path : browser.Browse().rows) {
    if (!path.empty()) durations.GetOrProbe(path);
  }
  for (const std::u16string& path : browser.Queue().items) {
    if (!path.empty()) durations.GetOrProbe(path);
  }
  panes.MarkFooterStale();
  std::fprintf(out, "B\t%s\n", Field(panes.FooterText()).c_str());
}

void PrintMessages(const RecordingDialogs& dialogs, std::FILE* out) {
  for (const RecordingDialogs::Shown& m : dialogs.shown) {
    // A message's own lines stay lines, as its box shows them.
    std::fprintf(out, "M\t%s\t%s\n", Field(m.caption).c_str(),
                 TerminalLines(WideToUtf8(m.text)).c_str());
  }
}

void PrintPanes(SkinApp& app, const RecordingDialogs& dialogs, std::FILE* out) {
  PaneHost& panes = *app.Panes();
  PrintView(panes, out);
  PrintLibraryRows(panes, out);
  PrintTrackRows(panes, out);
  PrintFooter(panes, out);
  PrintQueue(app, out);
  PrintQueueRows(panes, out);
  PrintMessages(dialogs, out);
}

// ---- The run ----

// The program's services for the run: message boxes recorded, no media overlay; a shut-down that
// misses its budget ends the process at once, as the program does, with the run's status.
SkinAppServices DriverServices(zsys::Clock& clock, RecordingDialogs& dialogs, DriverScript& script,
                               const int& status, std::FILE* out, std::FILE* err) {
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.menus = &script.menus;
  services.urlPrompt = [&script](zwin::WindowHandle, const UrlPromptDialogArgs& args) {
    *args.value = script.urlAnswer;
    return kPromptOk;
  };
  services.exitProcess = [&status, out, err](int) {
    std::fflush(out);
    std::fflush(err);
    std::_Exit(status);
  };
  return services;
}

// The run's player plays on the null device: a track opens and plays as for the user, unheard,
// with the settings' audio options.
void UseNullDevice(Player& player) {
  SettingsStore store;
  AppSettings settings;
  store.Load(settings);
  ConsoleOutputOptions output;
  output.deviceGiven = true;
  output.device = "null";
  ApplyConsoleOutputOptions(player, output, settings);
}

// The program as it starts for the user, the panes shown; false when it did not start.
bool StartApp(zwin::WindowSystem& system, SkinApp& app, MainSkinWindow& window,
              const PanesDriverOptions& o) {
  SkinAppStart start;
  start.skinPath = PathFromBytes(o.skin);
  start.language = o.language;  // --lang speaks over the settings' choice
  int exitCode = 0;
  if (!StartSkinApplication(system, app, start, window, &exitCode)) return false;
  app.StartSession(nullptr, {});
  if (!app.Skin()->package.embeddedPanes) app.ShowSatellites("playlist");
  return app.Panes() != nullptr;
}

// The library worker's tasks end with a message to the main window: the run goes on (real time,
// bounded) until the worker has none left that is due, then settles.
template <typename Settle>
void SettleLibrary(SkinApp& app, Settle settle) {
  const auto working = [&app] {
    MediaLibrary* library = app.Panes()->Library();
    if (!library) return false;
    // The queue first: a task taken from it has already raised the busy flag.
    const std::vector<LibraryTask> queued = library->QueuedTasks();
    const int64_t now = zsys::Clock::Instance().NowNs();
    return std::any_of(queued.begin(), queued.end(),
                       [now](const LibraryTask& t) { return t.due <= now; }) ||
           library->IsBusy();
  };
  if (!working()) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLibraryWaitMs);
  while (working() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(kCoverPollMs));
  settle();
}

// Runs the steps, each followed by settle(); 0 or 2.
template <typename Settle>
int RunSteps(SkinApp& app, DriverScript& script, const PanesDriverOptions& o, std::FILE* err,
             Settle settle, const std::function<void(int64_t)>& wait) {
  settle();
  SettleLibrary(app, settle);
  for (const std::string& step : o.steps) {
    std::string_view arg;
    const StepKind* kind = FindStep(step, &arg);
    if (!kind) {
      PrintConsoleError(err, "console.panes.unknown_step", {TerminalText(step)});
      return 2;
    }
    StepContext c{app, *app.Panes(), script, kind->name, arg, {}, wait};
    if (!kind->run(c)) {
      PrintConsoleError(err, "console.panes.step_failed",
                        {TerminalText(step), TerminalText(FailureText(c.error))});
      return 2;
    }
    // A session record the step saved is in the file, and a failed write told, before the next.
    app.FlushSessionWrites();
    settle();
    // A track the step started plays once its thread opened the output: the run goes on (real
    // time, bounded) until then, so the later steps and the printed state find it playing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (PlayerStarting(app) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(kCoverPollMs));
    // A sort on the pool, and a large view's values read there, end with a message to the main
    // window: the pool's work first.
    if (app.Panes()->Browser().BrowseSortRunning() || app.Panes()->Browser().ViewRowsLoading()) {
      ThreadPool::Instance().WaitIdle("PanesDriver", kSortWaitMs);
      settle();
    }
    SettleLibrary(app, settle);
  }
  return 0;
}

int RunHeadless(const PanesDriverOptions& o, std::FILE* out, std::FILE* err) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  system.RecordFrames(false);  // nothing here reads them
  zwin::ScopedWindowSystem scope(system);
  RecordingDialogs dialogs;
  DriverScript script;
  const ScopedChooser chooser(script);
  int status = 0;
  Player player;
  UseNullDevice(player);
  SkinApp app(DriverServices(clock, dialogs, script, status, out, err));
  app.SetPlayer(&player);
  MainSkinWindow window(system, app);
  if (!StartApp(system, app, window, o)) {
    PrintMessages(dialogs, out);
    return 1;
  }
  dialogs.answer = o.answerYes;
  status = RunSteps(
      app, script, o, err, [&] { system.Advance(kQuietMs); },
      [&](int64_t ms) { system.Advance(ms); });
  PrintPanes(app, dialogs, out);
  system.Post(window.Hwnd(), WM_APP_EXIT, 0, 0);
  system.Run();
  return status;
}

// The in-place editor is a window of its own over the panes: a capture of the panes' window reads
// none of it (the server keeps no pixels of a window where another covers it), so the editor is
// drawn in where it lies, as its window shows it.
void DrawInlineEditor(zwin::WindowSystem& system, const InlineEditHost& edit, zwin::WindowHandle w,
                      std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
  zwin::ScreenRect host;
  zwin::ScreenRect at;
  MenuImage image;
  if (!edit.Editing() || !system.GetRect(w, &host) || !system.GetRect(edit.Window(), &at) ||
      !edit.Render(&image)) {
    return;
  }
  const int32_t dx = at.left - host.left;
  const int32_t dy = at.top - host.top;
  const int32_t left = std::max(0, dx);
  const int32_t right = std::min(width, dx + image.width);
  if (left >= right) return;
  for (int32_t y = std::max(0, dy); y < std::min(height, dy + image.height); ++y) {
    const uint8_t* from =
        image.pixels.data() + (static_cast<size_t>(y - dy) * image.width + (left - dx)) * 4;
    uint8_t* to = pixels.data() + (static_cast<size_t>(y) * width + left) * 4;
    std::memcpy(to, from, static_cast<size_t>(right - left) * 4);
  }
}

bool WriteCapture(zwin::X11WindowSystem& system, zwin::WindowHandle w, const InlineEditHost& edit,
                  const std::string& out, std::FILE* err) {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  std::string error;
  const bool captured = system.Capture(w, &pixels, &width, &height);
  if (captured) DrawInlineEditor(system, edit, w, pixels, width, height);
  if (!captured ||
      !zpng::WritePremultipliedBgra(out, pixels.data(), width, height, width * 4, &error)) {
    PrintConsoleError(err, captured ? "console.screenshot_not_written" : "console.capture_failed",
                      {TerminalText(out)});
    return false;
  }
  return true;
}

int RunOnDisplay(const PanesDriverOptions& o, std::FILE* out, std::FILE* err) {
  std::string why;
  if (!zwin::X11WindowSystem::Available(&why)) {
    PrintDisplayUnavailable(err);
    return 1;
  }
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  if (!system.Started()) {
    PrintDisplayUnavailable(err);
    return 1;
  }
  zwin::ScopedWindowSystem scope(system);
  RecordingDialogs dialogs;
  DriverScript script;
  const ScopedChooser chooser(script);
  int status = 0;
  Player player;
  UseNullDevice(player);
  SkinApp app(DriverServices(clock, dialogs, script, status, out, err));
  app.SetPlayer(&player);
  MainSkinWindow window(system, app);
  int64_t mainFrames = 0;
  window.SetFramePresented([&] { ++mainFrames; });
  if (!StartApp(system, app, window, o)) {
    PrintMessages(dialogs, out);
    return 1;
  }
  const bool embedded = app.Skin()->package.embeddedPanes;
  PlaylistWindow* playlist = embedded ? nullptr : &app.Satellites()->Playlist();
  const auto frames = [&] { return playlist ? playlist->FramesPresented() : mainFrames; };
  dialogs.answer = o.answerYes;
  status = RunSteps(
      app, script, o, err, [&] { system.PumpUntil([] { return false; }, kDisplayStepMs); },
      [&](int64_t ms) { system.PumpUntil([] { return false; }, static_cast<int>(ms)); });
  PrintPanes(app, dialogs, out);
  // The row covers the steps asked for are in the capture: the run goes on (real time, bounded)
  // until no list cover is queued or looked up, then settles their answers.
  if (CoverArtService* covers = app.Covers()) {
    system.PumpUntil(
        [covers] {
          return covers->TasksInFlight() == 0 && covers->Core().QueuedListRequests() == 0;
        },
        kCoverWaitMs);
    system.PumpUntil([] { return false; }, kDisplayStepMs);
  }
  const zwin::WindowHandle host = playlist ? playlist->Hwnd() : window.Hwnd();
  const int64_t before = frames();
  system.Invalidate(host);
  const bool framed = system.PumpUntil([&] { return frames() > before; }, kFrameWaitMs);
  system.Sync();
  const bool written = framed && WriteCapture(system, host, app.InlineEdit(), o.screenshot, err);
  if (!framed) PrintConsoleError(err, "console.no_frame");
  if (status == 0 && !written) status = 1;
  system.Post(window.Hwnd(), WM_APP_EXIT, 0, 0);
  system.Run();
  return status;
}

}  // namespace

std::vector<std::string_view> PanesDriverStepForms() {
  std::vector<std::string_view> forms;
  for (const StepKind& k : kSteps) forms.push_back(k.form);
  return forms;
}

bool ParsePanesDriverArgs(const std::vector<std::string>& args, PanesDriverOptions* out,
                          std::FILE* err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool value = i + 1 < args.size();
    if (a == "--skin" && value) {
      out->skin = args[++i];
    } else if (a == "--lang" && value) {
      out->language = args[++i];
    } else if (a == "--do" && value) {
      out->steps.push_back(args[++i]);
    } else if (a == "--screenshot" && value) {
      out->screenshot = args[++i];
    } else if (a == "--answer" && value && (args[i + 1] == "yes" || args[i + 1] == "no")) {
      out->answerYes = args[++i] == "yes";
    } else {
      PrintConsoleError(err, "console.arg.unknown_option", {TerminalText(a)});
      return false;
    }
  }
  return true;
}

int RunPanesDriver(const PanesDriverOptions& o, std::FILE* out, std::FILE* err) {
  // The panes' thread is a window's: it never waits for a library another process holds locked.
  const zsqlite::NeverWaitOnThisThread uiThread;
  SetUiLanguage(o.language.empty() ? "system" : o.language);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  return o.screenshot.empty() ? RunHeadless(o, out, err) : RunOnDisplay(o, out, err);
}
