/*
 * Turns a line of UTF-16 text into positioned glyphs and later paints them into an 8-bit coverage
 * mask. ShapeLine resolves the spec to a primary font file, cuts the text by direction and then by
 * font, and has HarfBuzz append each piece to the output. DrawGlyphs walks that output and renders
 * through the faces it still holds. Resolved specs, sized faces and file mappings are cached in
 * Impl under one mutex. Faces are cast back to SizedFace unchecked, so a ShapedText given to
 * DrawGlyphs must come from this kind of engine.
 */
#include "platform/text/linux/FreeTypeTextEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/utf16.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/fontconfig/FcPtr.h"
#include "lib/freetype/FtPtr.h"
#include "lib/harfbuzz/HbPtr.h"
#include "lib/icu/Bidi.h"
#include "lib/text/Utf.h"
#include "platform/text/linux/FontconfigPrivateFonts.h"

namespace ztext {

namespace {

// Light hinting keeps advances and shapes close to the outlines while snapping stems vertically.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
// Skin sizes are outside input; a glyph bitmap grows with the square of the size.
constexpr int32_t kMaxPixelHeight = 4096;
// At this count the least recently used face leaves the cache; a ShapedText that still holds it
// keeps it alive.
constexpr size_t kMaxFaces = 64;
constexpr size_t kMaxFallbackEntries = 65536;
// Serves both sides of the decision: the weight a spec must reach to want bold, and the OS/2
// weight class from which a face already counts as bold. A request for 700 emboldens a face of
// class 400 but not one of class 600.
constexpr int kSyntheticBoldWeight = 600;
// Shear of synthetic oblique: tan(12 degrees) in 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;

const char* const kDefaultFamily = "sans-serif";

// The static runs FcInit once, while the current configuration is asked for on each call because
// it can be replaced. Null leaves a spec without a font.
FcConfig* Config() {
  static const bool initialised = FcInit() == FcTrue;
  return initialised ? FcConfigGetCurrent() : nullptr;
}

bool IsControl(char32_t c) { return TakesNoSpace(c); }

struct FontFile {
  std::string file;
  int index = 0;
};

// The path is copied because the string belongs to the pattern. A pattern without a file fails,
// while a missing index means face 0 of the file.
bool ReadFontFile(FcPattern* pattern, FontFile& out) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
  out.file = reinterpret_cast<const char*>(file);
  if (FcPatternGetInteger(pattern, FC_INDEX, 0, &out.index) != FcResultMatch) out.index = 0;
  return true;
}

// A font can carry several family names, so each is compared, ignoring case, until the index runs
// out.
bool HasFamily(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
      return true;
    }
  }
  return false;
}

