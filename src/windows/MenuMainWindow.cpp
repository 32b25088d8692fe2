/*
 * Builds the main window's popup menu, with its audio, script and skin submenus, and the tray
 * menu. The main menu is assembled from one input snapshot: nested menus are filled first and then
 * moved into their parent, so a submenu must be complete before it is attached. Lists of devices,
 * scripts and skins become runs of command ids, where the id is the first of the range plus the
 * entry's index. Controls the skin already provides are left out of the control submenu. The tray
 * menu takes no input and is the same each time apart from the language.
 */
#include "windows/MenuMainWindow.h"

#include <algorithm>

#include "foundation/AppCommands.h"
#include "foundation/Localization.h"

namespace {

constexpr int kBackendAsio = 1;
constexpr int kBackendNativeDsd = 2;
constexpr int kDsdChoiceDop = 1;
// Marks the current device inside its label, where other lists here use the check mark.
constexpr char16_t kCurrentDevicePrefix[] = u"\u25CF ";

std::u16string L(const char* key) { return Localize(key); }
// The tab splits the text: the popup engine draws what follows it in the accelerator column. This
// only displays the key and binds nothing.
std::u16string WithAccel(const char* key, const char16_t* accel) { return L(key) + u"\t" + accel; }

}  // namespace

zwin::Menu BuildAudioOutputMenu(const AudioMenuInput& in) {
  zwin::Menu m;
  m.Add(kCmdAudioDeviceInfo, L("menu.audio_device_info")).AddSeparator();
  zwin::Menu channel;
  // The order is tied to both the command ids and the channelMode values: mode 2 checks the third
  // entry, whose id is kCmdChannelFirst + 2.
  const char* channelKeys[] = {"menu.channel_stereo", "menu.channel_left", "menu.channel_right",
                               "menu.channel_mono"};
  for (uint32_t i = 0; i < 4; ++i) {
    channel.Add(kCmdChannelFirst + i, L(channelKeys[i]), static_cast<int>(i) == in.channelMode);
  }
  m.AddSubmenu(L("menu.channel"), std::move(channel)).AddSeparator();

  // Any backend value other than the two named ones counts as system output, so an unknown value
  // is shown as shared or exclusive.
  const bool systemOutput = in.backend != kBackendAsio && in.backend != kBackendNativeDsd;
  const bool exclusive = systemOutput && in.exclusive;
  // DoP takes precedence over the shared and exclusive marks. With system output, exclusive set, a
  // DSD track and choice 1, only the DoP item is checked. At most one of the four output items is
  // checked, and with the ASIO backend none is.
  const bool dop = systemOutput && in.dsdTrack && in.dsdChoice == kDsdChoiceDop;
  const bool nativeChecked = !dop && in.backend == kBackendNativeDsd && in.dsdTrack;
  m.Add(kCmdOutputShared, L("menu.output_shared"), systemOutput && !exclusive && !dop);
  m.Add(kCmdOutputExclusive, L("menu.output_exclusive"), exclusive && !dop);
  // Both DSD outputs stay listed but greyed while the track isn't DSD, so the menu keeps its shape
  // from track to track.
  m.Add(kCmdOutputDop, L("menu.output_wasapi_dop"), dop, !in.dsdTrack);
  m.Add(kCmdOutputKs, L("menu.output_ks"), nativeChecked, !in.dsdTrack);
  m.AddSeparator();

  // Devices beyond the limit are dropped, which bounds the ids handed out from the range.
  const size_t shown = std::min(in.devices.size(), kMenuMaxDevices);
  for (size_t i = 0; i < shown; ++i) {
    const AudioMenuDevice& d = in.devices[i];
    std::u16string label = d.id == in.deviceId ? kCurrentDevicePrefix + d.name : d.name;
    // The id carries only the index in in.devices, so it has meaning only against a list in the
    // same order as this snapshot.
    m.Add(kCmdKsDeviceRange.first + static_cast<uint32_t>(i), std::move(label));
  }
  // Id 0 is also what the menu tracker starts with as its result, and the item is greyed, so this
  // placeholder stands for no command.
  if (shown == 0) m.Add(0, L("menu.no_device"), false, true);
  return m;
}

