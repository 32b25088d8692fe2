// The media overlay controller on a session bus of its own (so no other player on the desktop's
// bus answers): a client connection reads properties and calls methods while the test thread
// answers them as the UI loop would (poll + ProcessPending).

#include "app/shell/SmtcController.h"
#include "app/shell/SmtcOverlayUpdates.h"
#include "foundation/AppMessages.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "platform/sys/Clock.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"

namespace smtc_controller_test {

namespace {

using namespace std::chrono_literals;

// The bus name ends in the player's own suffix, which is also the name playerctl selects it by.
// The object path and the two interface names are fixed by the MPRIS specification.
constexpr char kBusName[] = "org.mpris.MediaPlayer2.zelvo";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRoot[] = "org.mpris.MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";
// Limits each wait in Pumped, so a client result that comes without further traffic for the
// controller is noticed within about this time.
constexpr int kPumpWaitMs = 50;
// Used both for starting the private bus and for each wait while attaching.
constexpr int kBusStartMs = 20000;

// Gives the controller a window to attach to where the test checks the handlers and not the posted
// messages.
class NullTarget : public MessageTarget {
 public:
  void Post(uint32_t, uint64_t, int64_t) override {}
};

// Attaches as the UI loop does: the connection is made off this thread, and taken over once its
// descriptor says so (kBusStartMs bounds a loaded machine). True once attached.
bool AttachNow(SmtcController& controller, const MessageTargetRef& window) {
  if (!controller.Attach(window)) return false;
  // A false result can mean either not yet or failed; Attaching tells the two apart, so a failed
  // attempt ends here instead of waiting out the timeout.
  while (!controller.FinishAttach()) {
    if (!controller.Attaching()) return false;
    pollfd p{controller.AttachFd(), POLLIN, 0};
    // Zero is a timeout and a negative value a poll error; both give up.
    if (::poll(&p, 1, kBusStartMs) <= 0) return false;
  }
  return true;
}

using Metadata = std::map<std::string, sdbus::Variant>;

// The controller is served on the test thread, while a client with a connection of its own calls
// it from a second thread. Every client call has to go through Pumped: made directly, it would
// block the only thread that can answer it. The handlers collect what they receive in commands_,
// seeks_ and volumes_, and the bus is shared by all tests of the suite.
class SmtcControllerTest : public ::testing::Test {
 protected:
  // The suite's own bus, made the process's session bus while the suite runs.
  static void SetUpTestSuite() {
    busDir_ = new ztest::TempDir;
    std::string address;
    bus_ = ztest::StartPrivateBus(busDir_->Path(), kBusStartMs, &address);
    // The old address is saved before it is overwritten, for TearDownTestSuite to put back.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) oldBus_ = old;
    // If the bus did not start, the environment stays as it was and SetUp fails each test before a
    // controller is made.
    if (bus_ > 0) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (oldBus_.empty()) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_.c_str(), 1);
    }
    ztest::StopProcessGroup(bus_);
    bus_ = -1;
    // The folder was handed to the bus at its start, so it goes only after the bus has been
    // stopped.
    delete busDir_;
    busDir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(ztest::HaveTool("dbus-daemon"));
    ASSERT_GT(bus_, 0) << "the session bus did not start";
    controller_ =
        std::make_unique<SmtcController>(SmtcController::Options{kBusName, "zelvo", thumbs_.Str()});
    // The handlers are set before attaching, so no client call can arrive without one.
    controller_->SetCommandHandler(
        [this](SmtcController::Command c) { commands_.push_back(static_cast<int>(c)); });
    controller_->SetSeekHandler([this](double s) { seeks_.push_back(s); });
    controller_->SetVolumeHandler([this](double v) { volumes_.push_back(v); });
    // Opened after the suite has changed the address, so this connection lands on the private bus
    // as well.
    client_ = sdbus::createSessionBusConnection();
    proxy_ = sdbus::createProxy(*client_, kBusName, kPath);
    proxy_->finishRegistration();
    ASSERT_TRUE(AttachNow(*controller_, window_));
  }

