#include "lib/dbus/PortalSettings.h"

#include "lib/dbus/BackgroundConnection.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace zdbus {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kSchemeKey = "color-scheme";
constexpr const char* kContrastKey = "contrast";
// Off the UI thread a read may wait for the bus to start the portal and its backend, which takes
// seconds on a loaded machine.
constexpr auto kReadTimeout = std::chrono::seconds(10);
constexpr uint32_t kHighContrast = 1;

// The portal's Read answers a variant that may itself hold a variant.
std::optional<uint32_t> UnwrapUint(const sdbus::Variant& v) {
  if (v.containsValueOfType<uint32_t>()) return v.get<uint32_t>();
  if (v.containsValueOfType<sdbus::Variant>()) return UnwrapUint(v.get<sdbus::Variant>());
  return std::nullopt;
}

}  // namespace

struct PortalAppearanceFollower::Shared {
  std::mutex mutex;  // guards everything below
  Answer answer;
  bool stopping = false;
  bool ended = false;                        // the thread has left its loop (or never got one)
  sdbus::IConnection* connection = nullptr;  // while the thread's loop may run
  std::thread thread;

  // Under the lock, so that nothing runs once Stop returned.
  void Deliver(const PortalAppearance& appearance) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stopping && answer) answer(appearance);
  }
};

PortalAppearanceFollower::PortalAppearanceFollower(Answer answer)
    : shared_(std::make_shared<Shared>()) {
  shared_->answer = std::move(answer);
}

PortalAppearanceFollower::~PortalAppearanceFollower() { Stop(); }

void PortalAppearanceFollower::Start() {
  if (started_) return;
  started_ = true;
  std::shared_ptr<Shared> shared = shared_;
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->thread =
      std::thread([shared, address = SessionBusAddress()] { Follow(shared, address); });
}

void PortalAppearanceFollower::Stop() {
  if (!started_) return;
  std::thread thread;
  bool join = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->thread.joinable()) return;  // stopped before
    shared_->stopping = true;
    shared_->answer = nullptr;
    // A loop that runs leaves at once; one not yet entered leaves as soon as it is.
    if (shared_->connection) shared_->connection->leaveEventLoop();
    join = shared_->connection != nullptr || shared_->ended;
    thread = std::move(shared_->thread);
  }
  // A thread still making its connection waits on the bus: it ends by itself, holding its share.
  if (join) {
    thread.join();
  } else {
    thread.detach();
  }
}

// The follower's thread: connects, hears the signal, sends both reads, and serves the connection
// until Stop. Only the loop is reached by Stop: everything before it may wait on the bus.
void PortalAppearanceFollower::Follow(const std::shared_ptr<Shared>& shared,
                                      const std::string& address) {
  PortalAppearance now;
  std::unique_ptr<sdbus::IConnection> connection;
  try {
    if (!address.empty()) connection = sdbus::createSessionBusConnectionWithAddress(address);
  } catch (const sdbus::Error&) {
    connection.reset();
  }
  if (!connection) {
    // No bus: the answer is that nothing is known.
    shared->Deliver(now);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->ended = true;
    return;
  }
  std::unique_ptr<sdbus::IProxy> proxy;
  int pendingReads = 2;
  try {
    proxy = sdbus::createProxy(*connection, kPortalName, kPortalPath);
    // Heard before the reads go out, so a change between them is not lost. A portal that starts
    // later is heard too.
    proxy->uponSignal("SettingChanged")
        .onInterface(kSettingsInterface)
        .call([&](const std::string& ns, const std::string& key, const sdbus::Variant& value) {
          if (ns != kAppearanceNamespace) return;
          if (key == kSchemeKey) {
            now.colorScheme = UnwrapUint(value);
          } else if (key == kContrastKey) {
            now.highContrast = UnwrapUint(value).value_or(0) == kHighContrast;
          } else {
            return;
          }
          if (pendingReads == 0) shared->Deliver(now);
        });
    proxy->finishRegistration();
    // Both reads at once, answered inside the loop, which Stop can leave at any time.
    for (const char* key : {kSchemeKey, kContrastKey}) {
      const std::string name = key;
      proxy->callMethodAsync("Read")
          .onInterface(kSettingsInterface)
          .withTimeout(kReadTimeout)
          .withArguments(std::string(kAppearanceNamespace), name)
          .uponReplyInvoke([&, name](const sdbus::Error* error, const sdbus::Variant& value) {
            if (!error) {
              if (name == kSchemeKey) {
                now.colorScheme = UnwrapUint(value);
              } else {
                now.highContrast = UnwrapUint(value).value_or(0) == kHighContrast;
              }
            }
            if (--pendingReads == 0) shared->Deliver(now);
          });
    }
    // From here Stop reaches the loop; before, a Stop leaves this thread to end by itself.
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      stopping = shared->stopping;
      if (!stopping) shared->connection = connection.get();
    }
    if (!stopping) connection->enterEventLoop();
  } catch (const sdbus::Error&) {
    // A broken connection: what was read stands, the rest stays unknown.
    if (pendingReads > 0) shared->Deliver(now);
  }
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->connection = nullptr;
    shared->ended = true;
  }
  proxy.reset();
  connection.reset();
}

}  // namespace zdbus
