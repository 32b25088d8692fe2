/*
 * Keeps a snapshot of what is playing and answers MPRIS property reads from it, while client calls
 * travel the other way into stored callbacks. The setters change the fields in Impl and then
 * announce them; the getters added by Register read the same fields without a lock, so both belong
 * on the thread that runs ProcessPending. Attach starts a background connection, FinishAttach
 * turns it into the bus object, and Detach takes both down and may be followed by a new Attach.
 * The display setters do nothing until the object exists, but SetVolume remembers its value even
 * while detached.
 */
#include "app/shell/SmtcController.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>

#include <sdbus-c++/sdbus-c++.h>

#include "lib/dbus/BackgroundConnection.h"
#include "platform/sys/Clock.h"
#include "platform/sys/RuntimeFolder.h"
#include "platform/sys/WakeEvent.h"

namespace {

constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kIdentity[] = "Zelvo";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr char kTrackIdPrefix[] = "/org/mpris/MediaPlayer2/zelvo/track/";
constexpr char kNotSupported[] = "org.freedesktop.DBus.Error.NotSupported";
constexpr char kThumbnailFolderPrefix[] = "zelvo-overlay-";
constexpr char kThumbnailName[] = "thumbnail-";
constexpr char kThumbnailTemp[] = "thumbnail.tmp";
constexpr mode_t kPrivateFileMode = 0600;
// Longest text handed to the bus, in UTF-16 units; longer tags are cut.
constexpr size_t kMaxTextUnits = 4096;
constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kNanosPerMicro = 1'000;

enum class Status { Stopped, Playing, Paused };

// UTF-16 to UTF-8 for the bus, which rejects invalid UTF-8: a lone surrogate becomes U+FFFD, a
// text is cut at kMaxTextUnits (never inside a pair).
std::string BusText(const std::u16string& text) {
  std::string out;
  const size_t n = std::min(text.size(), kMaxTextUnits);
  // One byte per unit is exact only for ASCII; other text grows past the reservation.
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = text[i];
    // The look-ahead stops at the cut length n, not at the end of the text, so a pair that
    // straddles the cut becomes U+FFFD through the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Example: D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5; the extra ++i then
      // skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    } else if (c == 0) {
      continue;  // the bus's strings end at NUL
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Example: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9. The longer forms split off six
      // bits at a time in the same way.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int64_t SecondsToMicros(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  // Adding a half makes the cast round to the nearest microsecond instead of down.
  const double us = seconds * kMicrosPerSecond + 0.5;
  // The int64_t maximum becomes 2^63 as a double, so >= catches each value, infinity included,
  // whose cast would be undefined.
  if (us >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(us);
}

// a + b without overflow.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop moves on by what was accepted. A result
    // of 0 counts as failure, which keeps the loop from spinning without progress.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A folder of this process only (0700): under $XDG_RUNTIME_DIR, else the temporary folder.
std::string PrivateRuntimeFolder() {
  std::string folder;
  // The process id in the name keeps two running instances out of each other's folder.
  const std::string name = kThumbnailFolderPrefix + std::to_string(static_cast<long>(::getpid()));
  return zsys::PrivateRuntimeFolder(name, &folder) ? folder : std::string();
}
}  // namespace

struct SmtcController::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  Options options;
  // Guards the callbacks only.
  std::mutex mutex;
  // Kept only to recognise a repeated Attach for the same window.
  MessageTargetRef window;
  bool hasWindow = false;
  std::function<void(Command)> commandCallback;
  std::function<void(double)> seekCallback;
  std::function<void()> raiseCallback;
  std::function<void(double)> volumeCallback;
  // Declared before the object, which refers to it: members are destroyed in reverse order, so the
  // object goes first.
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
  // While attaching: the wake-up signalled when the connection is made, and the connection being
  // made (which goes first).
  std::unique_ptr<zsys::WakeEvent> made;
  zdbus::BackgroundConnection pending;
  bool hasDisplay = false;