zfc::Pattern MakePattern(FcConfig* config, const std::string& family, const FontSpec& spec) {
  zfc::Pattern pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Fontconfig has its own weight scale: OpenType 400 becomes 80 and 700 becomes 200.
  FcPatternAddDouble(pattern.get(), FC_WEIGHT,
                     FcWeightFromOpenTypeDouble(std::clamp(spec.weight, 1, 1000)));
  FcPatternAddInteger(pattern.get(), FC_SLANT, spec.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions have to follow the adds and precede any match or sort: the first applies
  // the configuration's rules to the request, the second fills in what is still unset.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

// The best font of the family, the private fonts first; null when no font has the family.
zfc::Pattern MatchFamily(FcConfig* config, FcPattern* pattern, const std::string& family) {
  // Fontconfig answers with the nearest font even when the family is unknown, so a match counts
  // only if it bears the requested name.
  FcResult result = FcResultNoMatch;
  if (FcFontSet* app = FcConfigGetFonts(config, FcSetApplication); app && app->nfont > 0) {
    FcFontSet* sets[] = {app};
    zfc::Pattern match(FcFontSetMatch(config, sets, 1, pattern, &result));
    if (match && HasFamily(match.get(), family)) return match;
  }
  zfc::Pattern match(FcFontMatch(config, pattern, &result));
  if (match && HasFamily(match.get(), family)) return match;
  return nullptr;
}

struct LibraryDone {
  void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
using SharedLibrary = std::shared_ptr<FT_LibraryRec_>;

// One read-only mapping of a font file, shared by every face opened from it: each face of its own
// (every size and synthetic style) would map the file again and fault its pages in again.
class FontMapping {
 public:
  // Takes over the mapping, which the destructor unmaps; copies are deleted so that this happens
  // once.
  FontMapping(void* bytes, size_t size) : bytes_(bytes), size_(size) {}
  ~FontMapping() { ::munmap(bytes_, size_); }
  FontMapping(const FontMapping&) = delete;
  FontMapping& operator=(const FontMapping&) = delete;
  const void* Bytes() const { return bytes_; }
  size_t Size() const { return size_; }

  // Null when the file cannot be opened, is empty or cannot be mapped.
  static std::shared_ptr<FontMapping> Map(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* bytes = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      // The mapping stays valid after the descriptor is closed below.
      bytes = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (bytes == MAP_FAILED) return nullptr;
    return std::make_shared<FontMapping>(bytes, static_cast<size_t>(st.st_size));
  }

 private:
  void* bytes_;
  size_t size_;
};

// One face at one size with its synthetic styles. Holds the library so it may outlive the engine.
class SizedFace final : public ShapedFont {
 public:
  SharedLibrary library;
  std::shared_ptr<const FontMapping> mapping;  // the file's bytes, outliving the face
  zft::Face face;
  zhb::Font font;
  FT_Pos emboldenStrength = 0;  // 1/64 pixel, 0 without synthetic bold
  std::u16string name;
  uint64_t lastUse = 0;

  // The HarfBuzz font uses the FreeType face, so it goes first. The face in turn needs the mapped
  // bytes and the library, which are released afterwards as members.
  ~SizedFace() override {
    font.reset();
    face.reset();
  }
};

// A resolved FontSpec: the primary font file and, made on first need, the sorted fallbacks.
struct Resolved {
  FontFile primary;
  bool found = false;
  bool bold = false;    // synthetic bold wanted on faces lighter than semibold
  bool italic = false;  // synthetic oblique wanted on upright faces
  // Kept after the match because FallbackFor sorts the fallbacks for this same request.
  zfc::Pattern pattern;
  zfc::Pattern match;
  FcCharSet* coverage = nullptr;  // owned by match
  bool sorted = false;
  zfc::FontSet fallbacks;
  std::unordered_map<char32_t, int> fallbackOf;  // code point -> index in fallbacks, -1 none
};

}  // namespace

// None of the methods here locks; the engine's public methods take the mutex before calling them.
struct FreeTypeTextEngine::Impl {
  std::mutex mutex;  // guards everything below and every FreeType call
  SharedLibrary library;
  std::unordered_map<std::string, std::unique_ptr<Resolved>> resolved;
  std::unordered_map<std::string, std::shared_ptr<SizedFace>> faces;
  // Weak, so that the table alone does not keep a file mapped.
  std::unordered_map<std::string, std::weak_ptr<const FontMapping>> mappings;  // by file
  uint64_t generation = 0;
  uint64_t useCounter = 0;
  zhb::Buffer buffer = zhb::NewBuffer();
  std::vector<zicu::BidiRun> directionRuns;  // Shape's, kept for their storage
  std::u16string shownLine;                   // Shape's line with its breaks as spaces

  Impl() {
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) == 0) library = SharedLibrary(raw, LibraryDone());
  }

  // The returned pointer holds until a later call sees a new generation and clears the map.
  // Entries are behind unique_ptr, so a rehash does not move them.
  Resolved* Resolve(const FontSpec& spec) {
    const uint64_t now = FontconfigPrivateFonts::Generation();
    if (now != generation) {
      resolved.clear();
      generation = now;
    }
    // The zero byte parts the name from the weight, so a name ending in digits cannot run into it:
    // "A" at 700 italic gives "A", a zero byte, "700i". The pixel height is left out, so one entry
    // serves every size.
    std::string key = WideToUtf8(spec.face);
    key += '\0';
    key += std::to_string(spec.weight);
    key += spec.italic ? 'i' : 'r';
    if (auto it = resolved.find(key); it != resolved.end()) return it->second.get();
    auto r = std::make_unique<Resolved>();
    r->bold = spec.weight >= kSyntheticBoldWeight;
    r->italic = spec.italic;
    if (FcConfig* config = Config()) {
      const std::string family = WideToUtf8(spec.face);
      if (!family.empty()) {
        r->pattern = MakePattern(config, family, spec);
        if (r->pattern) r->match = MatchFamily(config, r->pattern.get(), family);
      }
      // Reached for an empty name as well as an unknown family. Any match is accepted here, and
      // the replaced pattern makes the fallbacks follow the default family too.
      if (!r->match) {
        r->pattern = MakePattern(config, kDefaultFamily, spec);
        FcResult result = FcResultNoMatch;
        if (r->pattern) r->match.reset(FcFontMatch(config, r->pattern.get(), &result));
      }
      if (r->match) {
        r->found = ReadFontFile(r->match.get(), r->primary);
        // The set is borrowed from the match. When it is null, ShapeLine leaves every character to
        // the primary font.
        if (FcPatternGetCharSet(r->match.get(), FC_CHARSET, 0, &r->coverage) != FcResultMatch) {
          r->coverage = nullptr;
        }
      }
    }
    // A spec that found no font is stored as well and is not looked up again until the generation
    // changes.
    return resolved.emplace(std::move(key), std::move(r)).first->second.get();
  }

  // The index in the sorted fallbacks of the first font with the character, or -1.
  int FallbackFor(Resolved& r, char32_t c) {
    if (auto it = r.fallbackOf.find(c); it != r.fallbackOf.end()) return it->second;
    if (!r.sorted) {
      // Set before sorting, so a failed sort is not repeated for each character.
      r.sorted = true;
      FcResult result = FcResultNoMatch;
      if (FcConfig* config = Config(); config && r.pattern) {
        // FcTrue trims fonts that add no characters to those ahead of them, which shortens the
        // search below.
        r.fallbacks.reset(FcFontSort(config, r.pattern.get(), FcTrue, nullptr, &result));
      }
    }
    int found = -1;
    for (int k = 0; r.fallbacks && k < r.fallbacks->nfont; ++k) {
      FcCharSet* set = nullptr;
      if (FcPatternGetCharSet(r.fallbacks->fonts[k], FC_CHARSET, 0, &set) == FcResultMatch &&
          FcCharSetHasChar(set, c)) {
        found = k;
        break;
      }
    }
    // Misses are remembered as -1 too. A full table is emptied as a whole, and later characters
    // are simply searched again.
    if (r.fallbackOf.size() >= kMaxFallbackEntries) r.fallbackOf.clear();
    r.fallbackOf.emplace(c, found);
    return found;
  }

  std::shared_ptr<SizedFace> Face(const FontFile& file, int32_t size, bool wantBold,
                                  bool wantItalic) {
    if (!library) return nullptr;
    // The styles in the key are the wanted ones, as the face's own are unknown before it is
    // opened. Index 0 at 16 pixels with both styles ends in "0/16bi". Failures are not cached.
    std::string key = file.file;
    key += '\0';
    key += std::to_string(file.index) + '/' + std::to_string(size) + (wantBold ? "b" : "") +
           (wantItalic ? "i" : "");
    if (auto it = faces.find(key); it != faces.end()) {
      it->second->lastUse = ++useCounter;
      return it->second;
    }
    auto sized = std::make_shared<SizedFace>();
    sized->library = library;
    sized->mapping = MappingOf(file.file);
    if (!sized->mapping) return nullptr;
    sized->face = zft::NewMemoryFace(library.get(), sized->mapping->Bytes(), sized->mapping->Size(),
                                     file.index);
    FT_Face face = sized->face.get();
    if (!face) return nullptr;
    // A face made only of bitmap strikes can refuse the size; its first strike is then used,
    // whatever its height.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
      if (face->num_fixed_sizes < 1 || FT_Select_Size(face, 0) != 0) return nullptr;
    }
    // The face's own weight and slant decide the synthetic styles (fontconfig's match pattern
    // reports the weight asked for).
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Version 0xFFFF marks an OS/2 table that was not loaded, so the style flag decides instead.
    const bool faceBold = os2 && os2->version != 0xFFFF
                              ? os2->usWeightClass >= kSyntheticBoldWeight
                              : (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const bool bold = wantBold && !faceBold;
    const bool oblique = wantItalic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    if (oblique) {
      // Moves x by about 0.21 of y and keeps y: a point 100 units above the baseline goes 21 to
      // the right. The transform stays with the face and applies to each later glyph load;
      // horizontal advances do not change.
      FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
      FT_Set_Transform(face, &shear, nullptr);
    }
    if (bold) {
      // A twenty-fourth of the em: at 16 pixels the em is 1024 in 1/64 pixel, which gives 42,
      // about two thirds of a pixel.
      sized->emboldenStrength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
    }
    // The size must be set by now, because the HarfBuzz font takes its scale from the face.
    sized->font = zhb::FontOverFace(face);
    if (!sized->font) return nullptr;
    // DrawGlyphs loads with the same flags, so the advances fit the shapes that are drawn.
    hb_ft_font_set_load_flags(sized->font.get(), kLoadFlags);
    std::string name = face->family_name ? face->family_name : "?";
    if (face->style_name) name += std::string(" ") + face->style_name;
    if (bold) name += " +bold";
    if (oblique) name += " +oblique";
    name += " (" + file.file + ")";
    sized->name = Utf8ToWide(name);
    sized->lastUse = ++useCounter;
    if (faces.size() >= kMaxFaces) {
      auto oldest = std::min_element(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
        return a.second->lastUse < b.second->lastUse;
      });
      faces.erase(oldest);
    }
    faces.emplace(std::move(key), sized);
    return sized;
  }

  // The file's mapping while any face uses it, else a new one.
  std::shared_ptr<const FontMapping> MappingOf(const std::string& path) {
    if (auto it = mappings.find(path); it != mappings.end()) {
      if (std::shared_ptr<const FontMapping> held = it->second.lock()) return held;
    }
    // On a miss the dead entries of all files are swept, so the table does not grow with files no
    // longer in use.
    std::erase_if(mappings, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<const FontMapping> made = FontMapping::Map(path);
    if (made) mappings[path] = made;
    return made;
  }

  // Both values are rounded up to whole pixels, and the descender, negative in FreeType, becomes
  // positive: an ascender of 950 gives 15 and a descender of -250 gives 4.
  static FontMetrics MetricsOf(const SizedFace& sized) {
    const FT_Size_Metrics& m = sized.face->size->metrics;
    return {static_cast<int32_t>((m.ascender + 63) >> 6),
            static_cast<int32_t>((-m.descender + 63) >> 6)};
  }

  std::shared_ptr<SizedFace> PrimaryFace(const FontSpec& spec, Resolved** resolvedOut) {
    Resolved* r = Resolve(spec);
    *resolvedOut = r;
    if (!r->found) return nullptr;
    return Face(r->primary, std::clamp(spec.pixelHeight, 1, kMaxPixelHeight), r->bold, r->italic);
  }

  // Shapes text[start, start + length) in one font and direction; its glyphs come out left to
  // right.
  void ShapeRun(SizedFace& face, uint16_t fontIndex, std::u16string_view text, size_t start,
                size_t length, bool rightToLeft, ShapedText& out) {
    hb_buffer_t* b = buffer.get();
    hb_buffer_clear_contents(b);
    // The whole line goes in with the run marked by offset and length. HarfBuzz can then see the
    // neighbouring characters across a run's border, and clusters count from the start of the
    // line, not of the run.
    hb_buffer_add_utf16(b, reinterpret_cast<const uint16_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(start),
                        static_cast<int>(length));
    hb_buffer_set_direction(b, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is unset, here script and language; the direction set above stays.
    hb_buffer_guess_segment_properties(b);
    hb_shape(face.font.get(), b, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &count);
    for (unsigned i = 0; i < count; ++i) {
      ShapedGlyph g;
      g.glyph = info[i].codepoint;
      g.cluster = info[i].cluster;
      // Emboldening widens the outline by this strength, so the pen moves on by as much.
      g.advance = pos[i].x_advance + static_cast<int32_t>(face.emboldenStrength);
      g.offsetX = pos[i].x_offset;
      g.offsetY = pos[i].y_offset;
      g.font = fontIndex;
      if (g.cluster < text.size()) {
        // The cluster is a UTF-16 index, so a lead surrogate has to be joined with the unit after
        // it before the character can be tested.
        char32_t c = text[g.cluster];
        if (U16_IS_LEAD(c) && g.cluster + 1 < text.size()) {
          c = U16_GET_SUPPLEMENTARY(c, text[g.cluster + 1]);
        }
        // DrawGlyphs skips glyph 0, so the character leaves neither ink nor width but keeps its
        // cluster. A character the font lacks is also glyph 0, yet keeps its advance.
        if (IsControl(c)) {
          g.glyph = 0;
          g.advance = 0;
        }
      }
      out.glyphs.push_back(g);
    }
  }
};

FreeTypeTextEngine::FreeTypeTextEngine() : impl_(std::make_unique<Impl>()) {}
FreeTypeTextEngine::~FreeTypeTextEngine() = default;

void FreeTypeTextEngine::ShapeLine(const FontSpec& spec, std::u16string_view text,
                                   zicu::ParagraphDirection direction, ShapedText& out) {
  // Reset before the early return, so a reused output does not show an earlier line when no font
  // is found.
  out.glyphs.clear();
  out.fonts.clear();
  out.metrics = {};
  std::lock_guard lock(impl_->mutex);
  Resolved* r = nullptr;
  std::shared_ptr<SizedFace> primary = impl_->PrimaryFace(spec, &r);
  if (!primary || !impl_->buffer) return;
  // The view may now refer to shownLine, which stays untouched by other calls while the lock is
  // held.
  text = LineAsShaped(text, impl_->shownLine);
  out.metrics = Impl::MetricsOf(*primary);
  const int32_t size = std::clamp(spec.pixelHeight, 1, kMaxPixelHeight);
  // Positions in this list are the font indices stored in the glyphs, with the primary at 0; the
  // list becomes out.fonts, which keeps the faces alive after the cache drops them.
  std::vector<std::shared_ptr<SizedFace>> used{primary};
  auto fontIndexFor = [&](char32_t c, uint16_t current) -> uint16_t {
    // Staying in the current font keeps a control character from splitting a run.
    if (IsControl(c)) return current;
    // The primary is asked first for each character, and every failure below returns to it as
    // well.
    if (!r->coverage || FcCharSetHasChar(r->coverage, c)) return 0;
    const int k = impl_->FallbackFor(*r, c);
    if (k < 0) return 0;
    FontFile file;
    if (!ReadFontFile(r->fallbacks->fonts[k], file)) return 0;
    std::shared_ptr<SizedFace> face = impl_->Face(file, size, r->bold, r->italic);
    if (!face) return 0;
    for (size_t i = 0; i < used.size(); ++i) {
      if (used[i] == face) return static_cast<uint16_t>(i);
    }
    used.push_back(std::move(face));
    return static_cast<uint16_t>(used.size() - 1);
  };
  // Runs of one direction in visual order; within each, runs of one font in logical order, laid
  // out from the right in a right-to-left run.
  struct FontRun {
    size_t start;
    size_t length;
    uint16_t font;
  };
  std::vector<FontRun> fontRuns;
  zicu::VisualRuns(text, impl_->directionRuns, direction);
  for (const zicu::BidiRun& run : impl_->directionRuns) {
    fontRuns.clear();
    const int32_t end = static_cast<int32_t>(run.start + run.length);
    size_t runStart = run.start;
    uint16_t runFont = 0;
    for (int32_t i = static_cast<int32_t>(run.start); i < end;) {
      const int32_t at = i;
      char32_t c = 0;
      U16_NEXT(text.data(), i, end, c);
      const uint16_t font = fontIndexFor(c, runFont);
      // Closes the run when the font changes, except at its very start, where only the font is
      // replaced. Three Latin letters, one character from fallback 1 and another Latin letter give
      // {0,3,0}, {3,1,1} and, after the loop, {4,1,0}.
      if (font != runFont && static_cast<size_t>(at) > runStart) {
        fontRuns.push_back({runStart, at - runStart, runFont});
        runStart = static_cast<size_t>(at);
      }
      runFont = font;
    }
    if (static_cast<size_t>(end) > runStart)
      fontRuns.push_back({runStart, end - runStart, runFont});
    if (run.rightToLeft) std::reverse(fontRuns.begin(), fontRuns.end());
    for (const FontRun& f : fontRuns) {
      impl_->ShapeRun(*used[f.font], f.font, text, f.start, f.length, run.rightToLeft, out);
    }
  }
  out.fonts.assign(used.begin(), used.end());
}

FontMetrics FreeTypeTextEngine::Metrics(const FontSpec& spec) {
  std::lock_guard lock(impl_->mutex);
  Resolved* r = nullptr;
  std::shared_ptr<SizedFace> primary = impl_->PrimaryFace(spec, &r);
  return primary ? Impl::MetricsOf(*primary) : FontMetrics{};
}

void FreeTypeTextEngine::DrawGlyphs(const ShapedText& text, size_t first, size_t last, int32_t penX,
                                    int32_t baselineY, TextMask& mask) {
  std::lock_guard lock(impl_->mutex);
  int64_t pen = penX;
  last = std::min(last, text.glyphs.size());
  for (size_t g = first; g < last; ++g) {
    const ShapedGlyph& glyph = text.glyphs[g];
    const int64_t origin = pen + glyph.offsetX;
    // Moves before the checks below, so a glyph that is not drawn still takes its space.
    pen += glyph.advance;
    if (glyph.glyph == 0 || glyph.font >= text.fonts.size()) continue;
    // Glyphs are stored from left to right, so drawing ends once an origin lies beyond the right
    // edge.
    if (origin >> 6 > mask.width) break;
    const auto* sized = static_cast<const SizedFace*>(text.fonts[glyph.font].get());
    FT_Face face = sized->face.get();
    if (FT_Load_Glyph(face, glyph.glyph, kLoadFlags) != 0) continue;
    // The slot belongs to the face and the next load overwrites it, so each glyph is emboldened,
    // rendered and copied before the loop goes on.
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && sized->emboldenStrength > 0) {
      FT_Outline_EmboldenXY(&slot->outline, sized->emboldenStrength, sized->emboldenStrength);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    // Rounds to the nearest pixel: an origin of 100, or 1.56 pixels, becomes 2.
    const int64_t left = ((origin + 32) >> 6) + slot->bitmap_left;
    // Font offsets count upward and mask rows downward, hence the subtractions.
    const int64_t top = baselineY - ((glyph.offsetY + 32) >> 6) - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int64_t y = top + row;
      if (y < 0) continue;
      if (y >= mask.height) break;
      const uint8_t* src = bitmap.buffer + static_cast<int64_t>(row) * bitmap.pitch;
      uint8_t* dst = mask.pixels + y * mask.stride;
      // Clips the columns to the mask: with left -3, a bitmap 10 wide and a mask 5 wide, columns 3
      // to 7 land on 0 to 4.
      const int64_t from = std::max<int64_t>(0, -left);
      const int64_t to = std::min<int64_t>(bitmap.width, mask.width - left);
      for (int64_t col = from; col < to; ++col) {
        uint8_t& d = dst[left + col];
        // Where glyph bitmaps overlap, the stronger coverage stays, so an empty corner cannot
        // erase a neighbour.
        d = std::max(d, src[col]);
      }
    }
  }
}

std::u16string FreeTypeTextEngine::FontName(const ShapedFont& font) const {
  return static_cast<const SizedFace&>(font).name;
}

}  // namespace ztext
