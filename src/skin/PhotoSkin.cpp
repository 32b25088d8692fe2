/*
 * Loads a skin made of PNG pictures from a folder, in one of two layouts: a photo pack with its
 * backgrounds at the top, or a clean pack with backgrounds in "windows" and separate control
 * pictures. Both loads reset the object, read the backgrounds, then the layout file; a clean pack
 * goes on to the image folders. The main background is the one picture a load cannot do without.
 * Pictures pass through DecodePng, which charges them to one pixel budget per pack. The form and
 * folder are set last, so they describe a pack only once its load has succeeded.
 */
#include "skin/PhotoSkin.h"

#include <algorithm>
#include <span>
#include <vector>

#include "foundation/Failure.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "skin/JsonPositionScan.h"
#include "skin/SkinFolderFile.h"
#include "skin/SkinImages.h"

namespace {

constexpr char kImageTag[] = "PhotoSkin.Png";
constexpr std::u16string_view kLayoutFile = u"layout.json";
constexpr std::u16string_view kWindowsFolder = u"windows";
constexpr std::u16string_view kPngExtension = u".png";

// The order main, playlist, eq must match the targets in LoadBackgrounds, which pairs them by
// index; the same holds for the clean names.
constexpr std::u16string_view kPhotoBackgrounds[3] = {u"main_bg.png", u"playlist_bg.png",
                                                      u"eq_bg.png"};
constexpr std::u16string_view kCleanBackgrounds[3] = {u"main_clean.png", u"playlist_clean.png",
                                                      u"eq_clean.png"};
// In the order of the slots in LoadStateImages; the first one that decodes also sets the control's
// size.
constexpr std::u16string_view kStateFiles[3] = {u"normal.png", u"hover.png", u"pressed.png"};
// Prefixes a control folder in "buttons" sheds to give its role; the first that matches.
constexpr std::string_view kButtonPrefixes[] = {"transport_", "win_"};

constexpr std::string_view kMainSection = "main";
constexpr std::string_view kPlaylistSection = "playlist";
constexpr std::string_view kEqSection = "eq";
constexpr std::string_view kMainRectNames[] = {
    "lcd",  "title", "seek", "volume", "prev",   "play",   "pause",   "stop",
    "next", "close", "min",  "menu",   "chipEq", "chipPl", "shuffle", "repeat"};
constexpr std::string_view kPlaylistRectNames[] = {"list", "add", "rem", "sel", "misc", "opts"};
constexpr std::string_view kEqRectNames[] = {"body", "onHit"};

constexpr std::string_view kEqThumb = "eq_thumb";
constexpr std::string_view kEqSlot = "eq_slot";

// A folder's entries in name order, so that "the later entry wins" means the same everywhere.
std::vector<zfs::DirEntry> SortedEntries(std::u16string_view folder) {
  std::vector<zfs::DirEntry> entries;
  // A folder that cannot be listed counts as empty, so the optional picture folders may be absent.
  if (!zfs::ListDirectory(folder, &entries)) return {};
  std::sort(entries.begin(), entries.end(),
            [](const zfs::DirEntry& a, const zfs::DirEntry& b) { return a.name < b.name; });
  return entries;
}

// The stem of a regular file named exactly "*.png", or false.
bool PngStem(const zfs::DirEntry& entry, std::u16string* stem) {
  // The comparison is case-sensitive: "a.PNG" is passed over. The stem is left untouched on false.
  if (!entry.isRegular || !entry.name.ends_with(kPngExtension)) return false;
  *stem = entry.name.substr(0, entry.name.size() - kPngExtension.size());
  return true;
}

// A rectangle read from the first quoted name at or after the section start, kept only when that
// name lies inside the section and all four numbers were read.
void ReadLayoutSection(std::string_view text, size_t start, size_t end,
                       std::span<const std::string_view> names, PhotoNameMap<PhotoRect>& out) {
  for (const std::string_view name : names) {
    const size_t at = FindQuotedName(text, start, name);
    if (at == std::string_view::npos || at >= end) continue;
    PhotoRect r;
    // The rectangle is stored only after all four reads succeed, so a name with a missing number
    // adds no partial entry.
    if (FindJsonIntAfter(text, at, "x", r.x) && FindJsonIntAfter(text, at, "y", r.y) &&
        FindJsonIntAfter(text, at, "w", r.w) && FindJsonIntAfter(text, at, "h", r.h)) {
      out.insert_or_assign(std::string(name), r);
    }
  }
}

// The reasons of a refusal, as failures in the wide error channel (foundation/Failure.h).
std::u16string PackFailure(std::string_view key, std::initializer_list<FailureArg> args = {}) {
  return Utf8ToWide(MakeFailure(key, args));
}
std::u16string Undecodable(std::u16string_view path) {
  return PackFailure("error.skin.photo.undecodable", {WideToUtf8(path)});
}
// The reason is itself a failure nested as an argument, so the message holds both the path and why
// the read was refused.
std::u16string Refused(SkinFileRead read, std::u16string_view path) {
  return PackFailure("error.skin.photo.refused",
                     {WideToUtf8(path), FailureReason(MakeFailure(SkinFileReadKey(read)))});
}

// A file of the pack refused for what it is or what it costs; the message holds its full path.
void LogRefusal(const std::u16string& message) {
  RuntimeLog::Instance().Printf("[skin] image pack: %s", FailureText(WideToUtf8(message)).c_str());
}

}  // namespace