// One script list: entry i as first + i (at most count), checked when it runs, then the items
// after the separator; a greyed "menu.lua_none" stands for an empty folder.
zwin::Menu BuildScriptMenu(const std::vector<std::u16string>& scripts, int active,
                           CommandRange range) {
  zwin::Menu m;
  // Capping at the range's count keeps the ids from running into those of another command. With a
  // count of 3 and five scripts, the first three are listed.
  const size_t shown = std::min(scripts.size(), static_cast<size_t>(range.count));
  for (size_t i = 0; i < shown; ++i) {
    // An active value outside the listed entries, such as -1, leaves them all unchecked.
    m.Add(range.first + static_cast<uint32_t>(i), scripts[i], static_cast<int>(i) == active);
  }
  if (shown == 0) m.Add(0, L("menu.lua_none"), false, true);
  return m;
}

zwin::Menu BuildMainMenu(const MainMenuInput& in) {
  zwin::Menu m;
  if (in.withLyricsItems) {
    m.Add(kCmdLyricsOffsetReset, L("menu.lyrics_offset_reset")).AddSeparator();
    m.Add(kCmdLyricsFindNew, L("menu.lyrics_find_new"));
    m.Add(kCmdLyricsDismiss, L("menu.lyrics_dismiss"));
    m.Add(kCmdLyricsEmbed, L("menu.lyrics_embed"), false, !in.canEmbedLyrics).AddSeparator();
  }
  m.Add(kCmdOpenFiles, L("menu.open_files"));
  m.Add(kCmdOpenFolder, L("menu.open_folder"));
  m.Add(kCmdOpenUrl, L("menu.open_url"));
  m.Add(kCmdPlayCd, L("menu.play_cd"));
  if (in.listTakesTracks && in.playlistsView) {
    m.AddSeparator();
    m.Add(kCmdTrackAdd, L("menu.track_add"));
    m.Add(kCmdTrackAddFolder, L("menu.track_add_folder"));
  }
  m.AddSeparator();

  zwin::Menu control;
  bool transport = false;
  // Skips a button the skin already has and records whether anything was added. A skin with all
  // four buttons leaves transport false, so the submenu starts directly with the play modes and no
  // separator.
  auto addTransport = [&](bool skinHas, uint32_t id, const char* key, const char16_t* accel) {
    if (skinHas) return;
    control.Add(id, WithAccel(key, accel));
    transport = true;
  };
  addTransport(in.hasPrev, kCmdPrev, "menu.prev", u"Ctrl+Left");
  addTransport(in.hasPlay, kCmdPlayPause, "menu.play_pause", u"Space");
  addTransport(in.hasStop, kCmdStop, "menu.stop", u"Ctrl+C");
  addTransport(in.hasNext, kCmdNext, "menu.next", u"Ctrl+Right");
  if (transport) control.AddSeparator();
  // The modes are listed in reading order, not by value: 0, 3, 1, 2. Each item compares with its
  // own number, so reordering the lines is harmless but renumbering isn't.
  control.Add(kCmdModeSequential, L("menu.mode_seq"), in.playMode == 0);
  control.Add(kCmdModeRepeatAll, L("menu.mode_loop_all"), in.playMode == 3);
  control.Add(kCmdModeRepeatOne, L("menu.mode_loop"), in.playMode == 1);
  control.Add(kCmdModeShuffle, L("menu.mode_shuffle"), in.playMode == 2);
  const bool playlistItem = !in.hasTogglePlaylist;
  const bool eqItem = !in.hasToggleEq;
  // The lyrics toggle needs a separate lyrics window as well as a skin without its own button for
  // it.
  const bool lyricsItem = in.separateLyricsWindow && !in.hasToggleLyrics;
  // Tested before adding, so the separator appears only if at least one window toggle follows it.
  if (playlistItem || eqItem || lyricsItem) control.AddSeparator();
  if (playlistItem) control.Add(kCmdPlaylistWindow, L("menu.playlist"), in.playlistShown);
  if (eqItem) control.Add(kCmdEqualizer, L("menu.equalizer"), in.eqShown);
  if (lyricsItem) control.Add(kCmdLyricsWindow, L("menu.lyrics"), in.lyricsShown);
  m.AddSubmenu(L("menu.control"), std::move(control));

  m.AddSeparator();
  m.AddSubmenu(L("menu.audio"), BuildAudioOutputMenu(in.audio));

  zwin::Menu dsp = BuildScriptMenu(in.dspScripts, in.activeDspScript, kCmdDspScriptRange);
  // An unload is offered only while a script of its kind runs.
  dsp.AddSeparator().Add(kCmdUnloadDspScript, L("menu.lua_fx_off"), false, !in.dspScriptRunning);
  m.AddSubmenu(L("menu.lua_fx"), std::move(dsp));
  zwin::Menu ui = BuildScriptMenu(in.uiScripts, in.activeUiScript, kCmdUiScriptRange);
  // The skin's own UI script is not an entry of the list above; its item is greyed when the skin
  // has none.
  ui.AddSeparator().Add(kCmdReloadSkinUiScript, L("menu.lua_ui_skin"), false, !in.skinUiScript);
  ui.Add(kCmdUnloadUiScript, L("menu.lua_ui_off"), false, !in.uiScriptRunning);
  m.AddSubmenu(L("menu.lua_ui"), std::move(ui));

  zwin::Menu skins;
  skins.Add(kCmdSkinManager, L("menu.skin_manager")).AddSeparator();
  // Same scheme as the devices: the list is cut at the limit, and a chosen skin past the cut
  // leaves no entry checked.
  const size_t shown = std::min(in.skins.size(), kMenuMaxSkins);
  for (size_t i = 0; i < shown; ++i) {
    skins.Add(kCmdSkinRange.first + static_cast<uint32_t>(i), in.skins[i],
              static_cast<int>(i) == in.chosenSkin);
  }
  if (shown == 0) skins.Add(0, L("menu.no_skin"), false, true);
  m.AddSubmenu(L("menu.skin"), std::move(skins));
  m.Add(kCmdReloadSkin, WithAccel("msg.reload_skin", u"F5"));
  m.AddSeparator();
  m.Add(kCmdSettings, L("menu.settings"));
  m.Add(kCmdExit, L("menu.exit"));
  return m;
}

zwin::Menu BuildTrayMenu() {
  zwin::Menu m;
  m.Add(kCmdTrayShow, L("menu.tray_show"));
  // Has to follow the Add directly, since back() refers to the item added last. The engine
  // measures the default item in bold.
  m.items.back().isDefault = true;
  m.AddSeparator();
  // Shares command ids with the main menu, but without a snapshot nothing here is checked, greyed
  // or hidden because of the skin.
  m.Add(kCmdPlayPause, WithAccel("menu.play_pause", u"Space"));
  m.Add(kCmdStop, WithAccel("menu.stop", u"Ctrl+C"));
  m.Add(kCmdPrev, WithAccel("menu.prev", u"Ctrl+Left"));
  m.Add(kCmdNext, WithAccel("menu.next", u"Ctrl+Right"));
  m.AddSeparator();
  m.Add(kCmdOpenFiles, L("menu.open_files"));
  m.Add(kCmdOpenFolder, L("menu.open_folder"));
  m.Add(kCmdOpenUrl, L("menu.open_url"));
  m.Add(kCmdLyricsWindow, L("menu.lyrics"));
  m.Add(kCmdSettings, L("menu.settings"));
  m.AddSeparator();
  m.Add(kCmdExit, L("menu.exit"));
  return m;
}
