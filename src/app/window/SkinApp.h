#pragma once
// The application object of the skinned front end: it owns the loaded skin, the play queue, the
// settings and statistics stores, the action table, the media overlay and the UI script host; it
// uses the entry's Player, and the window, dialog, browsing, clock and process services it is
// given (fakes in tests). Initialize brings it from constructed to ready for the main window
// (StartupSequence.h), Shutdown ends the run within its budget (ShutdownSequence.h). It gives the
// main window what it reads and drives. UI thread unless stated.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/SkinAppSkinState.h"
#include "browser/ListSnapshots.h"
#include "dialogs/PromptDialogs.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "foundation/TrackStats.h"
#include "library/PlayQueue.h"
#include "media/CdDiscInfo.h"
#include "platform/sys/Clock.h"
#include "platform/window/Menu.h"
#include "platform/window/MessageTarget.h"
#include "platform/window/WindowTypes.h"
#include "skin/RectMapFn.h"
#include "skin/SkinSet.h"
#include "windows/InlineEditor.h"
#include "windows/MainWindowHost.h"
#include "windows/MainWindowText.h"

class Player;
class MainSkinWindow;
class LibraryBrowser;
class PaneHost;  // --- panes
struct PanePoint;
class MediaLibrary;
struct TrackTags;
class SkinPlayback;
class AppDialogs;
class SettingsDialogHost;
class TagEditorHost;
class SkinAppMenus;
class LibraryBrowsing;
class LuaUiScriptHost;
class SatelliteWindows;
class SkinAppSatellites;
class SmtcController;
class SmtcOverlayUpdates;
class SessionWiring;  // --- session
struct SessionFileRead;
class StandbyThread;
class CoverArtService;  // --- covers
class CdMetadataService;
class ListCoverSource;
struct LibraryPaneRow;
struct SkinWindowLayout;  // --- satellites
struct SkinRoleVisual;    // --- scripts
struct ReplayGainValues;  // --- ReplayGain
namespace instance {
class SingleInstance;
}
namespace zwin {
class MenuPresenter;
class WindowSystem;
class X11WindowSystem;
}  // namespace zwin

// What the application object is given rather than making itself. A null member takes the
// process's own: the process clock, the console dialogs, no browsing, _exit.
struct SkinAppServices {
  zsys::Clock* clock = nullptr;
  AppDialogs* dialogs = nullptr;
  LibraryBrowsing* browsing = nullptr;
  // Ends the process at once with the code (a shut-down whose budget was missed).
  std::function<void(int)> exitProcess;
  // Takes the media overlay's bus name at start-up; off in tests that have no bus.
  bool mediaOverlay = true;
  // Settings file; empty: settings.json in the application data folder.
  std::u16string settingsPath;
  // The skin the start falls back to; empty: the built-in skin beside the executable.
  std::u16string builtInSkinPath;
  // Starts the relaunch helper of a session clear; empty: the program's own (RelaunchMode.h).
  std::function<bool()> startRelaunch;
  // The popup menus of the commands (Play CD's drive menu); null: the skinned presenter that
  // StartMenus makes.
  zwin::MenuPresenter* menus = nullptr;
  // The URL prompt; empty: the dialog (ShowUrlPrompt).
  std::function<int(zwin::WindowHandle owner, const UrlPromptDialogArgs& args)> urlPrompt;
  // Loads the decoder libraries ahead of a batch's first track (on the pool), and tells whether
  // they are loaded; empty: FFmpeg's own loader.
  std::function<void()> loadDecoderLibraries;
  std::function<bool()> decoderLibrariesLoaded;
};

// What the entry hands to the start-up.
struct SkinAppStart {
  std::u16string skinPath;  // --skin; empty: the built-in skin
  std::string language;     // --lang; empty: the language the settings choose
};

class SkinApp final : public MainWindowHost {
 public:
  // The built-in skin's folder name below the executable's "skins" folder.
  static constexpr char16_t kBuiltInSkin[] = u"kelvaro-ink-jade";

  SkinApp();
  explicit SkinApp(SkinAppServices services);
  ~SkinApp() override;
  SkinApp(const SkinApp&) = delete;
  SkinApp& operator=(const SkinApp&) = delete;

  // The one application object while it exists (null otherwise).
  static SkinApp* Instance();

  // Loads the skin at path (empty: the start-up choice, ChooseStartupSkin). A skin that does not
  // load leaves the built-in skin in use; *failure then holds "<path>: <reason>" and the result is
  // false.
  bool LoadSkin(const std::u16string& path, std::u16string* failure);
  // Uses this Player (the entry makes it with its output options); the app does not own it.
  void SetPlayer(Player* player);
  // Fills the queue with the locations, skipping those that cannot be opened (one log line each
  // to err); the index of the first entry or -1.
  int32_t OpenFiles(const std::vector<std::u16string>& paths) override;
  void SetMainWindow(MainSkinWindow* window) { mainWindow_ = window; }
  MainSkinWindow* MainWindow() const { return mainWindow_; }
  // The window system the main window was created on; null before.
  zwin::WindowSystem* System() const { return system_; }

  static std::u16string BuiltInSkinPath();

  // The start-up steps in their order; false when no skin could be loaded (the message was shown,
  // nothing after the skin load ran). A chosen skin that fails gives way to the built-in one.
  bool Initialize(const SkinAppStart& start);
  // The main window exists: the overlay's handlers bound and its attaching started (its
  // connection is made off the UI thread; the loop then finishes the attach and feeds it once).
  void OnMainWindowCreated(zwin::WindowSystem& system);
  // The UI loop's key routing (install with WindowSystem::SetKeyFilter); true when consumed.
  bool RouteKey(const zwin::KeyEvent& key, zwin::WindowHandle focus);
  // A close request to a disabled window (install with WindowSystem::SetBlockedCloseHandler): a
  // close of the main window while a batch opens under its progress window cancels the batch,
  // and the window closes once the batch has wound down.
  void OnBlockedClose(zwin::WindowHandle window);
  // The key's window is one of the application's windows the list keys work from.
  bool IsAppKeyWindow(zwin::WindowHandle focus) const;
  // An error message box without owner, caption "Zelvo".
  void ShowError(const std::u16string& text);
  AppDialogs& Dialogs() { return *dialogs_; }
  const AppSettings& Settings() const { return settings_; }
  // --- settings (SkinAppSettings.cpp)
  // Reads settings.json into the settings (the start-up does this as one of its steps).
  void LoadSettings();
  // The settings command (menu 40202, the settings action): the settings dialog on a page, or
  // the open one switched to it.
  void ShowSettingsDialog(int page);
  // What the settings dialog reads and changes of the application.
  std::unique_ptr<SettingsDialogHost> MakeSettingsHost();
  // The settings the dialog confirmed: adopted, saved, the Player's audio options pushed and the
  // interface language applied (also to the open settings dialog). False when the file could not
  // be saved (the settings apply all the same).
  bool ApplySettings(const AppSettings& settings);
  // Wipes the application data and starts the program again (the settings dialog asked first);
  // a relaunch that cannot start is shown and the program runs on.
  void ClearSessionAndRelaunch();
  // Set when the user cleared the session and the program relaunches: nothing is written at
  // shut-down.
  void SetSessionClearPending(bool pending) { sessionClearPending_ = pending; }
  const std::u16string& SkinPath() const { return skinPath_; }
  SmtcController* Overlay() { return smtc_.get(); }
  // The title, artist and album the media overlay is given for the open track (empty: none).
  struct NowPlayingFields OverlayTexts();
  // The one in-place editor (the find box, a playlist rename); keys it has the focus for never
  // reach the accelerators or the list keys.
  InlineEditHost& InlineEdit() { return inlineEdit_; }