  // What the bus shows.
  Status status = Status::Stopped;
  bool metadataShown = false;
  std::string title, artist, album;
  // Only ever counts up, also across a detach, so an id a client still holds from earlier does not
  // come to mean a later track.
  uint64_t trackNumber = 0;
  int64_t lengthUs = 0;
  // The position at the moment positionAtNs, not the current one; read it through
  // CurrentPositionUs.
  int64_t positionUs = 0;
  int64_t positionAtNs = 0;  // clock time of positionUs, for the running position
  double volume = 1.0;
  std::string thumbnailFolder;
  std::string thumbnailPath;
  uint64_t thumbnailNumber = 0;

  bool Attached() const { return object != nullptr; }

  std::string TrackId() const {
    return metadataShown ? kTrackIdPrefix + std::to_string(trackNumber) : kNoTrack;
  }

  // Works out the position from the last anchor instead of being told of each tick: anchored at 10
  // s and playing for 2.5 s since, it gives 12.5 s. When stopped or paused the anchor itself is
  // the answer. A known length caps the result, so a late update cannot show a position beyond the
  // end.
  int64_t CurrentPositionUs() const {
    int64_t pos = positionUs;
    if (status == Status::Playing) {
      const int64_t elapsedUs = (zsys::Clock::Instance().NowNs() - positionAtNs) / kNanosPerMicro;
      if (elapsedUs > 0) pos = SaturatingAdd(pos, elapsedUs);
    }
    if (lengthUs > 0) pos = std::min(pos, lengthUs);
    return std::max<int64_t>(pos, 0);
  }

  // Both fields must change together: a new position with an old clock time would make a playing
  // track jump ahead by the time in between.
  void SetPosition(int64_t us) {
    positionUs = us;
    positionAtNs = zsys::Clock::Instance().NowNs();
  }

  std::string StatusText() const {
    switch (status) {
      case Status::Playing:
        return "Playing";
      case Status::Paused:
        return "Paused";
      default:
        return "Stopped";
    }
  }

  // Without a track the map is empty. The length and the art URL are left out when unknown, so
  // clients do not take a zero or an empty text for a value.
  std::map<std::string, sdbus::Variant> Metadata() const {
    std::map<std::string, sdbus::Variant> m;
    if (!metadataShown) return m;
    m["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(TrackId()));
    m["xesam:title"] = sdbus::Variant(title);
    // MPRIS defines the artist as a list of strings, so the single text is wrapped, and no artist
    // is an empty list.
    m["xesam:artist"] = sdbus::Variant(artist.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{artist});
    m["xesam:album"] = sdbus::Variant(album);
    if (lengthUs > 0) m["mpris:length"] = sdbus::Variant(lengthUs);
    if (!thumbnailPath.empty()) m["mpris:artUrl"] = sdbus::Variant("file://" + thumbnailPath);
    return m;
  }

  // Takes only names: the bus library fetches the values through the registered getters while it
  // builds the signal, so the fields must hold their new values before this is called. A signal
  // that fails is dropped, since clients can still read the properties.
  void Changed(const std::vector<std::string>& names) {
    if (!object) return;
    try {
      object->emitPropertiesChangedSignal(kPlayerInterface, names);
    } catch (const sdbus::Error&) {
    }
  }

  // The callback is copied under the lock and called outside it, so a handler may itself call
  // SetCommandHandler without deadlocking on the non-recursive mutex. SeekTo, VolumeFromBus and
  // Raise follow the same pattern.
  void Post(Command command) {
    std::function<void(Command)> copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      copy = commandCallback;
    }
    if (copy) copy(command);
  }

