/*
 * Loads a folder's sprite picture and the table of named rectangles inside it, then answers
 * lookups of those rectangles by name. Load clears the old state, decodes the picture into image
 * and only then parses the JSON text into scale and frames; either half can also be run alone, on
 * a path or on data already read. A failed step returns false and leaves a localised reason in
 * lastError. Lookups read nothing but frames, so they find no rectangle until a parse has filled
 * it.
 */
#include "skin/SkinAtlas.h"

#include "foundation/Localization.h"
#include "platform/fs/FileSystem.h"
#include "image/PixelImageDecode.h"
#include "skin/JsonPositionScan.h"
#include "skin/SkinFolderFile.h"
#include "skin/SkinImages.h"

namespace {

constexpr std::u16string_view kPictureFile = u"atlas.png";
constexpr std::u16string_view kDescriptionFile = u"atlas.json";
// The quoted key "frames" is itself 8 bytes long, so a shorter text cannot hold it.
constexpr size_t kMinJsonBytes = 8;
constexpr std::string_view kQuotedFrames = "\"frames\"";
// The closing quote is part of the pattern, so a search for it does not stop at "frames".
constexpr std::string_view kQuotedFrame = "\"frame\"";
constexpr std::string_view kQuotedTrimmed = "\"trimmed\"";
constexpr std::string_view kStateSuffixes[] = {"_normal", "_hover", "_pressed"};

// The name's bytes each made one UTF-16 unit, as the message shows them.
std::u16string WidenBytes(std::string_view name) {
  std::u16string out;
  out.reserve(name.size());
  // Without the cast, a signed char of 0xE9 would be sign-extended to 0xFFE9 instead of giving
  // 0x00E9.
  for (const char c : name) out.push_back(static_cast<unsigned char>(c));
  return out;
}

}  // namespace

void SkinAtlas::Reset() {
  image.Reset();
  scale = 1;
  frames.clear();
  lastError.clear();
}

bool SkinAtlas::Load(std::u16string_view folder) {
  Reset();
  const std::u16string picture = zfs::JoinPath(folder, kPictureFile);
  const std::u16string description = zfs::JoinPath(folder, kDescriptionFile);
  if (!zfs::Exists(picture) || !zfs::Exists(description)) {
    lastError = LocalizeFormat1("msg.atlas_missing", std::u16string(folder));
    return false;
  }
  std::string bytes;
  if (ReadSkinFolderFile(folder, picture, &bytes) != SkinFileRead::Ok) {
    lastError = Localize("msg.atlas_decode");
    return false;
  }
  if (!DecodeBytes(bytes)) return false;
  std::string text;
  if (ReadSkinFolderFile(folder, description, &text) != SkinFileRead::Ok) {
    std::u16string reason = Localize("msg.atlas_json_open");
    // The picture is already decoded by now; without this reset a failed load would keep it with
    // no frames.
    Reset();
    lastError = std::move(reason);
    return false;
  }
  if (!ParseJsonText(text)) {
    // Reset clears lastError as well, so the reason is moved out first and put back afterwards.
    std::u16string reason = std::move(lastError);
    Reset();
    lastError = std::move(reason);
    return false;
  }
  return true;
}

bool SkinAtlas::DecodePng(std::u16string_view path) {
  std::string bytes;
  if (ReadSkinFolderFile(zfs::ParentPath(path), path, &bytes) != SkinFileRead::Ok) {
    lastError = Localize("msg.atlas_decode");
    return false;
  }
  return DecodeBytes(bytes);
}

bool SkinAtlas::DecodeBytes(std::string_view bytes) {
  // The atlas is a skin of its own: its one picture has the whole pixel budget of a skin.
  if (PictureDecodedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) >
      kMaxSkinPixelBytes) {
    lastError = Localize("msg.atlas_dib");
    return false;
  }
  switch (
      DecodeIntoPixelImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image)) {
    case zimage::ImageStatus::Ok:
      return true;
    case zimage::ImageStatus::Empty:
    case zimage::ImageStatus::TooLarge:
    case zimage::ImageStatus::NoMemory:
      lastError = Localize("msg.atlas_dib");
      return false;
    case zimage::ImageStatus::BadPixels:
      // This drops frames and scale along with the picture and clears lastError, so the message
      // has to be set after it.
      Reset();
      lastError = Localize("msg.atlas_copy");
      return false;
    default:
      lastError = Localize("msg.atlas_decode");
      return false;
  }
}