  // --- MainWindowHost
  SkinSet* Skin() override { return &skin_; }
  MainWindowPlayback Playback() override;
  bool TakeUiRefresh() override;
  void Play() override;
  void Pause() override;
  void StopPlayback() override;
  void PlayAtIndex(int32_t index, int32_t reason) override;
  void PlayPrevious() override;
  bool Seek(double seconds) override;
  bool AdvanceAtTrackEnd() override;
  int32_t QueueIndex() const override { return queue_.index; }
  void OnPlaybackAborted() override;
  void Shutdown() override;
  std::u16string NowPlayingTitleText() override;
  bool HandleAppCommand(uint32_t command) override;
  void UpdateSmtc(bool force) override;
  void RefreshSmtcTimeline() override;
  UiScriptHost* UiScript() override;
  void TickUiScript(int32_t width, int32_t height, bool dragging, bool resizing) override;

  bool DispatchAction(const ActionContext& context) override { return actions_.Dispatch(context); }

  PlayQueue& Queue() { return queue_; }
  // The lists that wait beside the queue (temporary, CD, ZIP, URL) and the library play source.
  ListSnapshots& Lists() { return lists_; }
  ActionRegistry& Actions() { return actions_; }
  // Registers the 46 skin actions in their fixed order (SkinAppActions.cpp).
  void BindActions();

  // --- playback (bodies in SkinAppPlayback.cpp)
  // The playback side on the Player given to SetPlayer; null without one.
  SkinPlayback* PlaybackSide();
  void RefreshPlaybackUi() override;
  void CommitPlayCount(bool completed) override;
  void ReportOutputOpenFailure() override;
  void ReportPlaybackInterrupted() override;
  void ShowPendingFormatError() override;
  void PollEphemeralLists() override;
  void SyncWithPlayerTrackSwitch() override;
  void TickListeningTime() override;
  void AddPlayingTime(int64_t ms) override;
  void LogHeartbeat() override;
  bool HandlePlaybackMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  bool RunTransportCommand(uint32_t command) override;
  // The end of a track moves the queue on only while the user means it to play.
  bool AutoAdvance() const override;
  void TogglePlayPause();
  bool PlayNext();
  // The statistics store the start-up loaded, and library browsing.
  TrackStats& Stats() { return trackStats_; }
  LibraryBrowsing& Browsing() { return *browsing_; }
  // --- end playback

  // --- input
  // The main window's content (SkinAppContent.cpp): the cover and lyrics of the open track, its
  // texts, the spectrum's samples. Network lookups follow the settings unless switched off here
  // (before the first track opens).
  void SetContentNetwork(bool enabled);
  // Ends the cover and lyrics lookups without waiting for them (shut-down, before the pool's
  // bounded wait); nothing is looked up afterwards. The closed cover service stays until the
  // application object goes, so its tasks still running find it.
  void ReleaseContent();
  void FollowNowPlaying() override;
  void TickLyricsWindow() override;
  void FillTextFacts(MainWindowTextFacts& facts) override;
  int32_t ReadVisSamples(float* dst, int32_t count, double* sampleRate) override;
  CoverImageSource* CoverSource() override;
  const LyricsSnapshotSource* LyricsSource() override;
  double LyricsOffsetSeconds() override;
  void AdjustLyricsOffset(double deltaSeconds) override;
  // Input glue (SkinAppInput.cpp): the volume through the Player, the play mode, drops.
  void SetVolume(float volume) override;
  float Volume() const override;
  int32_t PlayMode() const override;
  // The transport's play action is checked while playing; other actions report their own state
  // when their handlers exist.
  bool IsActionChecked(const std::string& action) override;
  // The Player holds a seek until it is done (and, with a seek cross-fade, until the new audio
  // is heard); the slider's hold is 800 ms, or the cross-fade's length + 700 ms when one runs.
  bool PlayerHoldsSeek() override;
  int64_t SeekHoldMs() override;
  void HandleMainWindowDrop(const std::vector<std::u16string>& paths) override;
  // A drop's paths as queue entries: missing paths and folders without audio are left out, and
  // a list longer than kMaxDropPaths is refused whole; one log line to err for what was left
  // out. Empty when nothing can be queued.
  static constexpr size_t kMaxDropPaths = 5000;
  static std::vector<std::u16string> AcceptDroppedPaths(const std::vector<std::u16string>& paths,
                                                        std::FILE* err);
  // --- input end

  // --- dialogs
  // The open-files command (menu 40001, Ctrl+O): the file chooser for the main window; the chosen
  // files are opened and the first plays. False when nothing was chosen.
  bool OpenFilesCommand();
  // The open-folder command (menu 40002): the folder chooser, the deep scan of the folder with
  // the progress window, then as OpenFilesCommand. False when nothing was chosen or found, or
  // the scan was cancelled.
  bool OpenFolderCommand();
  // The open-URL command (menu 40006, play set) and the add-URL command (40034): the URL prompt,
  // started with a stream address the clipboard holds and offering the addresses typed before
  // (kept in the settings); the address joins the URL list and, with play, plays. True when an
  // address was accepted (added, or already there: then only a typed title is taken).
  bool PromptOpenUrl(bool play);
  // The play-CD command (menu 40005): the audio CDs found on a pool task while the windows keep
  // running, a menu of the drives when several hold one, then the disc's CD list plays from its
  // first track. Ignored (false) while Play CD or a rip runs.
  bool PlayCd();
  // The rip command of a track row (row < 0: the selection): the CD tracks among the target rows
  // ripped to FLAC into a folder the user picks, under a progress window with Cancel. True when
  // at least one track was ripped; refused (false) while a rip runs.
  bool RipCdTracksToFlac(int32_t row);
  // The track-list rows a track command acts on (LibraryBrowser::CollectTargetTrackIndices).
  std::vector<int32_t> CollectTargetTrackIndices(int32_t row);
  // The CD metadata lookup of the CD list while its tracks still have placeholder tags, and the
  // generation its answers carry (raised by each lookup and when the CD list is forgotten).
  void LookupCdMetadata();
  uint64_t CdMetadataGeneration() const { return cdMetadataGeneration_.load(); }
  // WM_APP_CD_METADATA_READY: the answer of the newest lookup fills the empty fields and the
  // placeholder titles of the CD tracks, and names a CD list that still has its default name.
  void OnCdMetadataReady(uint64_t generation);
  // The CD metadata service, made on first use (null once the content was released).
  CdMetadataService* CdMetadata();
  // After an open: the playing stream's station name becomes its URL's title.
  void UpdateUrlTitleFromStream();
  // The value of the open track's first tag of that key (any ASCII case), or "".
  std::u16string PlayingStreamTagValue(std::string_view key);
  // The library browsing of the panes; headless panes are made when none exist yet.
  LibraryBrowser& Browser();
  // The M3U import command (menu 40029): the list chooser, then the list's entries are read
  // with the progress window and opened. False on Cancel, a cancelled read or an empty list.
  bool ImportM3uCommand();
  // The M3U8 export command (menu 40037): the save chooser (".m3u8" added to a bare name, an
  // existing file replaced only after the user agreed), then the queue written atomically.
  bool ExportM3u8Command();
  // The skin manager (menu 40204) over the application's disabled windows.
  void SkinManagerCommand();
  // The audio-device report (menu 40137) of the output as it is now.
  void AudioDeviceReportCommand();
  // The tag editor (menu 40152) on the selected track rows (several: the batch form), else the
  // current track; the track properties (40035) of the first of them.
  void EditTagsCommand();
  void TrackPropertiesCommand();
  // What the tag editor reads and changes of the application (the editor of zelvo --dialog tags
  // takes it too, so both save the same way).
  std::unique_ptr<TagEditorHost> MakeTagEditorHost();
  // The library row's tags of a track (under its stable key, else its path).
  bool FindLibraryTags(const std::u16string& path, TrackTags& out);