  // A seek to a position in µs, clamped to the track; then Seeked. Without a known length
  // (CanSeek false) there is nothing to clamp to, and the request is ignored.
  void SeekTo(int64_t us) {
    if (!metadataShown || lengthUs <= 0) return;
    us = std::clamp<int64_t>(us, 0, lengthUs);
    std::function<void(double)> copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      copy = seekCallback;
    }
    // Anchored before the callback and the signal, so a client that reads Position on receiving
    // Seeked already finds the target.
    SetPosition(us);
    if (copy) copy(static_cast<double>(us) / kMicrosPerSecond);
    if (object) {
      try {
        object->emitSignal("Seeked").onInterface(kPlayerInterface).withArguments(us);
      } catch (const sdbus::Error&) {
      }
    }
  }

  // A client set the volume: a value that is not a number is ignored, others are clamped to the
  // player's range (a negative one is silence, as the interface asks).
  void VolumeFromBus(double wanted) {
    // Clamping would let NaN through, so it has to be turned away first; infinities are ignored
    // here as well.
    if (!std::isfinite(wanted)) return;
    const double v = std::clamp(wanted, 0.0, 1.0);
    std::function<void(double)> copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      copy = volumeCallback;
    }
    if (copy) copy(v);
    // Compared after the callback on purpose: if the handler has already passed the value on to
    // SetVolume, the field matches by now and Volume is not announced twice. The callback runs
    // even when the value is unchanged.
    if (v != volume) {
      volume = v;
      Changed({"Volume"});
    }
  }

  // Replaces the thumbnail file: written 0600 under a temporary name in the private folder, then
  // renamed over, under a new name each time so that clients reload it; the old one is removed.
  void StoreThumbnail(const std::vector<uint8_t>& bytes) {
    // The old file goes first, whatever follows: empty bytes mean "no thumbnail", and a failure
    // further down leaves none rather than the previous track's picture.
    RemoveThumbnail();
    if (bytes.empty()) return;
    if (thumbnailFolder.empty()) {
      // Chosen once and then kept, so later thumbnails land in the same folder and the destructor
      // knows what to remove.
      thumbnailFolder =
          options.thumbnailFolder.empty() ? PrivateRuntimeFolder() : options.thumbnailFolder;
      if (thumbnailFolder.empty()) return;
    }
    const std::string temp = thumbnailFolder + "/" + kThumbnailTemp;
    ::unlink(temp.c_str());
    // With the leftover unlinked just before, O_EXCL makes the open fail if anything has taken the
    // name again, so an existing file or link is not written through.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          kPrivateFileMode);
    if (fd < 0) return;
    const bool written =
        WriteAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, kPrivateFileMode) == 0;
    // close comes first in the test so that the descriptor is released even after a failed write;
    // its own result counts too, because a file system may report a write error only there.
    if (::close(fd) != 0 || !written) {
      ::unlink(temp.c_str());
      return;
    }
    const std::string path =
        thumbnailFolder + "/" + kThumbnailName + std::to_string(++thumbnailNumber);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      ::unlink(temp.c_str());
      return;
    }
    // Set only after the rename, so the art URL names a complete file.
    thumbnailPath = path;
  }

  void RemoveThumbnail() {
    if (thumbnailPath.empty()) return;
    ::unlink(thumbnailPath.c_str());
    thumbnailPath.clear();
  }

  void Register();
};