// Both pack loads start here, and again on failure, so nothing of an earlier or half-read pack
// remains. The layout numbers return to defaults because a layout file may leave them out.
void PhotoSkin::Reset() {
  mainBackground = {};
  playlistBackground = {};
  eqBackground = {};
  rowH = kDefaultRowH;
  bandCount = kDefaultBandCount;
  slotW = kDefaultSlotW;
  thumbW = kDefaultThumbW;
  thumbH = kDefaultThumbH;
  hasButtonImages = hasAnyImages = false;
  mainRects.clear();
  playlistRects.clear();
  eqRects.clear();
  buttonImages.clear();
  images.clear();
  lastError.clear();
  form = PhotoPackForm::None;
  folder.clear();
  readRoot_.clear();
  decodedPixelBytes_ = 0;
}

bool PhotoSkin::HasRole(std::string_view role) const { return buttonImages.contains(role); }

bool PhotoSkin::HasMainBackground() const {
  const PixelImage* image = mainBackground.image.get();
  return image && image->pixels && mainBackground.width >= 1 && mainBackground.height >= 1;
}

// On a failed read or an exceeded budget the image is emptied and its size zeroed, so the caller's
// old picture does not survive. A null budgetUsed turns off both the check and the charge.
bool PhotoSkin::DecodePng(std::u16string_view root, std::u16string_view path,
                          std::shared_ptr<PixelImage>& image, int32_t& width, int32_t& height,
                          std::u16string& error, uint64_t* budgetUsed) {
  const std::u16string undecodable = Undecodable(path);
  std::string bytes;
  const SkinFileRead read = ReadSkinFolderFile(root, path, &bytes);
  if (read != SkinFileRead::Ok) {
    image.reset();
    width = height = 0;
    // A missing file and a failed read get the same "undecodable" message; other outcomes carry
    // their own reason. Only a missing file goes unlogged, as most pictures of a pack are
    // optional.
    error = read == SkinFileRead::Missing || read == SkinFileRead::Failed ? undecodable
                                                                          : Refused(read, path);
    if (read != SkinFileRead::Missing) LogRefusal(error);
    return false;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (budgetUsed) {
    const uint64_t need = PictureDecodedBytes(data, bytes.size());
    // Checked before decoding, so an oversized picture never gets its pixels allocated. The min
    // keeps the unsigned subtraction from wrapping once the budget is used up. With a cap of 100
    // and 70 used, a picture needing 40 is refused and one needing 30 passes.
    if (need > kMaxSkinPixelBytes - std::min(*budgetUsed, kMaxSkinPixelBytes)) {
      image.reset();
      width = height = 0;
      error = PixelBudgetRefusal(path, need);
      LogRefusal(error);
      return false;
    }
  }
  if (!DecodeSkinPicture(data, bytes.size(), kImageTag, undecodable, image, width, height, error))
    return false;
  // The charge is the real size of the decoded picture, stride times height, and is made only on
  // success; the widening cast comes before the multiplication so that it cannot overflow 32 bits.
  if (budgetUsed) *budgetUsed += static_cast<uint64_t>(image->stride) * image->height;
  return true;
}

bool PhotoSkin::LoadBackgrounds(std::u16string_view dir, const std::u16string_view (&names)[3]) {
  PhotoImage* targets[3] = {&mainBackground, &playlistBackground, &eqBackground};
  for (int i = 0; i < 3; ++i) {
    PhotoImage& t = *targets[i];
    // The decode runs for all three names, and only the first, the main background, can fail the
    // load. A failed playlist or eq picture still leaves its message in lastError, so that text
    // alone does not mean the pack was refused.
    if (!DecodePng(readRoot_, zfs::JoinPath(dir, names[i]), t.image, t.width, t.height, lastError,
                   &decodedPixelBytes_) &&
        i == 0) {
      return false;
    }
  }
  return true;
}

bool PhotoSkin::LoadPhotoPack(std::u16string_view packFolder) {
  Reset();
  readRoot_ = packFolder;
  if (!LoadBackgrounds(packFolder, kPhotoBackgrounds)) {
    // Reset clears lastError, so the reason is taken out first and put back afterwards.
    const std::u16string reason = std::move(lastError);
    Reset();
    lastError = reason;
    return false;
  }
  // The result is ignored: a pack with its main background loads even when the layout file is
  // missing or incomplete.
  LoadLayoutJson(zfs::JoinPath(packFolder, kLayoutFile));
  form = PhotoPackForm::Photo;
  folder = packFolder;
  return true;
}

bool PhotoSkin::LoadCleanPack(std::u16string_view packFolder) {
  Reset();
  readRoot_ = packFolder;
  // The pictures come from the subfolder, but the read root stays the pack folder itself, as the
  // layout and the control folders lie outside "windows".
  if (!LoadBackgrounds(zfs::JoinPath(packFolder, kWindowsFolder), kCleanBackgrounds)) {
    const std::u16string reason = std::move(lastError);
    Reset();
    lastError = reason;
    return false;
  }
  // The layout must be read before the image folders, because the sizes of the eq thumb and slot
  // pictures replace the numbers it gives.
  LoadLayoutJson(zfs::JoinPath(packFolder, kLayoutFile));
  LoadImageFolders(packFolder);
  form = PhotoPackForm::Clean;
  folder = packFolder;
  return true;
}

bool PhotoSkin::LoadLayoutJson(std::u16string_view path) {
  std::string text;
  // The file's own folder serves as the read root, so this call does not depend on readRoot_.
  const SkinFileRead read = ReadSkinFolderFile(zfs::ParentPath(path), path, &text);
  if (read != SkinFileRead::Ok) {
    lastError = read == SkinFileRead::Missing ? PackFailure("error.skin.photo.no_layout")
                                              : Refused(read, path);
    if (read != SkinFileRead::Missing) LogRefusal(lastError);
    return false;
  }
  return ParseLayoutText(text);
}

bool PhotoSkin::ParseLayoutText(std::string_view text) {
  // Each section runs from its quoted name to the start of the next, so the file must hold main,
  // playlist and eq in that order. With main at 10 and playlist at 200, a main name first found at
  // 250 is dropped. If playlist came first, no main rectangle would be kept.
  const size_t m = FindQuotedName(text, 0, kMainSection);
  const size_t p = FindQuotedName(text, 0, kPlaylistSection);
  const size_t e = FindQuotedName(text, 0, kEqSection);
  if (m == std::string_view::npos || p == std::string_view::npos || e == std::string_view::npos) {
    lastError = PackFailure("error.skin.photo.layout_incomplete");
    return false;
  }
  ReadLayoutSection(text, m, p, kMainRectNames, mainRects);
  ReadLayoutSection(text, p, e, kPlaylistRectNames, playlistRects);
  ReadLayoutSection(text, e, text.size(), kEqRectNames, eqRects);
  // These numbers are optional and their results are not checked; each search starts at its own
  // section, so an equal name further up is not picked up.
  FindJsonIntAfter(text, p, "rowH", rowH);
  FindJsonIntAfter(text, e, "bandCount", bandCount);
  FindJsonIntAfter(text, e, "slotW", slotW);
  FindJsonIntAfter(text, e, "thumbW", thumbW);
  FindJsonIntAfter(text, e, "thumbH", thumbH);
  // At least one main rectangle is needed for success; empty playlist or eq sections do not
  // matter.
  return !mainRects.empty();
}

// One decoded state is enough. The states that fail stay empty, and the size is that of the first
// that loads: without normal.png, a hover picture of 24 by 24 sets 24 by 24 even if pressed is
// larger.
bool PhotoSkin::LoadStateImages(std::u16string_view dir, const std::string& role) {
  PhotoStateImages state;
  std::shared_ptr<PixelImage>* slots[3] = {&state.normal, &state.hover, &state.pressed};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    int32_t w = 0, h = 0;
    if (!DecodePng(readRoot_, zfs::JoinPath(dir, kStateFiles[i]), *slots[i], w, h, lastError,
                   &decodedPixelBytes_))
      continue;
    if (!any) {
      state.width = w;
      state.height = h;
    }
    any = true;
  }
  if (!any) return false;
  // A later folder with the same role replaces the whole set, not single states; the bytes charged
  // for the replaced pictures are not given back.
  buttonImages.insert_or_assign(role, std::move(state));
  return true;
}