  // --- skins
  // The skins folders listed and resolved in: the program's own unless given (tests).
  void SetSkinFolders(SkinFolders folders);
  const SkinFolders& Folders();
  // The session file the skin choice and the per-skin layouts use (empty: the default one).
  void SetSkinSessionPath(std::u16string path) { skins_.sessionPath = std::move(path); }
  // The settings the skin code reads (font schemes, "windowSnap", "playlistResetDockSide").
  void SetSkinSettings(const AppSettings& settings);
  static std::u16string BuiltInSkinsFolder();
  std::u16string ResolveSkinPath(std::u16string_view id);
  std::vector<std::u16string> ListAvailableSkins();
  // Chooses the skin to start with (the session's, else "Ice", else the first listed, else the
  // built-in one), sets the skin id and returns its path.
  std::u16string ChooseStartupSkin();
  // Drops the current skin and loads the folder or archive at path; false with the reason in the
  // skin's loadError. Callers apply the font overrides after a success.
  bool LoadSkin(const std::u16string& path);
  void ApplySkinFontOverrides();
  // Switches to the listed skin name. A failed switch brings the previous skin back (else the
  // built-in one) and shows why; false then.
  bool ApplySkin(const std::u16string& name) override;
  // Loads the current skin again from disk; a failed reload keeps the skin that was loaded.
  bool ReloadSkin() override;
  void RelayoutAfterSkinChange(bool resetDocking);
  void RefreshDockMetrics();
  // The "--board" insets of a visual scaled to the main window's monitor.
  DockInsets ScaledBoardInsets(std::string_view visualId);
  void ApplyLayoutScale(float oldScale, float newScale, const zwin::ScreenRect* target);
  void RestoreLayoutScale(float savedScale);
  void RefitToMonitor(zwin::WindowHandle window = 0);
  bool HasEqSkinWindow();
  bool IsLyricsEmbeddedInMain();
  bool HasSeparateLyricsWindow();
  // False for a network stream; else whether the skin has somewhere to show lyrics.
  bool CanShowLyrics();
  void CycleMode(const ActionContext& context);
  const std::u16string& SkinId() const { return skins_.skinId; }
  SkinAppSkinState& SkinState() { return skins_; }

  // --- session (SkinAppIntake.cpp, SkinAppSession.cpp)
  // Before the window exists: this process becomes the instance, or hands the arguments (made
  // absolute) to the running one. -1: go on (*held holds the lock, or is null without
  // protection); otherwise the exit code (0 handed over; 1 the hand-off failed, one line on err).
  static int AcquireInstance(const std::vector<std::string>& args,
                             std::unique_ptr<instance::SingleInstance>* held);
  // As soon as this process holds the lock (before the main window exists): listens for second
  // instances; what they hand over waits until StartSession.
  void ListenForOtherStarts(zwin::WindowSystem& system,
                            std::unique_ptr<instance::SingleInstance> held);
  // The interactive run, once the main window exists: listens for second instances on the held
  // lock (unless already listening), restores the session (the command line's paths keep the
  // layout and equalizer but play instead of the stored list), and from now on saves it on
  // changes and at shut-down.
  void StartSession(std::unique_ptr<instance::SingleInstance> held,
                    const std::vector<std::string>& args);
  // A run without a session (the screenshot run), once the main window exists: the command
  // line's paths open at once through the road StartSession's take (folders, lists and archives
  // expanded, what is left out told, the first track playing).
  void OpenStartPaths(const std::vector<std::string>& args);
  // A store the running program saves by itself (not at a user's command).
  enum class SavedStore { Session, Statistics, Count };
  // Tells the user that a save of the store failed, once per store and run, and never while the
  // program shuts down (the log has it then). A data folder that takes no files is told instead
  // (once for all stores).
  void TellSaveFailure(SavedStore store, const std::u16string& path);
  // Says once that nothing of the run can be kept when the data folder takes no files; true when
  // it takes none (said now or before).
  bool TellReadOnlyDataFolder();
  // Names the playlists listed again at start (their files were in no index) in one message, and
  // the stores of the data folder that could not be read (each kept aside or passed over) in
  // another, since the process started or by a console run before it, with what became of the
  // library's folders when the library is one of them; nothing when there are none.
  void TellUnreadableStores();
  // A library scan that could not save what it found (this run's, or one an earlier run left
  // with the library), once.
  void TellUntoldScanFailure();
  // About once a second: a library another process of the program wrote is read again and shown.
  void NoticeLibraryWrittenElsewhere();
  // The main window showed a frame, and it is on the screen (mapped): the start-up audio waits
  // for both, so the saved playback's opening never holds up the first map.
  void OnFramePresented();
  void OnMainWindowMapped() override;
  // Timer 2: what waits opens in the order it came, each by its own road (a batch opening now
  // has it wait on).
  std::vector<std::u16string> TakeHandedPaths() override;
  bool HandleAppMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  void SaveSession() override;
  // While held, the saves asked for are dropped: the one who holds them saves at its end.
  void HoldSessionSaves(bool hold);
  // See PlaybackHost::QueueEntriesRemoved.
  void QueueEntriesRemoved(uint64_t stampBefore, std::vector<bool> removed);
  // Blocks until the session records handed to the writer are in the file (a failed write is
  // reported); before the file is read or removed on the UI thread.
  void FlushSessionWrites();
  // A main-window drop through the media intake (files, folders with the deep scan, ZIP archives,
  // M3U lists); while a batch opens, it waits for it. False when the intake does not run (no
  // interactive session).
  bool IntakeMainWindowDrop(const std::vector<std::u16string>& paths);
  // A drop on the track list through the media intake: added to the shown list (interactive:
  // ZIP problems are shown). Ignored unless the left pane shows the playlists view with a list that
  // takes tracks (not the CD, ZIP or URL list).
  void IntakeListDrop(const std::vector<std::u16string>& paths, bool interactive);
  // The add-files and add-folder commands: the chosen tracks join the shown list (insertAt < 0:
  // at its end, else before that row). False when nothing was added.
  bool AddFilesCommand(int32_t insertAt);
  bool AddFolderCommand(int32_t insertAt);
  // Where the session is read and written (empty: session.json in the data folder); before
  // StartSession.
  void SetSessionPath(const std::u16string& path);
  // Saves the playing list into the snapshot of its kind (the temporary list, a ZIP list);
  // whatever puts another list into the queue calls it first. Nothing before StartSession.
  void SnapshotPlayingList();