// Describes the whole object to the bus library: methods forward to callbacks, properties read the
// Impl fields. The lambdas capture this, so the object must be gone before Impl is, which Detach
// sees to. Everything has to be added before finishRegistration, which publishes the interfaces.
void SmtcController::Impl::Register() {
  auto& o = *object;
  const std::string root = kRootInterface;
  const std::string player = kPlayerInterface;
  // Root.
  o.registerMethod("Raise").onInterface(root).implementedAs([this] {
    std::function<void()> copy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      copy = raiseCallback;
    }
    if (copy) copy();
  });
  // The thrown error travels back to the caller as a D-Bus error reply.
  o.registerMethod("Quit").onInterface(root).implementedAs(
      [] { throw sdbus::Error(kNotSupported, "Quit is not offered"); });
  o.registerProperty("Identity").onInterface(root).withGetter([] {
    return std::string(kIdentity);
  });
  o.registerProperty("DesktopEntry").onInterface(root).withGetter([this] {
    return options.desktopEntry;
  });
  o.registerProperty("CanRaise").onInterface(root).withGetter([] { return true; });
  o.registerProperty("CanQuit").onInterface(root).withGetter([] { return false; });
  o.registerProperty("HasTrackList").onInterface(root).withGetter([] { return false; });
  o.registerProperty("SupportedUriSchemes").onInterface(root).withGetter([] {
    return std::vector<std::string>{};
  });
  o.registerProperty("SupportedMimeTypes").onInterface(root).withGetter([] {
    return std::vector<std::string>{};
  });
  // Player: the five commands, the two seeks, no OpenUri.
  o.registerMethod("Play").onInterface(player).implementedAs([this] { Post(Command::Play); });
  o.registerMethod("Pause").onInterface(player).implementedAs([this] { Post(Command::Pause); });
  // Resolved here from the status last shown, since Command has no toggle: Playing posts Pause,
  // while Paused and Stopped both post Play.
  o.registerMethod("PlayPause").onInterface(player).implementedAs([this] {
    Post(status == Status::Playing ? Command::Pause : Command::Play);
  });
  o.registerMethod("Stop").onInterface(player).implementedAs([this] { Post(Command::Stop); });
  o.registerMethod("Next").onInterface(player).implementedAs([this] { Post(Command::Next); });
  o.registerMethod("Previous").onInterface(player).implementedAs([this] {
    Post(Command::Previous);
  });
  // The offset is relative to the position at this moment, so it starts from the extrapolated
  // value. The saturating sum keeps an extreme offset from wrapping round to the other end before
  // SeekTo clamps it.
  o.registerMethod("Seek").onInterface(player).withInputParamNames("Offset").implementedAs(
      [this](int64_t offset) { SeekTo(SaturatingAdd(CurrentPositionUs(), offset)); });
  o.registerMethod("SetPosition")
      .onInterface(player)
      .withInputParamNames("TrackId", "Position")
      .implementedAs([this](sdbus::ObjectPath trackId, int64_t position) {
        // A request for another track than the one shown is stale: ignored.
        if (!metadataShown || trackId != TrackId()) return;
        SeekTo(position);
      });
  o.registerSignal("Seeked").onInterface(player).withParameters<int64_t>("Position");
  o.registerProperty("PlaybackStatus").onInterface(player).withGetter([this] {
    return StatusText();
  });
  // Rate, minimum and maximum are all 1, which tells clients that the speed cannot be changed and
  // that they may advance their own display at normal speed.
  o.registerProperty("Rate").onInterface(player).withGetter([] { return 1.0; });
  o.registerProperty("MinimumRate").onInterface(player).withGetter([] { return 1.0; });
  o.registerProperty("MaximumRate").onInterface(player).withGetter([] { return 1.0; });
  o.registerProperty("Volume")
      .onInterface(player)
      .withGetter([this] { return volume; })
      .withSetter([this](const double& wanted) { VolumeFromBus(wanted); });
  o.registerProperty("Metadata").onInterface(player).withGetter([this] { return Metadata(); });
  // Computed at each read and not named in any Changed call: between reads clients count on by
  // themselves.
  o.registerProperty("Position").onInterface(player).withGetter([this] {
    return CurrentPositionUs();
  });
  o.registerProperty("CanGoNext").onInterface(player).withGetter([] { return true; });
  o.registerProperty("CanGoPrevious").onInterface(player).withGetter([] { return true; });
  o.registerProperty("CanPlay").onInterface(player).withGetter([] { return true; });
  o.registerProperty("CanPause").onInterface(player).withGetter([] { return true; });
  // Derived from the length, so code that changes lengthUs must announce CanSeek along with
  // Metadata.
  o.registerProperty("CanSeek").onInterface(player).withGetter([this] { return lengthUs > 0; });
  o.registerProperty("CanControl").onInterface(player).withGetter([] { return true; });
  o.finishRegistration();
}

SmtcController::SmtcController() : SmtcController(Options{}) {}