bool PhotoSkin::LoadImage(std::u16string_view path, const std::string& name) {
  // Decoding into a local keeps an image already stored under this name when the new one fails.
  PhotoImage image;
  if (!DecodePng(readRoot_, path, image.image, image.width, image.height, lastError,
                 &decodedPixelBytes_))
    return false;
  images.insert_or_assign(name, std::move(image));
  return true;
}

void PhotoSkin::LoadFolderImages(std::u16string_view dir, std::string_view prefix) {
  std::u16string stem;
  for (const zfs::DirEntry& e : SortedEntries(dir)) {
    if (PngStem(e, &stem)) {
      // A picture that fails is skipped and the rest of the folder still loads. With the prefix
      // "led_", "red.png" is stored as "led_red".
      LoadImage(zfs::JoinPath(dir, e.name), std::string(prefix) + WideToUtf8(stem));
    }
  }
}

void PhotoSkin::LoadImageFolders(std::u16string_view root) {
  // Set here as well, so that the reads below use this root whatever was loaded before.
  readRoot_ = root;
  const std::u16string buttons = zfs::JoinPath(root, u"buttons");
  for (const zfs::DirEntry& e : SortedEntries(buttons)) {
    if (!e.isDirectory) continue;
    std::string role = WideToUtf8(e.name);
    for (const std::string_view prefix : kButtonPrefixes) {
      // At most one prefix is removed. "play" and "transport_play" both give the role "play", and
      // the second wins because it sorts later.
      if (role.starts_with(prefix)) {
        role.erase(0, prefix.size());
        break;
      }
    }
    LoadStateImages(zfs::JoinPath(buttons, e.name), role);
  }
  const std::u16string sliders = zfs::JoinPath(root, u"sliders");
  std::u16string stem;
  for (const zfs::DirEntry& e : SortedEntries(sliders)) {
    if (e.isDirectory) {
      // Slider folders share the map of the buttons and come after them, so an equal name replaces
      // a button's set. Single slider files go to the named images instead.
      LoadStateImages(zfs::JoinPath(sliders, e.name), WideToUtf8(e.name));
    } else if (PngStem(e, &stem)) {
      LoadImage(zfs::JoinPath(sliders, e.name), WideToUtf8(stem));
    }
  }
  LoadFolderImages(zfs::JoinPath(root, u"leds"), "led_");
  // The lcd and playlist pictures get no prefix and share their names with the slider files, so
  // for equal stems the folder loaded last wins.
  LoadFolderImages(zfs::JoinPath(root, u"lcd"), "");
  LoadFolderImages(zfs::JoinPath(root, u"playlist"), "");

  hasButtonImages = !buttonImages.empty();
  hasAnyImages = hasButtonImages || !images.empty();
  // Taken after all folders are read, so the thumb size is that of the final picture set. Without
  // an "eq_thumb" set the numbers from the layout, or the defaults, remain.
  if (const auto it = buttonImages.find(kEqThumb); it != buttonImages.end()) {
    thumbW = it->second.width;
    thumbH = it->second.height;
  }
  // Only the width follows the slot picture; without one slotW keeps its earlier value.
  if (const auto it = images.find(kEqSlot); it != images.end()) slotW = it->second.width;
}