  // --- satellites
  // The playlist, equalizer and lyrics windows with their dock group; made on first use.
  SatelliteWindows* Satellites();
  // Shows the satellites named in a comma list ("playlist,eq,lyrics") and waits (bounded) until
  // each shown one presented a frame; false for an unknown name.
  bool ShowSatellites(const std::string& names);
  // Writes the whole screen (the main window and the shown satellites at their places) as a PNG.
  bool WriteDesktopCapture(zwin::X11WindowSystem& system, const std::string& out);
  // The main window's background drag: the window and its docked satellites move together.
  bool OnMainWindowDragged(int32_t left, int32_t top) override;
  // The main window changed size: the docked satellites follow its sides.
  void OnMainWindowResized() override;
  // New lyrics for the track: the lyrics window lays them out again and jumps to the line.
  void OnLyricsReady() override;
  // WM_APP_RESTORE_SATELLITES: the satellites the session remembers as shown come back at their
  // stored places (the default arrangement when the session stored none).
  void RestoreSatellites();
  // Whether the session holds a place of any window (else the start arranges them anew).
  bool SessionHasWindowPlaces() const;
  // The arrangement of a start without stored places, made before any of its windows appears:
  // each satellite the skin has is made hidden, placed around the main window, and the group
  // moved onto the work area. Which satellites fit there (those to show).
  std::array<bool, 3> ArrangeDefaultGroup();  // playlist, equalizer, lyrics
  // Once every satellite shown at the start has presented a frame (the main window has: the
  // restore waits for its first frame), the start is over: one trim off the UI thread returns the
  // free pages its passing allocations (the GL driver's shader compiler above all) left in the
  // heaps, which the allocator keeps otherwise.
  void TrimHeapOnceStarted();
  // After a batch opened (a list of a million entries read and cleared, or one track): once its
  // session record is written, one trim off the UI thread gives back what reading it freed, which
  // the heaps would keep: the free pages of every heap, and on the intake's thread the top of its
  // own heap, which the GL driver's setting keeps and no other thread can give back.
  // A second trim, kSettleTrimGapBeats housekeeping beats later, gives back what the batch's
  // follow-up freed after the first: the new list's first frames, the first track's opening, the
  // rows' durations and titles (2-2.5 MB of the UI thread's heap, not taken again while playing).
  // The end of a skip walk that let go of many deleted files asks for the same.
  void TrimHeapOnceSettled() {
    settleTrimsDue_ = 2;
    settleTrimWait_ = 0;
  }
  void TrimHeapIfSettled();
  // A batch about to open may start a track: FFmpeg's libraries (a hundred, mapped on their first
  // use) load on the pool meanwhile, rather than on the UI thread's first open of a track or
  // under the decoder lock a pool probe holds while that open waits for it.
  void LoadDecoderLibrariesAhead();
  // The windows answer while the libraries asked for ahead finish loading (for a few seconds at
  // most): a track opened on the UI thread before then would wait for them unanswered.
  void WaitForDecoderLibraries();
  // A list about to be shown names its rows' artists through the artist catalogue: the catalogue
  // loads on the pool meanwhile, rather than in the frame that first shows the list (its load
  // starts a thread, which waits there while another thread maps libraries).
  void LoadArtistCatalogAhead();
  // The satellites' shown flags, places and the playlist's docking into a session layout; a
  // satellite whose window was never made keeps what the layout holds.
  void CaptureSatellitePlaces(SkinWindowLayout& layout);
  // Show or hide one satellite (userAction: the user asked; it may open the equalizer dialog and
  // resolve overlaps). The playlist of a skin that embeds the panes, the equalizer of one
  // without an equalizer window (the dialog) and the lyrics of one that embeds them are handled
  // as those skins need.
  void ShowPlaylistWindow(bool show, bool userAction);
  void ShowEqWindow(bool show, bool userAction);
  void ShowLyricsWindow(bool show, bool userAction);
  void TogglePlaylist();
  void ToggleEq();
  void ToggleLyrics();
  // Whether the satellite (playlist, equalizer, lyrics) is meant to be shown.
  bool SatelliteMeantVisible(int index) const {
    return satelliteVisible_[static_cast<size_t>(index)];
  }
  // Whether the main menu checks a satellite's window item: the embedded panes while meant to be
  // shown, the open equalizer dialog's window, otherwise the satellite's live, visible window.
  bool SatelliteMenuChecked(int index);
  // While set (the main window is made and the session restored), shown satellites stay hidden;
  // clearing it shows them.
  void SetDeferSatelliteShow(bool defer);
  // A satellite's saved place, used when its window is first made.
  void SetSatellitePlace(int index, const zwin::ScreenRect& rect);
  // The main window was minimised or came back: with snapping off, the visible satellites hide
  // with it and come back without being activated.
  void OnMainWindowMinimized(bool minimized) override;
  void HideSatellitesWithMain();
  void RestoreSatellitesWithMain();
  // The equalizer and lyrics windows that follow the main window's size take it.
  void LayoutSatelliteWindows();
  // With snapping on the satellites (and the open EQ dialog) are owned by the main window, so
  // they stay above it and go with it; with snapping off they are owned by nothing.
  void ApplySatelliteOwnership();
  // An application window became active: with snapping off it comes to the top without being
  // activated (a satellite still owned by the main window is freed first).
  void RaiseAppWindow(zwin::WindowHandle window) override;
  // Snapping was switched on: the satellites take their skin sizes and dock to the main window
  // again, those meant to be shown showing.
  void RedockSatellites();
  // The docking group's frame insets and the playlist's dock side from the skin and settings.
  void UpdateDockGeometry();
  // The playlist window goes to its dock side; before it exists, its saved place becomes the
  // docked one.
  void DockPlaylistWindow();
  // The library pane's narrowest width in pixels (at least 1) and whether it shows.
  int LibraryPaneMinWidth();
  bool IsLibraryPaneVisible();
  // Whether files dropped on the playlist window go into the list: only while the library pane
  // shows the playlists and the list is not a CD, ZIP or URL list.
  static bool PlaylistDropAllowed(int32_t viewMode, PlaylistSource source);
  // --- menus
  // Makes the menus (popup presenter in the skin's menu colours, tray icon) for the running
  // window system, after the main window and BindActions; registers the "window.menu" action.
  void StartMenus(zwin::WindowSystem& system);
  void ShowMainMenu(zwin::Point screen) override;
  void FillMainMenuInput(MainMenuInput& input) override;
  void RunMainCommand(uint32_t command) override;
  zwin::MenuPresenter* PopupMenus() override;
  // A skin chosen from the menu: loaded and kept for reloads, or the failure shown with the
  // built-in skin in use again; the main window refits.
  void ApplySkinFolder(const std::u16string& path);
  // Null before StartMenus.
  SkinAppMenus* Menus() const { return menus_.get(); }
  // The Player the menus read and switch the output of (null without one).
  Player* MenuPlayer() const { return player_; }
  // --- panes
  // Makes the list panes (play queue and library) and hosts them in the main window when the
  // skin embeds them there; a playlist window hosts Panes()->View() itself.
  void AttachPanes(zwin::WindowSystem& system, MainSkinWindow& window);
  PaneHost* Panes() { return panes_.get(); }
  // --- end panes