SmtcController::SmtcController(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// Detaching first ends the bus object before its art file disappears. The folder is removed only
// when it was made here, not when the options named it, and rmdir leaves a folder that is not
// empty.
SmtcController::~SmtcController() {
  Detach();
  impl_->RemoveThumbnail();
  if (!impl_->thumbnailFolder.empty() && impl_->options.thumbnailFolder.empty()) {
    ::rmdir(impl_->thumbnailFolder.c_str());
  }
}

bool SmtcController::Attach(const MessageTargetRef& window) {
  Impl& d = *impl_;
  if (window.expired()) {
    Detach();
    return false;
  }
  // Two references share an owner when neither orders before the other; this needs no lock on the
  // window.
  const bool same = d.hasWindow && !d.window.owner_before(window) && !window.owner_before(d.window);
  // While attaching, made is still set, so a repeated call does not restart the connection. After
  // a failed attempt neither holds and the same window may try again.
  if (same && (d.Attached() || d.made)) return true;
  Detach();
  d.made = std::make_unique<zsys::WakeEvent>();
  if (d.made->Fd() < 0) {
    d.made.reset();
    return false;
  }
  d.window = window;
  d.hasWindow = true;
  d.status = Status::Stopped;
  d.metadataShown = false;
  zsys::WakeEvent* made = d.made.get();
  // The callback holds a bare pointer to the wake-up and runs on the connection's thread, so made
  // may be released only once pending has finished or been abandoned.
  d.pending.Start(d.options.busName, nullptr, [made] { made->Signal(); });
  return true;
}

int SmtcController::AttachFd() const { return impl_->made ? impl_->made->Fd() : -1; }

// Turns false as soon as the attempt ends, even before FinishAttach has collected the result.
bool SmtcController::Attaching() const { return impl_->made && !impl_->pending.Done(); }

bool SmtcController::FinishAttach() {
  Impl& d = *impl_;
  if (d.Attached()) return true;
  if (!d.made) return false;
  // The wake-up is consumed before the connection is asked for, so one signalled in between still
  // brings the loop back.
  d.made->Take();
  std::unique_ptr<sdbus::IConnection> connection = d.pending.Take();
  if (!connection) {
    // No connection has two meanings. If the attempt is over, dropping the wake-up makes AttachFd
    // return -1 and allows a new Attach; otherwise it is kept for the next call.
    if (d.pending.Done()) d.made.reset();  // no bus, or the name is another's
    return false;
  }
  d.made.reset();
  try {
    // The object's registration asks the bus nothing.
    d.connection = std::move(connection);
    d.object = sdbus::createObject(*d.connection, kObjectPath);
    d.Register();
  } catch (const sdbus::Error&) {
    // The object refers to the connection and must be released before it.
    d.object.reset();
    d.connection.reset();
    return false;
  }
  return true;
}

void SmtcController::Detach() {
  Impl& d = *impl_;
  if (d.object) {
    try {
      d.object->unregister();
    } catch (const sdbus::Error&) {
    }
    d.object.reset();
  }
  d.pending.Abandon();  // before the wake-up it signals
  d.made.reset();
  // Closing the connection gives the name back: no call waits for the daemon's answer.
  d.connection.reset();
  d.window.reset();
  d.hasWindow = false;
  d.hasDisplay = false;
  // The texts and the thumbnail stay in Impl, but with this flag off clients get no metadata until
  // the next SetDisplay.
  d.metadataShown = false;
  d.status = Status::Stopped;
}

bool SmtcController::IsAttached() const { return impl_->Attached(); }

// Passing an empty function removes the handler, as the callers test for one before calling; the
// other three setters work the same way.
void SmtcController::SetCommandHandler(std::function<void(Command)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->commandCallback = std::move(handler);
}

void SmtcController::SetSeekHandler(std::function<void(double)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->seekCallback = std::move(handler);
}

void SmtcController::SetRaiseHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->raiseCallback = std::move(handler);
}

void SmtcController::SetVolumeHandler(std::function<void(double)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->volumeCallback = std::move(handler);
}

void SmtcController::SetDisplay(const std::u16string& title, const std::u16string& artist,
                                const std::u16string& album, const std::vector<uint8_t>& thumbnail,
                                bool updateThumbnail) {
  Impl& d = *impl_;
  if (!d.Attached()) return;
  // A track without a title shows under the program's name rather than as a blank line.
  std::string t = title.empty() ? std::string(kIdentity) : BusText(title);
  std::string a = BusText(artist);
  std::string b = BusText(album);
  // New texts are a new track: a new track id, so stale SetPosition calls are told apart.
  if (!d.metadataShown || t != d.title || a != d.artist || b != d.album) ++d.trackNumber;
  d.title = std::move(t);
  d.artist = std::move(a);
  d.album = std::move(b);
  // Comes before the signal because Metadata reads the thumbnail path. An update with empty bytes
  // removes the current picture.
  if (updateThumbnail) d.StoreThumbnail(thumbnail);
  d.metadataShown = true;
  d.hasDisplay = true;
  d.Changed({"Metadata"});
}

