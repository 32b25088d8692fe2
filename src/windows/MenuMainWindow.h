#pragma once
// The main window's menus, built each time they open from a snapshot of what they show: the main
// menu, the audio output menu (also its submenu) and the tray icon's menu. Texts are localised;
// the transport items carry their accelerator after a tab.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Menu.h"

struct AudioMenuDevice {
  std::string id;
  std::u16string name;
};

struct AudioMenuInput {
  int channelMode = 0;  // 0 stereo, 1 left, 2 right, 3 mono
  int backend = 0;      // 0 shared/exclusive system output, 1 ASIO, 2 native DSD streaming
  bool exclusive = false;
  int dsdChoice = 0;  // the chosen DSD output; 1 = DoP
  bool dsdTrack = false;
  std::string deviceId;
  std::vector<AudioMenuDevice> devices;
};

struct MainMenuInput {
  bool withLyricsItems = false;
  bool canEmbedLyrics = false;  // a taggable current item with lyrics lines present
  bool listTakesTracks = true;  // the browsed list is no CD, archive or stream list
  bool playlistsView = true;    // the left pane shows the playlists
  // The skin's own buttons: an item is listed only when the skin lacks the button.
  bool hasPrev = false, hasPlay = false, hasStop = false, hasNext = false;
  bool hasTogglePlaylist = false, hasToggleEq = false, hasToggleLyrics = false;
  bool separateLyricsWindow = false;
  int playMode = 0;  // 0 sequential, 1 repeat one, 2 shuffle, 3 repeat all
  bool playlistShown = false, eqShown = false, lyricsShown = false;
  // The Lua scripts by file name in menu order: PCM effects and UI effects, the one running of
  // each among them (-1: none), whether a script of each kind runs at all (the skin's own UI
  // script, say, is not listed), and whether the skin names a UI script of its own.
  std::vector<std::u16string> dspScripts;
  std::vector<std::u16string> uiScripts;
  int activeDspScript = -1;
  int activeUiScript = -1;
  bool dspScriptRunning = false;
  bool uiScriptRunning = false;
  bool skinUiScript = false;
  std::vector<std::u16string> skins;  // the available skins' titles
  int chosenSkin = -1;                // the one in use among them (-1: none)
  AudioMenuInput audio;
};

// At most this many skins and devices are listed.
inline constexpr size_t kMenuMaxSkins = 100;
inline constexpr size_t kMenuMaxDevices = 64;

zwin::Menu BuildMainMenu(const MainMenuInput& input);
zwin::Menu BuildAudioOutputMenu(const AudioMenuInput& input);
zwin::Menu BuildTrayMenu();