bool SkinAtlas::ParseJson(std::u16string_view path) {
  std::string text;
  if (ReadSkinFolderFile(zfs::ParentPath(path), path, &text) != SkinFileRead::Ok) {
    lastError = Localize("msg.atlas_json_open");
    return false;
  }
  return ParseJsonText(text);
}

// Adds to frames without clearing it, and a failure partway keeps the entries stored so far; Load
// covers both by resetting before the parse and after a failed one.
bool SkinAtlas::ParseJsonText(std::string_view text) {
  const size_t framesAt =
      text.size() < kMinJsonBytes ? std::string_view::npos : text.find(kQuotedFrames);
  if (framesAt == std::string_view::npos) {
    lastError = Localize("msg.atlas_no_frames");
    return false;
  }
  scale = 1;
  const size_t scaleAt = FindQuotedName(text, 0, "scale");
  int32_t value = 0;
  if (scaleAt < framesAt && FindJsonIntAfter(text, scaleAt, "scale", value) && value > 0) {
    scale = value;
  }
  const size_t open = text.find('{', framesAt);
  if (open == std::string_view::npos) {
    lastError = Localize("msg.atlas_frames_bad");
    return false;
  }
  size_t v = open + 1;
  // At the top of each round v should stand between entries: a quote there opens the next name, a
  // closing brace ends the table.
  for (;;) {
    v = text.find_first_of("\"}", v);
    if (v == std::string_view::npos || text[v] == '}') break;
    const size_t nameEnd = text.find('"', v + 1);
    if (nameEnd == std::string_view::npos) break;
    const std::string_view name = text.substr(v + 1, nameEnd - v - 1);
    const size_t frameAt = text.find(kQuotedFrame, nameEnd + 1);
    if (frameAt == std::string_view::npos) break;
    AtlasFrame f;
    if (!FindJsonIntAfter(text, frameAt, "x", f.x) || !FindJsonIntAfter(text, frameAt, "y", f.y) ||
        !FindJsonIntAfter(text, frameAt, "w", f.w) || !FindJsonIntAfter(text, frameAt, "h", f.h)) {
      lastError = LocalizeFormat1("msg.atlas_parse_frame", WidenBytes(name));
      return false;
    }
    // When a name occurs twice, the later rectangle replaces the earlier one.
    frames.insert_or_assign(std::string(name), f);
    v = frameAt + kQuotedFrame.size();
    const size_t trimmedAt = text.find(kQuotedTrimmed, v);
    if (trimmedAt == std::string_view::npos) continue;
    // In "trimmed": false }, "b" this finds the entry's own brace. Stepping past it lets the next
    // round meet the quote of "b"; otherwise that brace would end the loop early.
    const size_t close = text.find_first_of(",}", trimmedAt + kQuotedTrimmed.size());
    if (close == std::string_view::npos) break;
    v = close + 1;
  }
  if (frames.empty()) {
    lastError = Localize("msg.atlas_empty");
    return false;
  }
  return true;
}

AtlasFrame SkinAtlas::FindFrameExact(std::string_view name) const {
  const auto it = frames.find(name);
  return it == frames.end() ? AtlasFrame{} : it->second;
}

AtlasFrame SkinAtlas::FindFrame(const char* name) const {
  if (!name || !*name) return {};
  const std::string_view base(name);
  AtlasFrame found;
  for (const std::string_view suffix : kStateSuffixes) {
    // Cleared each round so that a suffix skipped for length does not return the previous suffix's
    // rectangle. An 88-byte name fits with "_normal" (95) and "_hover" (94), but "_pressed" would
    // make 96 and is not looked up.
    found = {};
    if (base.size() + suffix.size() <= kMaxFrameKeyBytes) {
      std::string key;
      key.reserve(base.size() + suffix.size());
      key.append(base).append(suffix);
      found = FindFrameExact(key);
    }
    if (found.Usable()) return found;
  }
  return found;
}