  // --- playlists (SkinAppPlaylists.cpp, SkinAppPaneMenus.cpp): the playlist commands, the
  // in-place rename and the find box over the left pane, its menus and keys.
  // The playlist commands of the menus and accelerators (rename, delete, new, save as, clear,
  // import, export, find, locate); argument: the row of an insert. False for other commands.
  bool RunPlaylistCommand(uint32_t command, int64_t argument);
  // Opens the editor over a row of the playlists view for its name; false when it did not open.
  bool BeginLibraryInlineRenameAt(int32_t row);
  // Closes an open rename or find box without committing.
  void EndLibraryInlineEdit();
  // The focus went from the open rename or find box to another window: the rename commits, the
  // find box closes.
  void InlineEditFocusMoved();
  // The find box over the left pane; its text finds the next matching track.
  void PromptLocateInLibrary();
  // What the find box does with a committed text: trimmed, searched from the start of the shown
  // list; "library.find_not_found" when nothing matches. Blank text does nothing.
  void CommitFindText(const std::u16string& text);
  // Find-next (F3): the last text again from the last hit; the find box when there is none.
  void FindNextInLibrary();
  // The plus menu (point {0, 0}: the cursor) and the menus of the panes' bars and chips; above:
  // it opens upward from the point (the library bar's view menu).
  void ShowLibraryPaneMenu(zwin::Point screen, bool above = false);
  // The add menu of the list's add button at the cursor: files or a folder into the shown list;
  // none in a library view or for a CD, archive or stream list.
  void ShowPlaylistAddMenu();
  void ShowMediaLibraryMenuFromHeader(std::string_view roleId);
  void ShowLibraryCategorySortMenuFromHeader(std::string_view roleId);
  void ShowTrackListLocateMenuFromFooter();
  void ShowBrowseSortMenuFromFooter();
  void ShowLibraryAdvancedFilter(std::string_view roleId);
  // The library bar's view-list chip: folds the view list away or brings it back.
  void ToggleViewList();
  // The view menu's ids (40040..40054): the first pane's view, or the advanced filter.
  bool HandleLibraryViewCommand(uint32_t id);
  // A right click on the panes' lists: the menu of the row or spot, its choice carried out.
  bool OnListContextMenu(bool library, int32_t hit, int32_t row, zwin::Point client);
  // The left pane's keys: typed letters and digits of any script (type-ahead, from the text the
  // keyboard layout gives, not from key codes), Alt/Ctrl with Up/Down; true when used.
  bool HandleLibraryTypeAhead(std::u16string_view typed, uint32_t modifiers);
  bool HandleLibraryArrowKey(uint32_t virtualKey, uint32_t modifiers);
  // The Delete key over the panes: the selected playlist (asked first) while the left pane has
  // the focus, else the selected, focused or playing track rows.
  void HandleDeleteKey();
  // The add-to-playlist submenu ("menu.library_add_to_playlist") with the saved playlists.
  zwin::MenuItem AddToPlaylistMenu();
  // --- end playlists

