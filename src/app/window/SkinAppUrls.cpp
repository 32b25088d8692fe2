// Stream addresses: the open-URL prompt (started with a stream address the clipboard holds, with
// the history of typed addresses kept in the settings), and the station name a playing stream
// sends, which becomes its URL's title.

#include <algorithm>
#include <string>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ProgressWindow.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

namespace {

// The prompt keeps this many addresses, newest first.
constexpr size_t kUrlHistoryLimit = 32;
// Where the station name of a playing stream is looked for, in this order.
constexpr const char* kStationNameKeys[] = {"icy_name", "icy-name", "service_name", "title"};

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

bool SkinApp::ClipboardStreamAddress(std::u16string* address, std::u16string* title) {
  zwin::WindowSystem* system = system_ ? system_ : zwin::WindowSystem::Current();
  if (!system) return false;
  const std::u16string text = system->ClipboardText();
  return !text.empty() && MediaSource::ParseNetworkEntry(text, *address, title);
}

bool SkinApp::UrlAlreadyKnown(const std::u16string& address) {
  if (queue_.sourceKind == PlaylistSource::Url && UrlListContains(address, queue_.items))
    return true;
  if (lists_.urls.present && UrlListContains(address, lists_.urls.items)) return true;
  if (!player_ || !player_->Engine()->open.load()) return false;
  std::u16string playing;
  return UrlComparisonForm(player_->CurrentPath(), playing) &&
         MediaSource::EqualsNoCase(playing, address);
}

bool SkinApp::PromptOpenUrl(bool play) {
  std::u16string clipAddress;
  std::u16string clipTitle;
  if (!ClipboardStreamAddress(&clipAddress, &clipTitle)) {
    clipAddress.clear();
    clipTitle.clear();
  }
  const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
  std::u16string entered = clipAddress;
  UrlPromptDialogArgs args;
  args.title = Localize("dlg.open_url.title");
  args.label = Localize("dlg.open_url.label");
  args.value = &entered;
  args.history = &settings_.recentOpenUrls;
  // The application's windows wait while the prompt shows.
  SetDialogAppWindows([this] { return DialogModalWindows(); });
  const int answer =
      services_.urlPrompt ? services_.urlPrompt(owner, args) : ShowUrlPrompt(owner, args);
  if (answer != kPromptOk) return false;

  std::u16string address;
  std::u16string title;
  if (!MediaSource::ParseNetworkEntry(entered, address, &title)) {
    dialogs_->ShowMessage(Localize("msg.open_url_invalid"), u"Zelvo", MessageBoxIcon::Warning);
    return false;
  }
  if (!address.empty()) {
    std::vector<std::u16string>& history = settings_.recentOpenUrls;
    std::erase_if(history,
                  [&](const std::u16string& h) { return MediaSource::EqualsNoCase(h, address); });
    history.insert(history.begin(), address);
    if (history.size() > kUrlHistoryLimit) history.resize(kUrlHistoryLimit);
    // A failed save keeps the history for this run only.
    settingsStore_.Save(settings_);
  }
  if (title.empty() && !clipTitle.empty() && MediaSource::EqualsNoCase(clipAddress, address))
    title = clipTitle;

  LibraryBrowser& browser = Browser();
  if (UrlAlreadyKnown(address)) {
    // Known already: a typed title is taken; nothing is added, nothing starts.
    if (!title.empty()) {
      browser.SetUrlTitle(address, title, true);
      browser.RebuildLibraryPaneRows(true);
      browser.NotifyPlaylistChanged();
      SaveSession();
    }
    return true;
  }
  return browser.AddUrlToUrlList(address, play, title);
}

std::u16string SkinApp::PlayingStreamTagValue(std::string_view key) {
  if (!player_) return {};
  const TrackInfo info = player_->CurrentTrackInfo();
  for (const TrackInfoTag& tag : info.tags) {
    if (EqualsAsciiNoCase(tag.key, key)) return tag.value.empty() ? u"" : Utf8ToWide(tag.value);
  }
  return {};
}

void SkinApp::UpdateUrlTitleFromStream() {
  if (!player_ || !player_->Engine()->open.load()) return;
  const std::u16string path = player_->CurrentPath();
  if (!MediaSource::IsNetworkStream(path)) return;
  for (const char* key : kStationNameKeys) {
    std::u16string value = PlayingStreamTagValue(key);
    if (value.empty()) continue;
    // The stream's rows show the new title at once; the next session keeps it.
    if (Browser().SetUrlTitle(path, std::move(value), true)) {
      if (panes_) panes_->InvalidateTrackDisplay(path);
      SaveSession();
    }
    return;
  }
}