  // Runs a client call on another thread while this thread answers as the UI loop does.
  template <typename F>
  auto Pumped(F f) {
    // The async policy is required: a deferred task would never report ready, and the loop below
    // would not end.
    auto result = std::async(std::launch::async, f);
    while (result.wait_for(0s) != std::future_status::ready) {
      // Descriptor and events are asked for on each pass, since they may change while requests are
      // handled. A detached controller gives -1, which poll skips, so the call then simply waits
      // for its timeout.
      pollfd p{controller_->PollFd(), controller_->PollEvents(), 0};
      ::poll(&p, 1, kPumpWaitMs);
      controller_->ProcessPending();
    }
    // Rethrows whatever the client call threw, which lets the tests put EXPECT_THROW around
    // Pumped.
    return result.get();
  }

  sdbus::Variant Get(const char* interface, const char* name) {
    return Pumped([&] { return proxy_->getProperty(name).onInterface(interface); });
  }
  // Waits for the method's reply, so the tests look at commands_ right after it returns.
  void Call(const char* name) {
    Pumped([&] { proxy_->callMethod(name).onInterface(kPlayer); });
  }
  Metadata Meta() { return Get(kPlayer, "Metadata").get<Metadata>(); }
  int64_t Position() { return Get(kPlayer, "Position").get<int64_t>(); }

  ztest::TempDir thumbs_;
  // Owns the target for the whole test. It stands before window_, which is initialized from it.
  std::shared_ptr<MessageTarget> target_ = std::make_shared<NullTarget>();
  MessageTargetRef window_ = target_;
  std::unique_ptr<SmtcController> controller_;
  // Declared before proxy_, which works on this connection by reference and so has to be destroyed
  // first.
  std::unique_ptr<sdbus::IConnection> client_;
  std::unique_ptr<sdbus::IProxy> proxy_;
  std::vector<int> commands_;
  std::vector<double> seeks_;
  std::vector<double> volumes_;

  static inline ztest::TempDir* busDir_ = nullptr;
  static inline pid_t bus_ = -1;
  static inline std::string oldBus_;
};