  // --- tracks (SkinAppTracks.cpp): statistics, ratings and favourites kept under a track's
  // stable key, and the release and reopen of the open file around a write into its tags.
  // The key statistics, ratings and library rows of a track are kept under: the path itself,
  // except that a CD track of a drive is keyed by its disc (empty while no disc key is known).
  std::u16string StableTrackKey(std::u16string_view path);
  // Stars (clamped to 0..5) into the statistics, the library and then the file's tags. A rating
  // the statistics could not save is taken back and never written into the file (no star is
  // shown or kept that the next start would not show); a failed save or tag write is told in one
  // message.
  void SetTrackRating(const std::u16string& path, int stars);
  // The same without the message: its text, empty when everything was written.
  std::u16string RateTrack(const std::u16string& path, int stars);
  int GetTrackRating(const std::u16string& path);
  void SetTrackFavorite(const std::u16string& path, bool favorite);
  void SetTracksFavorite(const std::vector<std::u16string>& paths, bool favorite);
  bool IsFavoriteTrack(const std::u16string& path);
  TrackStatsEntry GetTrackStats(const std::u16string& path);
  // The track menu's line of play count and listened time.
  std::u16string FormatTrackStatsLine(const std::u16string& path);
  // A local file outside the library folders gets a library row while it has a rating or is a
  // favourite (so the ratings and favourites views list it), and loses it again when both go.
  bool EnsureLibraryRowForStats(const std::u16string& path);
  bool DropLibraryRowForStats(const std::u16string& path);
  // When the Player has this file open (a ZIP member: any member of its archive), remembers
  // where it was and closes it, so that its bytes can be replaced.
  void ReleaseTrackForTagWrite(const std::u16string& path);
  // Opens a released track again at its place and state; refresh: also its cover and lyrics.
  void ReopenAfterTagWrite(bool refresh);
  // After a successful write into the tags of path: reopens, refreshes the library row (when
  // asked) and everything that shows the track's texts.
  void OnTrackTagsWritten(const std::u16string& path, bool lyricsChanged, bool refreshLibrary);
  bool IsCurrentTrackPath(const std::u16string& path);
  // The track's tags, the library's stored values first; false only without a key.
  bool ReadTrackTags(const std::u16string& path, TrackTags& out);
  // Tags edited in the program into the library row (kept over rescans).
  bool StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags);
  // A track's file was renamed: the queue, the shown list, the waiting temporary list and the
  // library follow it.
  void RenameTrackPath(const std::u16string& oldPath, const std::u16string& newPath);
  // The library row's tags, only when they were set in the program.
  bool ReadTagsForEditor(const std::u16string& path, TrackTags& out);
  // The rows showing the track's texts resolve them again.
  void InvalidateTrackDisplay(const std::u16string& path);
  // WM_APP_TRACK_DISPLAYS_READY: the visible rows whose texts arrived are drawn again.
  void OnTrackDisplaysReady() override;
  // WM_APP_LIBRARY_CHANGED: a library task changed the library; the panes show what it holds now.
  void OnLibraryChanged() override;
  // The rating and favourite commands on the track rows they are for: the selected rows of the
  // track list, else the current track.
  bool RunTrackCommand(uint32_t command);
  std::vector<std::u16string> TrackCommandTargets();
  // --- end tracks

  // --- covers (SkinAppCovers.cpp): the main cover of the playing track and the skin's cover
  // switches. RefreshCoverArt asks for the playing track's cover under a new generation, or drops
  // every cover when the skin has no place for one.
  void RefreshCoverArt();
  bool SkinShowsCovers();
  bool ListCoversEnabled();
  bool SkinUsesListAvatar();
  uint64_t CoverGeneration() const { return coverGeneration_; }
  // The cover service, made on first use (null once the content was released).
  CoverArtService* Covers();
  // WM_APP_COVER_READY: only the answer of the newest request is shown (the overlay then takes
  // its thumbnail).
  bool AcceptCoverReady(uint64_t generation) override;
  // --- lyrics (SkinAppLyrics.cpp)
  // Asks for the lyrics of the current entry (force: the user asked to search again); a dismissed
  // track is asked for only when forced or after another track.
  void RefreshNowPlayingInfo(bool force);
  // The lyrics commands (search again, embed, earlier, later); false for another command.
  bool RunLyricsCommand(uint32_t command);
  // Writes LRC text into the track's lyrics: the file's tags, or the library for a CD track and a
  // format whose tags are read-only (interactive: the outcome is shown).
  bool WriteLyricsToTrack(const std::u16string& path, const std::u16string& text, bool interactive);
  void EmbedLyricsCommand();
  // Timer 9 and every other lyrics action: the pending rewrite of embedded lyrics is written.
  void EmbedLyricsIntoTags() override;
  // The lyrics of the current entry stay away until it is searched again or another plays.
  void DismissLyrics();
  // Shut-down: the pending rewrite written, the track left closed.
  void WritePendingLyricsEmbedAtExit() { WritePendingLyricsEmbed(false); }
  // --- list covers (SkinAppListCovers.cpp): the covers of the library pane rows.
  // The adapter the list painters read (null once the content was released).
  ListCoverSource* ListCovers();
  // Asks for the covers of the library rows in view and the track list's backdrop (the panes'
  // paint, view switches); nothing while something is dragged.
  void PrefetchVisibleLibraryListCovers();
  bool IsAnyListPaneDragging();
  bool IsPointerInteractionActive();
  // An artist row's tracks in other folders (once per row, while the library is quiet): its
  // picture is looked for again with them.
  void CollectArtistCoverHints(LibraryPaneRow& row);
  std::string LibraryRowCoverKey(const LibraryPaneRow& row);
  bool LibraryRowHasCustomCover(int32_t row);
  // The row commands: a picture of the user's own (the image chooser), its removal, and a new
  // search (step +1 the next candidate, -1 the previous one; the user's picture goes first).
  bool SetLibraryRowCoverFromFile(int32_t row);
  bool ClearLibraryRowCover(int32_t row);
  bool RefetchLibraryRowCover(int32_t row, int step);
  // Commands 40083, 40084, 40089 and 40090 on a library row; false for another command.
  bool RunLibraryCoverCommand(uint32_t command, int32_t row);
  // WM_APP_LIST_COVER_PUMP and WM_APP_LIST_COVER_READY of a window hosting the panes.
  bool OnListCoverMessage(zwin::WindowHandle window, uint32_t message);
  // --- end covers
  // --- scripts (SkinAppScripts.cpp): the PCM and UI effect scripts of the menus, the skin's own.
  // The scripts folder the menus list; empty: the program's own (FindScriptsFolder). Tests.
  void SetScriptsFolder(std::u16string folder) { scriptsFolder_ = std::move(folder); }
  std::u16string ScriptsFolder() const;
  std::vector<std::u16string> DspScripts() const;
  std::vector<std::u16string> UiScripts() const;
  // Loads a PCM effect script into the Player's chain; a failure is shown (false).
  bool LoadLuaScript(const std::u16string& path);
  // The chain stops calling the script (it stays loaded).
  void UnloadLuaScript();
  // Loads a UI effect script over the main window; a failure is shown (false).
  bool LoadLuaUiScript(const std::u16string& path);
  // The skin's own UI script as a file inside its package; empty when it names none, or one that
  // is missing or lies outside the package.
  std::u16string SkinUiScriptPath() const;
  // Whether the loaded skin names a UI script of its own (usable or not).
  bool SkinNamesUiScript() const;
  // Loads the skin's own UI script; unless quiet a failure (a refused path too) is shown.
  bool LoadSkinUiScript(bool quiet);
  // After every skin load: the skin's own script, else its named effect, else none; silent.
  void ApplySkinUiScript();
  // The script commands of the menus (the two load ranges, the unloads, the skin's script); false
  // for any other command.
  bool RunScriptCommand(uint32_t command);
  const std::u16string& LuaDspScriptPath() const { return luaDspScriptPath_; }
  const std::u16string& LuaUiScriptPath() const { return luaUiScriptPath_; }
  LuaUiScriptHost& LuaUiHost() { return *uiScript_; }
  // --- end scripts

  // --- ReplayGain (SkinAppReplayGain.cpp)
  // What measures one file (the analysis of the engine unless set; tests). cancel is the scan's
  // Cancel, set while the measuring runs.
  using ReplayGainAnalyzer =
      std::function<bool(const std::u16string& path, ReplayGainValues& out, std::string* error,
                         std::vector<double>* blocks, const std::atomic<bool>& cancel)>;
  void SetReplayGainAnalyzer(ReplayGainAnalyzer analyzer);
  // A local audio file or a ZIP member, neither DSD nor video; no CD track, no stream.
  static bool IsReplayGainScannable(const std::u16string& path);
  // Both are members of the same ZIP archive (its path compared by SamePath).
  static bool IsSameZipArchive(const std::u16string& a, const std::u16string& b);
  // Measures the scannable paths under the progress window (Cancel before and after each
  // track), computes album values when asked, writes the tags (the playing file and the playing
  // archive's members are skipped), keeps the values in the ReplayGain cache and shows a summary.
  // Nothing while a scan runs.
  void RunReplayGainScan(std::vector<std::u16string> paths, bool album);
  bool ReplayGainScanRunning() const { return rgScanRunning_.load(); }
  // The settings' ReplayGain choice into the Player (off, track or album; clip guard on).
  void ApplyReplayGainSetting();
  // The track menu's scan commands on the target tracks; false for any other command.
  bool RunReplayGainCommand(uint32_t command);
  // --- end ReplayGain

 private:
  // The overlay's connection was made (or could not be): attach and feed it.
  void FinishSmtcAttach();
  // --- session
  // The main window showed its first frame and is on the screen (no window layer: the frame).
  bool MainWindowShown() const;
  // The start-up audio that waited runs once the main window shows.
  void PostDeferredStartupIfShown();
  // --- playlists
  // The window that hosts the list panes and its visuals' mapping; false without one.
  bool PaneHostWindow(zwin::WindowHandle* window, RectMapFn* map);
  zwin::Point PaneClientToScreen(zwin::WindowHandle window, int32_t x, int32_t y);
  // Where a pane menu opens: the point anchor gives in the pane host's client area, on the
  // screen; {0, 0} (the cursor) without a pane host or when anchor gives none.
  zwin::Point PaneMenuPoint(const std::function<bool(const RectMapFn&, PanePoint*)>& anchor);
  // PaneMenuPoint of the header menu anchor of the first or the second library pane.
  zwin::Point HeaderMenuPoint(bool second);
  // A popup of the panes at a screen point ({0, 0}: the cursor); the chosen id, 0 none.
  uint32_t TrackPaneMenu(const zwin::Menu& menu, zwin::Point screen);
  void RepaintPaneWindows();
  // The find box closed (its mark off, the windows repainted).
  void EndFindBox();

  class Startup;
  class Shutdowner;
  class KeyTarget;
  class OverlaySource;
  class SettingsHost;

  // F5: the current skin loaded again and the main window refitted to it.
  void ReloadCurrentSkin();

  SkinSet skin_;
  Player* player_ = nullptr;
  PlayQueue queue_;
  ListSnapshots lists_;  // shared by the media intake and the panes
  MainSkinWindow* mainWindow_ = nullptr;
  std::vector<bool> failed_;
  ActionRegistry actions_;  // per queue entry: could not be opened

  // --- input
  struct Content;
  std::shared_ptr<Content> content_;  // made when the first track is followed
  bool contentNetwork_ = true;
  bool contentReleased_ = false;
  Content* EnsureContent();
  // The settings dialog cleared a cache: the cover service's current and list covers, or the
  // lyrics service's lyrics, leave memory.
  void DropContentCovers();
  void DropContentLyrics();
  // The open track's title, artist and album as the main window's title line shows them (the
  // media overlay shows the same), for the player's state now or the state given; false before
  // the content exists.
  bool ShownNowPlaying(struct NowPlayingFields& out, int32_t state = kStateNow);
  static constexpr int32_t kStateNow = -1;
  // The open track went away: its lyrics and the now-playing texts are forgotten.
  void ForgetPlayingContent();
  // --- input end

  // --- panes
  // Makes the panes for the window system (null: none), wired to the application.
  void MakePanes(zwin::WindowSystem* system);
  struct PaneHostDeleter {
    void operator()(PaneHost* host) const;
  };
  std::unique_ptr<PaneHost, PaneHostDeleter> panes_;
  // --- end panes

  // --- tracks
  // The file a tag write released, and how to bring it back.
  struct TagWriteRelease {
    bool released = false;
    bool wasPlaying = false;
    bool wasPaused = false;
    double position = 0;
    std::u16string path;
  };
  TagWriteRelease tagRelease_;
  MediaLibrary* TrackLibrary();
  // --- the library's folders (SkinAppLibrary.cpp)
  // The media library whose folders the settings edit; with create it is opened (its database
  // made) when there is none yet. Its worker reports to the main window. Null when none opens.
  MediaLibrary* LibraryForFolders(bool create);
  // A full rescan of the library's folders; false without a library or folders.
  bool RescanLibrary();
  MediaLibrary* notifiedLibrary_ = nullptr;  // the library already reporting to the main window
  // The last-write time of a library file the window could not open yet: tried again only when
  // the file changes.
  int64_t unopenedLibraryTime_ = 0;
  // The left pane rebuilt when a row went or it shows the view; then the lists told.
  void AfterStatsChange(bool rowRemoved, int32_t viewMode);
  // --- end tracks

  // --- covers
  // The main window as the cover service's answers' target.
  MessageTargetRef MainTarget();
  std::unique_ptr<CoverArtService> covers_;
  std::unique_ptr<CoverArtService> closedCovers_;  // closed by ReleaseContent
  std::unique_ptr<ListCoverSource> listCoverSource_;
  std::string pendingUserCoverKey_;  // a user cover being stored, reported on its ready message
  // The list visual whose cover edge sizes the requests.
  const SkinRoleVisual* MeasuredListVisual();
  // The media library may be asked: its worker idle and its quiet time over (true without one).
  bool LibraryQuiet();
  std::u16string lyricsDismissedPath_;     // the track whose lyrics the user dismissed
  std::u16string pendingLyricsEmbedPath_;  // the track whose embedded lyrics wait for timer 9
  bool WriteLyrics(const std::u16string& path, const std::u16string& text, bool interactive,
                   bool reopen);
  void WritePendingLyricsEmbed(bool reopen);
  uint64_t coverGeneration_ = 0;   // raised before every main cover request
  uint64_t lyricsGeneration_ = 0;  // raised by every lyrics request and dismissal
  // --- end covers

  // --- entry
  SkinAppServices services_;
  std::unique_ptr<AppDialogs> ownDialogs_;
  std::unique_ptr<LibraryBrowsing> ownBrowsing_;
  AppDialogs* dialogs_ = nullptr;
  LibraryBrowsing* browsing_ = nullptr;
  zsys::Clock* clock_ = nullptr;
  zwin::WindowSystem* system_ = nullptr;
  SettingsStore settingsStore_;
  AppSettings settings_;
  bool saveFailureTold_[static_cast<size_t>(SavedStore::Count)] = {};  // UI thread
  bool readOnlyDataFolderTold_ = false;                                // UI thread
  bool damagedCopiesLooked_ = false;  // the notes' first take looked for untold copies; UI thread
  TrackStats trackStats_;
  std::u16string skinPath_;        // the skin in use (empty: the built-in one)
  std::u16string chosenSkinPath_;  // the skin the start chose, kept when it failed
  std::u16string skinLoadError_;   // the last failed load's reason
  bool sessionClearPending_ = false;
  bool shutDown_ = false;
  // What the UI script host reads and drives of the application (outlives the host).
  std::unique_ptr<class SkinUiScriptApp> uiScriptApp_;
  std::unique_ptr<LuaUiScriptHost> uiScript_;
  std::unique_ptr<OverlaySource> overlaySource_;
  std::unique_ptr<SmtcController> smtc_;
  std::unique_ptr<SmtcOverlayUpdates> smtcUpdates_;
  InlineEditHost inlineEdit_;
  uint64_t smtcFdWatch_ = 0;
  uint64_t smtcAttachWatch_ = 0;  // while the overlay's connection is being made

  // --- playback
  struct PlaybackDeleter {
    void operator()(SkinPlayback* p) const;
  };
  std::unique_ptr<SkinPlayback, PlaybackDeleter> playback_;
  // --- end playback

  // --- dialogs
  // Opens the paths and plays the first; false when none could be opened.
  bool OpenAndPlay(const std::vector<std::u16string>& paths);
  // The open commands' paths: through the media intake once the session runs, else as
  // OpenAndPlay.
  bool OpenChosenPaths(const std::vector<std::u16string>& paths);
  // The run of hand-offs that waits first, as one batch.
  void OpenHandedBatch();
  // The folder chooser, then the folder's audio files read with the progress window; false on
  // Cancel, a cancelled scan or a folder without audio.
  bool PickAndScanFolder(std::vector<std::u16string>* out);
  // The application's windows, disabled while a chooser runs (null without a window system);
  // also what the progress window and the prompts disable.
  std::unique_ptr<class ScopedAppWindowDisable> ChooserGuard();
  // Every window of the application that takes input: the main window, the satellites made so
  // far, the equalizer dialog, the tag editor and the settings dialog (0 for those not open).
  std::vector<zwin::WindowHandle> DialogModalWindows() const;
  // The satellites' windows (playlist, equalizer, lyrics; 0 for those not made).
  std::array<zwin::WindowHandle, 3> SatelliteWindowHandles() const;
  // The equalizer dialog for a skin without an equalizer window (Ctrl+E, the toggle).
  void ShowEqDialogFallback();
  // The address the clipboard holds when it is a stream address (with the title before it).
  bool ClipboardStreamAddress(std::u16string* address, std::u16string* title);
  // Whether the URL list or the open track holds the address already.
  bool UrlAlreadyKnown(const std::u16string& address);
  // The audio discs, found on a pool task while this thread pumps the window loop; false when a
  // quit arrived meanwhile (posted again).
  bool EnumerateAudioCdsPumping(std::vector<CdRom::DiscInfo>* discs);
  // The disc the user picks from the drive menu; false when the menu was dismissed.
  bool ChooseAudioCd(const std::vector<CdRom::DiscInfo>& discs, CdRom::DiscInfo* chosen);
  bool playCdRunning_ = false;  // Play CD is waiting for its discs or the user
  bool ripRunning_ = false;     // a rip runs under its progress window
  std::atomic<uint64_t> cdMetadataGeneration_{0};
  std::unique_ptr<CdMetadataService> cdMeta_;

  // --- skins
  void BindSkinActions();
  // The skin actions of the list panes' buttons reach the playlist commands and pane menus.
  void BindListActionHooks();
  // The skin actions that reach the settings dialog, the audio menu, the favourites and the
  // play-mode change.
  void BindAppActionHooks();
  std::u16string SkinSessionPath() const;
  // The settings given, else settings.json read once.
  const AppSettings& SkinSettings();
  void ShowSkinMessage(const std::u16string& text, const std::u16string& caption, bool error);
  // The main window's place and the loaded skin's pane sizes into a session record (top-level
  // fields and the entry of the current skin id); SaveSkinLayout writes them to the session file.
  void CaptureSkinLayout(SessionState& session);
  void SaveSkinLayout();
  // Loads the built-in skin after every other attempt failed, so the windows never go blank.
  bool LoadBuiltInSkinAsLastResort();
  void SetQueueMode(::PlayMode mode);
  void StepQueueMode(::PlayMode next);
  SkinAppSkinState skins_;

  // --- session
  friend class SessionWiring;
  // Shut-down: the deep scan cancelled; the instance lock released.
  void StopSessionIntake();
  void ReleaseInstanceLock();
  void RaiseMainWindow();
  // Intake work on another thread while the UI loop runs; false when cancelled.
  bool RunIntakeWork(const std::function<void(const std::atomic<bool>&)>& work,
                     const std::function<void()>& onRound);
  // The main window is closing (or gone, or asked to close while a batch opens): intake work
  // stops.
  bool IntakeClosing() const;
  void CloseAfterOpening();
  // A stream address handed over goes to the URL list as the open-URL prompt puts it there (and
  // plays when play is set); one known already plays where it is listed (when play is set).
  // True when the address plays.
  bool HandAddressToUrlList(const std::u16string& address, bool play);
  std::unique_ptr<SessionWiring> session_;
  // The start-up's read of the session file for the skin's choice, taken by the restore while the
  // file is unchanged: a long session is read and parsed once.
  std::unique_ptr<SessionFileRead> startupSessionRead_;
  // The thread intake work runs on, made with the first batch (before the decoder libraries'
  // load is asked for) and kept.
  std::unique_ptr<StandbyThread> intakeThread_;

  // --- satellites
  friend class SkinAppSatellites;
  struct SatellitesDeleter {
    void operator()(SkinAppSatellites* p) const;
  };
  // Registers the satellite windows' actions (toggles, equalizer controls).
  void BindSatelliteActions();
  // Destroys the satellite windows (the main window is going away).
  void ShutdownSatellites();
  // The main menu's window commands (playlist, equalizer, lyrics): the satellite toggled.
  bool HandleSatelliteCommand(uint32_t command);
  // After a skin (re)load: the satellites take the new skin's sizes, those it has no window for
  // go.
  void SatellitesSkinChanged();
  // The main window and the shown satellites lie on the work area, as at a first start.
  void FitSatellitesOnWorkArea();
  // The playlist window hosts the list panes of a skin that does not embed them.
  void WirePlaylistPanes(SatelliteWindows& windows);
  std::unique_ptr<SkinAppSatellites, SatellitesDeleter> satellites_;
  void SaveSatellitePlace(int index);
  void CreateSatellite(int index);
  void ShowSatellite(int index, bool show, bool userAction);
  void HideLeftoverSatellite(int index);
  bool SatelliteLiveAndVisible(int index);
  std::array<bool, 3> satelliteVisible_{};  // playlist, equalizer, lyrics: meant to be shown
  std::array<bool, 3> hiddenWithMain_{};
  bool satellitesHiddenWithMain_ = false;
  bool deferSatelliteShow_ = false;
  bool heapTrimmed_ = false;  // TrimHeapOnceStarted's trim was handed to the pool
  int settleTrimsDue_ = 0;    // TrimHeapOnceSettled's trims still to run; the housekeeping looks
  int settleTrimWait_ = 0;    // housekeeping beats before the next of them
  bool decoderLibrariesAsked_ = false;  // LoadDecoderLibrariesAhead handed the load to the pool
  bool artistCatalogAsked_ = false;     // LoadArtistCatalogAhead handed the load to the pool
  // --- ReplayGain
  std::atomic<bool> rgScanRunning_{false};
  ReplayGainAnalyzer rgAnalyzer_;
  // --- settings: the parts of applying confirmed settings (old: the settings before).
  void ApplyLanguageChange();
  void ApplyContentSettings(const AppSettings& old);
  void DropListCovers();
  void ApplySnappingSetting(bool oldSnap);
  void InvalidateSatellites();
  // --- scripts
  const SkinRoleVisual* SkinScriptVisual() const;
  void InvalidateMainWindow();
  std::u16string scriptsFolder_;
  std::u16string luaDspScriptPath_;  // set by a successful load only
  std::u16string luaUiScriptPath_;   // emptied when the skin change unloads
  // --- menus
  struct MenusDeleter {
    void operator()(SkinAppMenus* menus) const;
  };
  std::unique_ptr<SkinAppMenus, MenusDeleter> menus_;
};

// A CD list name the program gave (empty, the default name, the drive's own name driveName such
// as "sr0", or only a drive letter such as "E:" of older sessions), which the disc's album title
// may replace; a name the user gave is never replaced.
bool IsDefaultCdListName(const std::u16string& name, const std::u16string& driveName = {});