void SmtcController::ClearDisplay() {
  Impl& d = *impl_;
  if (!d.Attached()) return;
  d.metadataShown = false;
  d.status = Status::Stopped;
  // A zero length also turns CanSeek false, which is why that property is announced below.
  d.lengthUs = 0;
  d.SetPosition(0);
  d.RemoveThumbnail();
  d.hasDisplay = false;
  d.Changed({"Metadata", "PlaybackStatus", "CanSeek"});
}

void SmtcController::SetPlaybackStatus(int playerState) {
  Impl& d = *impl_;
  if (!d.Attached()) return;
  // Keep the running position where it is before the clock stops or starts counting.
  d.SetPosition(d.CurrentPositionUs());
  const Status before = d.status;
  // Values other than 1 and 2 count as stopped.
  d.status = playerState == 1   ? Status::Playing
             : playerState == 2 ? Status::Paused
                                : Status::Stopped;
  // Stopped with nothing displayed is the closed overlay: no metadata.
  if (d.status == Status::Stopped && !d.hasDisplay) d.metadataShown = false;
  if (d.status != before) d.Changed({"PlaybackStatus"});
}

void SmtcController::SetTimeline(double positionSeconds, double durationSeconds) {
  Impl& d = *impl_;
  const int64_t length = SecondsToMicros(durationSeconds);
  int64_t position = SecondsToMicros(positionSeconds);
  // A length of 0 means unknown, and then the position is not capped.
  if (length > 0) position = std::min(position, length);
  if (!d.Attached()) return;
  d.SetPosition(position);
  // The position is only anchored again, without a signal; a changed length is announced because
  // it appears in Metadata and decides CanSeek.
  if (length != d.lengthUs) {
    d.lengthUs = length;
    d.Changed({"Metadata", "CanSeek"});
  }
}

void SmtcController::SetVolume(double volume) {
  Impl& d = *impl_;
  if (!std::isfinite(volume)) return;
  const double v = std::clamp(volume, 0.0, 1.0);
  // An unchanged value sends nothing, so the regular volume updates stay quiet on the bus.
  if (v == d.volume) return;
  d.volume = v;
  d.Changed({"Volume"});
}

int SmtcController::PollFd() const {
  if (!impl_->connection) return -1;
  try {
    return impl_->connection->getEventLoopPollData().fd;
  } catch (const sdbus::Error&) {
    return -1;
  }
}

short SmtcController::PollEvents() const {
  if (!impl_->connection) return 0;
  try {
    return impl_->connection->getEventLoopPollData().events;
  } catch (const sdbus::Error&) {
    return 0;
  }
}

int SmtcController::PollTimeoutMs() const {
  if (!impl_->connection) return -1;
  try {
    // An absolute time on the monotonic clock, with the largest value meaning no deadline, whereas
    // poll wants a relative time in milliseconds.
    const uint64_t deadline = impl_->connection->getEventLoopPollData().timeout_usec;
    if (deadline == std::numeric_limits<uint64_t>::max()) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * kMicrosPerSecond +
                           static_cast<uint64_t>(now.tv_nsec) / kNanosPerMicro;
    // Also keeps the unsigned subtraction below from wrapping when the deadline has passed.
    if (deadline <= nowUs) return 0;
    // Rounded up, so poll does not wake just short of the deadline and spin: 1500 µs left becomes
    // 2 ms.
    const uint64_t ms = (deadline - nowUs + 999) / 1000;
    return static_cast<int>(std::min<uint64_t>(ms, std::numeric_limits<int>::max()));
  } catch (const sdbus::Error&) {
    return -1;
  }
}

void SmtcController::ProcessPending() {
  if (!impl_->connection) return;
  try {
    // Each call handles one request, so the loop runs until nothing is waiting. The registered
    // methods and getters run inside it; an error ends this round.
    while (impl_->connection && impl_->connection->processPendingRequest()) {
    }
  } catch (const sdbus::Error&) {
  }
}

std::string SmtcController::CurrentTrackId() const { return impl_->TrackId(); }

std::string SmtcController::ThumbnailPath() const { return impl_->thumbnailPath; }
