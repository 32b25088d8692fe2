// The application's list panes: the pane host over the play queue and the media library, and
// its hosting in the main window when the skin embeds the panes there.
#include <cstdio>

#include "app/PaneHost.h"
#include "app/SkinApp.h"
#include "engine/Player.h"
#include "skin/SkinRuntime.h"
#include "windows/MainSkinWindow.h"

void SkinApp::PaneHostDeleter::operator()(PaneHost* host) const { delete host; }

void SkinApp::AttachPanes(zwin::WindowSystem& system, MainSkinWindow& window) {
  PaneHost::Callbacks callbacks;
  callbacks.play = [this](int32_t index) { PlayAtIndex(index, 1); };
  callbacks.action = [this](const ActionContext& context) { return actions_.Dispatch(context); };
  // Rows moved: the per-entry open failures no longer match their rows; they are tried again.
  callbacks.queueEdited = [this] { failed_.assign(queue_.items.size(), false); };
  callbacks.playerState = [this] { return player_ ? player_->GetState() : 0; };
  panes_.reset(new PaneHost(&system, queue_, nullptr, std::move(callbacks)));
  panes_->OpenUserData();
  // Until the browsing work lands, the list keys (Up, Down, Enter) work the panes' track list.
  if (!services_.browsing) browsing_ = panes_.get();
  PaneHost* host = panes_.get();
  MainSkinWindow* w = &window;
  // The main window hosts the panes only for skins that place them there.
  const auto embedded = [this] { return skin_.package.loaded && skin_.package.embeddedPanes; };
  const auto attach = [host, w] { host->AttachWindow(w->Hwnd(), "main"); };
  window.SetListPanePainter([this, host, w, attach](WindowRenderScene& scene) {
    attach();
    host->View().Paint(scene, skin_.runtime, w->EmbeddedMapFn());
  });
  MainSkinWindow::PaneInput input;
  input.mouse = [this, host, w, attach, embedded](const zwin::MouseEvent& e) {
    if (!embedded()) return false;
    attach();
    return host->View().OnMouse(e, skin_.runtime, w->EmbeddedMapFn());
  };
  input.key = [this, host, w, attach, embedded](const zwin::KeyEvent& e) {
    if (!embedded()) return false;
    attach();
    return host->View().OnKey(e, skin_.runtime, w->EmbeddedMapFn());
  };
  input.timer = [host, w](uint64_t id) {
    return host->View().Window() == w->Hwnd() && host->View().OnTimer(id);
  };
  window.SetPaneInput(std::move(input));
  // Files dropped on the track list go in where they were dropped.
  window.SetListDropHandler([this, host, w, embedded](const zwin::DropEvent& drop) {
    if (!embedded()) return false;
    const int32_t at = host->View().Main().DropIndexAt(drop.client.x, drop.client.y, skin_.runtime,
                                                       w->EmbeddedMapFn(), host->TrackCount());
    if (at < 0) return false;
    const std::vector<std::u16string> accepted = AcceptDroppedPaths(drop.paths, stderr);
    if (!accepted.empty() && queue_.InsertAt(at, accepted)) {
      failed_.assign(queue_.items.size(), false);
      host->View().RequestRepaint();
    }
    return true;
  });
}
