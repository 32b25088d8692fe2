#pragma once
// The application's start-up: the fixed order of steps that takes the application object from
// constructed to ready for its main window. The steps' work lives in the target (the application
// object, or a recording fake in tests); this file holds their order and the skin choice's
// fallback. UI thread, before the main window exists.

#include <cstdint>
#include <string>

#include "foundation/Settings.h"

class Player;

// The steps that only do their work, in their order. The skin choice and load sit between
// StartRuntimeLog and SetCoverCacheFormat and are separate calls of the target.
enum class StartupStep : uint8_t {
  StoreInstance,         // 1
  QuietPlayerConsole,    // 2
  TakeExecutableFolder,  // 3
  LoadSettings,          // 4
  LoadReplayGainCache,   // 5
  PushAudioSettings,     // 6
  ApplyUiLanguage,       // 7
  StartRuntimeLog,       // 8 (logs the begin line when the log runs)
  // 9 and 10: ChooseStartupSkin, LoadSkin
  SetCoverCacheFormat,        // 11
  ApplySkinFontOverrides,     // 12
  BindActions,                // 13
  SetCoverNetwork,            // 14
  SetLyricsAndCdNetwork,      // 15
  LoadPlaylists,              // 16
  LoadTrackStats,             // 17
  RebuildLibraryPanes,        // 18
  CreateSatellites,           // 19
  RestoreEqualizer,           // 20
  InstallScriptBridges,       // 21
  InstallVisibilityListener,  // 22
  InstallVisibilityBridges,   // 23
  SelectUiEffect,             // 24
  StartThreadPool,            // 25
  LogReady,                   // 26
};

// Steps 1-8, then 11-26.
inline constexpr StartupStep kStartupHead[] = {
    StartupStep::StoreInstance,        StartupStep::QuietPlayerConsole,
    StartupStep::TakeExecutableFolder, StartupStep::LoadSettings,
    StartupStep::LoadReplayGainCache,  StartupStep::PushAudioSettings,
    StartupStep::ApplyUiLanguage,      StartupStep::StartRuntimeLog,
};
inline constexpr StartupStep kStartupTail[] = {
    StartupStep::SetCoverCacheFormat,
    StartupStep::ApplySkinFontOverrides,
    StartupStep::BindActions,
    StartupStep::SetCoverNetwork,
    StartupStep::SetLyricsAndCdNetwork,
    StartupStep::LoadPlaylists,
    StartupStep::LoadTrackStats,
    StartupStep::RebuildLibraryPanes,
    StartupStep::CreateSatellites,
    StartupStep::RestoreEqualizer,
    StartupStep::InstallScriptBridges,
    StartupStep::InstallVisibilityListener,
    StartupStep::InstallVisibilityBridges,
    StartupStep::SelectUiEffect,
    StartupStep::StartThreadPool,
    StartupStep::LogReady,
};

const char* StartupStepName(StartupStep step);

class StartupTarget {
 public:
  virtual ~StartupTarget() = default;
  virtual void RunStep(StartupStep step) = 0;
  // Step 9: the folder or archive of the chosen skin (empty: the built-in one).
  virtual std::u16string ChooseStartupSkin() = 0;
  // Step 10: loads a skin; on failure SkinLoadError says why (may be empty).
  virtual bool LoadSkin(const std::u16string& path) = 0;
  virtual std::u16string SkinLoadError() = 0;
  virtual std::u16string BuiltInSkinPath() = 0;
  // An error message box without owner, caption "Zelvo".
  virtual void ShowError(const std::u16string& text) = 0;
  virtual void Log(const char* line) = 0;
};

// Runs the start-up; false when no skin could be loaded (nothing after the skin load ran then).
// A chosen skin that fails to load is replaced by the built-in one, its error shown naming it,
// and the start goes on; only when the built-in skin fails too does the start end.
bool RunStartup(StartupTarget& target);

// Step 6's values as the Player takes them.
struct AudioStartupValues {
  int32_t dsdOutputMode = 0;      // 0, 1 or 3
  int32_t seekCrossfadeMs = 200;  // 200..500 in steps of 100
  int32_t dsdNativeSettleMs = 1000;
  int32_t dsdToPcmSettleMs = 500;  // 100..2000 in steps of 100
  int32_t replayGainMode = 0;      // 0 off, 1 track, 2 album
};
AudioStartupValues AudioStartupValuesOf(const AppSettings& settings);
// Pushes the audio settings into the Player and the process-wide settle times.
void PushAudioSettings(Player& player, const AppSettings& settings);
