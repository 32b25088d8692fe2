#pragma once
// The user settings record kept in settings.json, and the snapping rules of its timing values
// (also applied by the controller and the settings dialog).

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/FontScheme.h"

// A remembered DSD-to-PCM rate of one output device.
struct DsdPcmDeviceRate {
  std::u16string deviceId;
  int32_t sampleRate = 0;  // Hz

  bool operator==(const DsdPcmDeviceRate&) const = default;
};

// The base address of each web service (scheme and host, no trailing "/"); the services add their
// own paths and queries. An empty address turns that service off.
struct WebServiceUrls {
  std::string musicStore = "https://itunes.apple.com";
  std::string musicBrainz = "https://musicbrainz.org";
  std::string cddb = "https://gnudb.gnudb.org";
  std::string lyricsDatabase = "https://lrclib.net";
  std::string lyricsMusicSite = "https://music.163.com";
  std::string lyricsSearch = "https://lyrics.kugou.com";
  std::string lyricsFreeApi = "https://api.lyrics.ovh";
  // The product's public page, named in the user agent of the services that ask for a contact.
  std::string contactUrl;
  // The skin catalogue's base address: the catalogue is its "catalog.json", a skin's package
  // "skins/<id>.zip" below it. Kept with exactly one trailing "/"; empty turns the network off.
  std::string skinCatalog = "https://skins.zelvo.app/";

  bool operator==(const WebServiceUrls&) const = default;
};

struct AppSettings {
  bool rememberPosition = true;
  bool resumeOnStartup = true;
  bool rememberWasapiExclusive = false;
  bool minimizeToTray = false;
  bool windowSnap = true;
  bool networkLyrics = true;
  bool networkCover = true;
  bool networkLyricsConsentAsked = false;
  bool networkCoverConsentAsked = false;
  int32_t coverDiskCacheFormat = 0;  // 0 DDS, 1 JPEG
  bool networkCdMeta = true;
  bool networkCdMetaConsentAsked = false;
  bool id3RenameCdTrack = false;
  bool id3WriteV1 = true;
  int32_t playlistResetDockSide = 0;     // 0 skin, 1 bottom, 2 top, 3 left, 4 right
  int32_t playlistLibraryCoverSize = 0;  // 0 skin default ... 5 none
  std::string uiLanguage = "system";
  int32_t dsdPcmSampleRate = 0;  // 0, or 8000 to 1536000 Hz
  std::vector<DsdPcmDeviceRate> dsdPcmAutoDeviceRates;
  int32_t dsdBitPerfectMode = 1;  // 0 convert to PCM, 1 WASAPI DoP, 3 native DSD
  bool dsdPreferDop = true;       // mode is not 0
  bool crossfadeEnabled = true;
  bool gaplessEnabled = false;
  bool replayGainEnabled = false;
  int32_t replayGainSourceMode = 0;  // 0 track gain, 1 album gain
  int32_t seekCrossfadeMs = 300;
  int32_t dsdNativeSwitchSettleMs = 1000;
  int32_t dsdToPcmSwitchSettleMs = 500;
  std::vector<std::u16string> recentOpenUrls;  // newest first
  std::vector<SkinFontScheme> skinFontSchemes;
  WebServiceUrls webServices;
};

// Nearest of 200, 300, 400, 500 (ties to the earlier entry).
int32_t SnapSeekCrossfadeMs(int32_t ms);
// Nearest of 0, 150, 350, 500, 700, 1000, 1500, 2000 (ties to the earlier entry).
int32_t SnapDsdNativeSwitchSettleMs(int32_t ms);
// 100 to 2000 in steps of 100, halves rounded up.
int32_t SnapDsdToPcmSwitchSettleMs(int32_t ms);