TEST_F(SmtcControllerTest, AttachIsIdempotentAndDetachUnregistersBeforeReturning) {
  ASSERT_TRUE(controller_->Attach(window_));  // the same window again: no second handler
  // Had the second Attach registered another handler, this single call would leave two commands.
  Call("Play");
  EXPECT_EQ(commands_, std::vector<int>{0});
  EXPECT_EQ(Get(kRoot, "Identity").get<std::string>(), "Zelvo");

  controller_->Detach();
  EXPECT_FALSE(controller_->IsAttached());
  EXPECT_EQ(controller_->PollFd(), -1);
  // Nobody owns the name any more, so the bus itself answers the call with an error.
  EXPECT_THROW(Get(kRoot, "Identity"), sdbus::Error);

  // No window: stays detached, and the pushes change nothing.
  EXPECT_FALSE(controller_->Attach(MessageTargetRef{}));
  EXPECT_FALSE(controller_->IsAttached());
  controller_->SetDisplay(u"t", u"a", u"b", {}, true);
  controller_->SetPlaybackStatus(1);
  // This is the path MPRIS reserves for having no current track; the SetDisplay above has not
  // assigned a new one.
  EXPECT_EQ(controller_->CurrentTrackId(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST_F(SmtcControllerTest, RootProperties) {
  EXPECT_EQ(Get(kRoot, "Identity").get<std::string>(), "Zelvo");
  EXPECT_EQ(Get(kRoot, "DesktopEntry").get<std::string>(), "zelvo");
  // These flags agree with the methods: Quit, announced here as unavailable, is refused in the
  // transport test below.
  const struct {
    const char* name;
    bool value;
  } flags[] = {{"CanRaise", true}, {"CanQuit", false}, {"HasTrackList", false}};
  for (const auto& f : flags) EXPECT_EQ(Get(kRoot, f.name).get<bool>(), f.value) << f.name;
}

TEST_F(SmtcControllerTest, TransportMethodsGiveTheirCommandsOnly) {
  // PlayPause has no command of its own. The controller resolves it from the status last pushed:
  // at 1 (playing) it gives 1, the command of Pause; at 0 (stopped) or 2 (paused) it gives 0, the
  // command of Play.
  const struct {
    const char* method;
    int state;  // the status shown before the call
    int command;
  } cases[] = {{"Play", 0, 0},     {"Pause", 1, 1},     {"Stop", 1, 2},      {"Next", 1, 3},
               {"Previous", 1, 4}, {"PlayPause", 1, 1}, {"PlayPause", 2, 0}, {"PlayPause", 0, 0}};
  controller_->SetDisplay(u"t", u"", u"", {}, false);
  for (const auto& c : cases) {
    // The list is emptied for each row, so the comparison also catches a method that gives more
    // than one command.
    commands_.clear();
    controller_->SetPlaybackStatus(c.state);
    Call(c.method);
    EXPECT_EQ(commands_, std::vector<int>{c.command}) << c.method << " " << c.state;
  }
  commands_.clear();
  // Both methods must end in an error for the client and leave no command behind.
  EXPECT_THROW(Pumped([&] {
                 proxy_->callMethod("OpenUri").onInterface(kPlayer).withArguments(
                     std::string("file:///etc/passwd"));
               }),
               sdbus::Error);
  EXPECT_THROW(Pumped([&] { proxy_->callMethod("Quit").onInterface(kRoot); }), sdbus::Error);
  EXPECT_TRUE(commands_.empty());
}

TEST_F(SmtcControllerTest, StatusAndMetadata) {
  controller_->SetPlaybackStatus(0);
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus").get<std::string>(), "Stopped");
  // Nothing has been displayed yet, so the map is empty and lacks even a track id.
  EXPECT_TRUE(Meta().empty());

  controller_->SetDisplay(u"", u"Artist", u"Album", {}, false);
  controller_->SetPlaybackStatus(2);
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus").get<std::string>(), "Paused");
  Metadata m = Meta();
  // An empty title is replaced by the player's name, while artist and album pass through as given.
  EXPECT_EQ(m["xesam:title"].get<std::string>(), "Zelvo");
  EXPECT_EQ(m["xesam:artist"].get<std::vector<std::string>>(), std::vector<std::string>{"Artist"});
  EXPECT_EQ(m["xesam:album"].get<std::string>(), "Album");
  // The id travels as an object path, not as a string, and must equal the one that SetPosition is
  // checked against.
  EXPECT_EQ(std::string(m["mpris:trackid"].get<sdbus::ObjectPath>()),
            controller_->CurrentTrackId());

  controller_->ClearDisplay();
  controller_->SetPlaybackStatus(0);
  EXPECT_EQ(Get(kPlayer, "PlaybackStatus").get<std::string>(), "Stopped");
  EXPECT_TRUE(Meta().empty());
}

// Seconds go in, microseconds come out. A position beyond the length is cut to it: 400 of 300
// seconds reads 300'000'000. With a duration of 0 there is no limit, so 12.5 stays 12'500'000 and
// the length is left out; negative values count as 0.
TEST_F(SmtcControllerTest, TimelineInMicroseconds) {
  const struct {
    double position, duration;
    int64_t positionUs, lengthUs;  // 0 length: no mpris:length
  } cases[] = {{400, 300, 300'000'000, 300'000'000}, {12.5, 0, 12'500'000, 0}, {-5, -1, 0, 0}};
  controller_->SetDisplay(u"t", u"", u"", {}, false);
  // Paused, so the position does not move between the push and the read.
  controller_->SetPlaybackStatus(2);
  for (const auto& c : cases) {
    controller_->SetTimeline(c.position, c.duration);
    EXPECT_EQ(Position(), c.positionUs) << c.position;
    Metadata m = Meta();
    if (c.lengthUs) {
      EXPECT_EQ(m["mpris:length"].get<int64_t>(), c.lengthUs);
    } else {
      EXPECT_EQ(m.count("mpris:length"), 0u) << c.position;
    }
  }
}

// The position is worked out when it is read: the pushed value plus the time played since. 10 s
// pushed and 2.5 s on the clock give 12'500'000, and the 5 s after the pause add nothing.
TEST_F(SmtcControllerTest, PositionRunsWithTheClockWhilePlaying) {
  zsys::VirtualClock clock;
  // Installed before the timeline is pushed, so that push and read use the same clock. Pumped
  // still waits in real time.
  zsys::ScopedClock scoped(clock);
  controller_->SetDisplay(u"t", u"", u"", {}, false);
  controller_->SetPlaybackStatus(1);
  controller_->SetTimeline(10, 300);
  clock.AdvanceMs(2500);
  EXPECT_EQ(Position(), 12'500'000);
  controller_->SetPlaybackStatus(2);
  clock.AdvanceMs(5000);
  EXPECT_EQ(Position(), 12'500'000);
}

TEST_F(SmtcControllerTest, SeeksAreClampedAndStaleTrackIdsIgnored) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  controller_->SetDisplay(u"t", u"", u"", {}, false);
  controller_->SetPlaybackStatus(2);
  controller_->SetTimeline(100, 300);
  // Taken after SetDisplay, because the id belongs to the track on display.
  const sdbus::ObjectPath current(controller_->CurrentTrackId());

  Pumped([&] {
    proxy_->callMethod("SetPosition")
        .onInterface(kPlayer)
        .withArguments(current, int64_t{12'500'000});
  });
  ASSERT_EQ(seeks_.size(), 1u);
  EXPECT_DOUBLE_EQ(seeks_[0], 12.5);

  // The id does not name the current track, so the request is dropped without reaching the
  // handler; the count stays at one from the call before.
  Pumped([&] {
    proxy_->callMethod("SetPosition")
        .onInterface(kPlayer)
        .withArguments(sdbus::ObjectPath("/org/mpris/MediaPlayer2/zelvo/track/999"),
                       int64_t{1'000'000});
  });
  EXPECT_EQ(seeks_.size(), 1u);

  // The rows build on one another, since an accepted seek becomes the controller's new position.
  // The lowest offset goes to 0, the highest to the length of 300, and one second back from there
  // is 299, not 99 as it would be from the pushed 100.
  const struct {
    int64_t offset;
    double seconds;
  } cases[] = {{kMin, 0.0}, {kMax, 300.0}, {-1'000'000, 299.0}};
  for (const auto& c : cases) {
    seeks_.clear();
    Pumped([&] { proxy_->callMethod("Seek").onInterface(kPlayer).withArguments(c.offset); });
    ASSERT_EQ(seeks_.size(), 1u) << c.offset;
    EXPECT_DOUBLE_EQ(seeks_[0], c.seconds) << c.offset;
  }
  // Without a known length nothing can be clamped: ignored.
  seeks_.clear();
  controller_->SetTimeline(5, 0);
  Pumped([&] { proxy_->callMethod("Seek").onInterface(kPlayer).withArguments(kMax); });
  EXPECT_TRUE(seeks_.empty());
  EXPECT_EQ(Get(kRoot, "Identity").get<std::string>(), "Zelvo");  // still answering
}

// The player's volume reads back as pushed; a client's write reaches the handler clamped to the
// player's range (negative is silence) and reads back; a value that is not a number is ignored.
TEST_F(SmtcControllerTest, VolumeIsReadAndWritten) {
  const auto volume = [&] { return Get(kPlayer, "Volume").get<double>(); };
  // Full volume is what a client reads before anything has been pushed.
  EXPECT_EQ(volume(), 1.0);
  controller_->SetVolume(0.4);
  EXPECT_EQ(volume(), 0.4);
  // Limiting to a range cannot mend a NaN, as every ordering comparison with it is false. It must
  // reach neither the handler nor the stored value.
  Pumped([&] {
    proxy_->setProperty("Volume").onInterface(kPlayer).toValue(
        std::numeric_limits<double>::quiet_NaN());
  });
  EXPECT_TRUE(volumes_.empty());
  EXPECT_EQ(volume(), 0.4);
  // The last row writes the value already in force after 1.5 was cut to 1.0, and still expects a
  // call: a repeated value is passed on too.
  const struct {
    double written;
    double taken;
  } cases[] = {{0.25, 0.25}, {-0.5, 0.0}, {1.5, 1.0}, {1.0, 1.0}};
  for (const auto& c : cases) {
    volumes_.clear();
    Pumped([&] { proxy_->setProperty("Volume").onInterface(kPlayer).toValue(c.written); });
    EXPECT_EQ(volumes_, std::vector<double>{c.taken}) << c.written;
    // The test pushes nothing in between, so the controller must have stored the limited value
    // itself.
    EXPECT_EQ(volume(), c.taken) << c.written;
  }
}

TEST_F(SmtcControllerTest, BadTextsAreCutOrMended) {
  // 1 << 20 is 1,048,576 characters, each one byte in UTF-8, far above the 4096 bytes allowed for
  // the title.
  std::u16string huge(1 << 20, u'x');
  std::u16string broken = u"a";
  broken += static_cast<char16_t>(0xD800);  // a lone surrogate
  broken += u'\0';
  controller_->SetDisplay(huge, broken, broken, {}, false);
  Metadata m = Meta();
  EXPECT_LE(m["xesam:title"].get<std::string>().size(), 4096u);
  // D-Bus strings must be valid UTF-8 without a zero byte. The lone surrogate turns into U+FFFD,
  // whose bytes are EF BF BD, and the text ends before the zero.
  EXPECT_EQ(m["xesam:album"].get<std::string>(), "a\xEF\xBF\xBD");
  // An answer here shows that the connection outlived the odd texts.
  EXPECT_EQ(Get(kRoot, "Identity").get<std::string>(), "Zelvo");
}

TEST_F(SmtcControllerTest, ThumbnailIsAPrivateFileReplacedWhole) {
  // The last argument says whether the picture changes. With true the bytes replace it, and an
  // empty list removes it; with false the present file stays whatever the list holds.
  controller_->SetDisplay(u"t", u"", u"", {1, 2, 3}, true);
  const std::string first = controller_->ThumbnailPath();
  ASSERT_FALSE(first.empty());
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The length is given so that exactly these three bytes are compared.
  EXPECT_EQ(ztest::ReadFile(first), std::string("\x01\x02\x03", 3));
  EXPECT_EQ(Meta()["mpris:artUrl"].get<std::string>(), "file://" + first);

  controller_->SetDisplay(u"t", u"", u"", {4}, true);
  // Each new picture gets a new path, so the address in the metadata changes along with it.
  EXPECT_NE(controller_->ThumbnailPath(), first);
  EXPECT_NE(::stat(first.c_str(), &st), 0);            // the old copy is gone
  controller_->SetDisplay(u"t", u"", u"", {}, false);  // kept
  EXPECT_EQ(ztest::ReadFile(controller_->ThumbnailPath()), "\x04");
  controller_->SetDisplay(u"t", u"", u"", {}, true);  // removed
  EXPECT_EQ(Meta().count("mpris:artUrl"), 0u);
}

// Stands outside the fixture because it needs a controller with default options, which picks its
// own thumbnail folder and bus name.
TEST(SmtcControllerFolder, DefaultThumbnailFolderIsPrivate) {
  // The player's own name is free on the test's bus whatever player the desktop runs.
  ztest::PrivateSessionBus bus;
  ASSERT_TRUE(bus.Started()) << bus.Why();
  ztest::TempDir runtime;
  // Set before the controller is made, so the default folder falls inside the test's own
  // directory.
  ztest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Str().c_str());
  auto target = std::make_shared<NullTarget>();
  SmtcController controller;
  ASSERT_TRUE(AttachNow(controller, MessageTargetRef(target)));
  controller.SetDisplay(u"t", u"", u"", {7}, true);
  const std::string path = controller.ThumbnailPath();
  ASSERT_FALSE(path.empty());
  struct stat st {};
  // Cuts the file name off to look at the folder itself, which only its owner may enter or list.
  ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SmtcControllerTest, PushesSignalPropertiesChangedAndSeeksSignalSeeked) {
  // The listener owns its connection, which sdbus-c++ serves on a thread of its own. The callbacks
  // therefore run beside the test thread, and both lists are touched only under this mutex.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> changed;
  std::vector<int64_t> seeked;
  auto listener = sdbus::createProxy(sdbus::createSessionBusConnection(), kBusName, kPath);
  listener->uponSignal("PropertiesChanged")
      .onInterface("org.freedesktop.DBus.Properties")
      .call([&](const std::string& interface, const std::map<std::string, sdbus::Variant>& values,
                const std::vector<std::string>&) {
        std::lock_guard<std::mutex> lock(mutex);
        // Stored together with the interface name, so a property is matched only on the interface
        // it belongs to.
        for (const auto& [name, value] : values) changed.push_back(interface + " " + name);
        cv.notify_all();
      });
  listener->uponSignal("Seeked").onInterface(kPlayer).call([&](int64_t us) {
    std::lock_guard<std::mutex> lock(mutex);
    seeked.push_back(us);
    cv.notify_all();
  });
  listener->finishRegistration();
  // The match rules are in place once a call through the listener's connection returned.
  Pumped([&] { return listener->getProperty("Identity").onInterface(kRoot).get<std::string>(); });

  controller_->SetDisplay(u"t", u"", u"", {}, false);
  controller_->SetPlaybackStatus(1);
  controller_->SetTimeline(0, 60);
  controller_->SetVolume(0.5);
  // 90 s forward from the start of a 60 s track is cut to the end, so clients are told 60'000'000
  // and not the offset they asked for.
  Pumped(
      [&] { proxy_->callMethod("Seek").onInterface(kPlayer).withArguments(int64_t{90'000'000}); });
  const std::string volume = kPlayer + std::string(" Volume");
  std::unique_lock<std::mutex> lock(mutex);
  // Volume is the last property pushed above, and one sender's messages arrive in order. Waiting
  // for it and the Seeked signal is therefore enough for the checks on Metadata and
  // PlaybackStatus, which do not wait themselves.
  ASSERT_TRUE(cv.wait_for(lock, 20s, [&] {
    return !seeked.empty() && std::find(changed.begin(), changed.end(), volume) != changed.end();
  }));
  EXPECT_EQ(seeked[0], 60'000'000);
  const std::string expected[] = {kPlayer + std::string(" Metadata"),
                                  kPlayer + std::string(" PlaybackStatus")};
  for (const std::string& e : expected) {
    EXPECT_NE(std::find(changed.begin(), changed.end(), e), changed.end()) << e;
  }
}

TEST_F(SmtcControllerTest, BoundHandlersPostToTheWindowWhileItExists) {
  // Keeps the message number and first parameter of each post, in order of arrival.
  struct Recorder : MessageTarget {
    void Post(uint32_t message, uint64_t wParam, int64_t) override {
      posted.emplace_back(message, wParam);
    }
    std::vector<std::pair<uint32_t, uint64_t>> posted;
  };
  auto recorder = std::make_shared<Recorder>();
  // Takes the place of the handlers set in SetUp, so calls now end as posts to the recorder and
  // not in the fixture's lists.
  BindSmtcHandlers(*controller_, recorder);
  controller_->SetDisplay(u"t", u"", u"", {}, false);
  controller_->SetTimeline(0, 100);
  const sdbus::ObjectPath current(controller_->CurrentTrackId());
  Pumped([&] {
    proxy_->callMethod("SetPosition")
        .onInterface(kPlayer)
        .withArguments(current, int64_t{83'200'000});
  });
  Call("Next");
  // The seek is posted in whole milliseconds: 83'200'000 microseconds reach the handler as 83.2
  // seconds and leave as 83'200. The button message carries the command number, 3 for Next.
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {{WM_APP_SMTC_SEEK, 83'200},
                                                               {WM_APP_SMTC_BUTTON, 3}};
  EXPECT_EQ(recorder->posted, expected);
  recorder.reset();  // the window is gone: nothing is posted, the bus still answers
  Call("Play");
  EXPECT_EQ(Get(kRoot, "Identity").get<std::string>(), "Zelvo");
}

// Runs a command line, returning its output (the command names only fixed words).
std::string RunCommand(const std::string& command) {
  // Neither the exit status nor the error text is returned, so a failed tool shows up as output
  // that differs from what the test expects.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST_F(SmtcControllerTest, DesktopToolsSeeThePlayer) {
  ASSERT_TRUE(ztest::HaveTool("playerctl"));
  ASSERT_TRUE(ztest::HaveTool("gdbus"));
  controller_->SetDisplay(u"Title", u"Artist", u"Album", {}, false);
  controller_->SetPlaybackStatus(1);
  controller_->SetTimeline(0, 200);
  // The tools inherit the private bus address from this process. They wait for the controller's
  // answer just as proxy_ does, so each one runs through Pumped. The 200 s length appears as
  // 200000000 microseconds.
  EXPECT_EQ(Pumped([] {
              return RunCommand(
                  "playerctl -p zelvo metadata --format "
                  "'{{title}}|{{artist}}|{{album}}|{{mpris:length}}'");
            }),
            "Title|Artist|Album|200000000\n");
  Pumped([] { return RunCommand("playerctl -p zelvo play-pause"); });
  Pumped([] {
    return RunCommand(
        "gdbus call --session --dest org.mpris.MediaPlayer2.zelvo --object-path "
        "/org/mpris/MediaPlayer2 --method org.mpris.MediaPlayer2.Player.Next");
  });
  // With the status at 1, play-pause arrives as command 1; the direct call to Next adds 3.
  EXPECT_EQ(commands_, (std::vector<int>{1, 3}));
  Pumped([] { return RunCommand("playerctl -p zelvo volume 0.3"); });
  EXPECT_EQ(volumes_, std::vector<double>{0.3});
  // The volume written by one playerctl run is read back by another, so the value has to be held
  // by the controller.
  EXPECT_EQ(Pumped([] { return RunCommand("playerctl -p zelvo volume"); }), "0.300000\n");
}

}  // namespace

}  // namespace smtc_controller_test
