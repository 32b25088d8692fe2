/*
 * Recognises stream URLs in loosely typed text, brings them to one form and derives names, titles
 * and keys from them. The yes-or-no tests, the UTF-8 form, the key and the pasted-text search all
 * go through NormalizeNetworkUrl, so they share one notion of a URL. A display name comes from the
 * normalised URL: query and fragment are cut, the path is split, and one of its segments or the
 * host is chosen.
 */
#include "media/NetworkLocations.h"

#include <array>

#include "foundation/PathText.h"
#include "lib/text/Utf.h"
#include "media/LocationText.h"

namespace MediaSource {
namespace {

// Scheme prefixes, in the order in which they are sought.
constexpr std::array<std::u16string_view, 5> kSchemePrefixes = {u"https://", u"http://", u"mmsh://",
                                                                u"mmst://", u"mms://"};
// Scheme names of the slash repair, in the order in which they are tried.
constexpr std::array<std::u16string_view, 5> kRepairSchemes = {u"https", u"mmsh", u"mmst", u"http",
                                                               u"mms"};

// Compared with a whole segment, not as a prefix: "live" is passed over as a display name or
// title, but "live2" can serve as one.
constexpr std::array<std::u16string_view, 18> kEndpointNames = {
    u"index.m3u8",     u"index.m3u", u"playlist.m3u8", u"playlist.m3u", u"master.m3u8",
    u"chunklist.m3u8", u"live.m3u8", u"listen.pls",    u"listen.m3u",   u"playlist.pls",
    u"stream.mp3",     u"stream",    u"listen",        u"live",         u"play",
    u"index",          u"audio",     u"radio"};

constexpr std::array<std::u16string_view, 4> kPlaylistExtensions = {u".m3u8", u".m3u", u".pls",
                                                                    u".asx"};

struct StationLabel {
  std::u16string_view code;
  std::u16string_view label;
};
// Channel codes of a national broadcaster's streams and the label shown for each.
constexpr std::array<StationLabel, 17> kStationLabels = {{
    {u"zgzs", u"中国之声"},
    {u"jjzs", u"经济之声"},
    {u"yyzs", u"音乐之声"},
    {u"dszs", u"都市之声"},
    {u"zhzs", u"中华之声"},
    {u"szzs", u"神州之声"},
    {u"hxzs", u"华夏之声"},
    {u"xgzs", u"香港之声"},
    {u"mzzs", u"民族之声"},
    {u"wyzs", u"文艺之声"},
    {u"lnzs", u"老年之声"},
    {u"hitfm", u"HIT FM"},
    {u"cyzs", u"藏语广播"},
    {u"wygb", u"维吾尔语广播"},
    {u"cnr01", u"中国之声"},
    {u"cnr02", u"经济之声"},
    {u"cnr03", u"音乐之声"},
}};

// Longest line accepted as a stream title.
constexpr size_t kMaxTitleChars = 80;

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

// Removes one enclosing pair of matching quotes, then trims again.
void StripQuotePair(std::u16string& text) {
  if (text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back()) {
    text = text.substr(1, text.size() - 2);
    TrimWhitespaceInPlace(text);
  }
}

// True when the text's last '.' is neither its first nor its last character and the text from it
// is a stream playlist extension.
bool HasPlaylistExtension(std::u16string_view text) {
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == text.size()) return false;
  const std::u16string_view ext = text.substr(dot);
  for (auto e : kPlaylistExtensions)
    if (EqualsNoCase(ext, e)) return true;
  return false;
}

// Only digits may follow the code: "zgzs" and "zgzs64" match, "zgzsfm" does not.
bool MatchesStation(std::u16string_view segment, std::u16string_view code) {
  if (!StartsWithNoCase(segment, code)) return false;
  for (char16_t c : segment.substr(code.size()))
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

size_t NetworkSchemePrefixLength(std::u16string_view text) {
  for (auto p : kSchemePrefixes)
    if (StartsWithNoCase(text, p)) return p.size();
  return 0;
}

void RepairSchemeSlashes(std::u16string& text) {
  for (auto scheme : kRepairSchemes) {
    // The ':' must follow the scheme name directly, which keeps "http" from matching "https:".
    if (text.size() <= scheme.size() || !StartsWithNoCase(text, scheme) ||
        text[scheme.size()] != u':')
      continue;
    const size_t after = scheme.size() + 1;
    if (after == text.size()) return;  // ends at the ':'
    if (text[after] == u'/') {
      if (after + 1 < text.size() && text[after + 1] == u'/') return;  // already "//"
      text.insert(after + 1, 1, u'/');
    } else {
      text.insert(after, u"//");
    }
    return;
  }
}

bool NormalizeNetworkUrl(std::u16string_view input, std::u16string& out) {
  std::u16string text(input);
  TrimWhitespaceInPlace(text);
  StripQuotePair(text);
  text = ToForwardSlashes(text);
  RepairSchemeSlashes(text);
  const size_t prefix = NetworkSchemePrefixLength(text);
  if (prefix == 0 || text.size() <= prefix) return false;
  out = std::move(text);
  return true;
}

bool IsNetworkUrlText(std::u16string_view text) {
  std::u16string ignored;
  return NormalizeNetworkUrl(text, ignored);
}

bool IsNetworkStream(std::u16string_view location) {
  // Every stream scheme ends in ':'; local paths mostly have none (a cheap early answer).
  if (location.find(u':') == std::u16string_view::npos) return false;
  return IsNetworkUrlText(ToForwardSlashes(location));
}

std::string NetworkUrlUtf8(std::u16string_view location) {
  std::u16string url;
  if (!NormalizeNetworkUrl(location, url)) return std::string();
  const size_t nul = url.find(u'\0');
  if (nul != std::u16string::npos) url.resize(nul);
  return WideToUtf8(url);
}

std::u16string StripUrlQueryAndFragment(std::u16string_view url) {
  std::u16string_view v = url;
  // Without the mark find gives npos and substr keeps everything. Scheme and slashes alone shrink
  // to "http:", so the result may lack a scheme prefix.
  v = v.substr(0, v.find(u'?'));
  v = v.substr(0, v.find(u'#'));
  while (!v.empty() && v.back() == u'/') v.remove_suffix(1);
  return std::u16string(v);
}

std::vector<std::u16string> UrlPathSegments(std::u16string_view url) {
  std::vector<std::u16string> segments;
  const size_t prefix = NetworkSchemePrefixLength(url);
  if (prefix == 0 || url.size() <= prefix) return segments;
  size_t pos = url.find(u'/', prefix);
  if (pos == std::u16string_view::npos) return segments;
  // Each pass starts at a '/' and moves pos to the next one or to the end, so the loop ends. A
  // path "/a//b/" gives "a" and "b".
  while (pos < url.size()) {
    const size_t start = pos + 1;
    size_t end = url.find(u'/', start);
    if (end == std::u16string_view::npos) end = url.size();
    if (end > start) segments.emplace_back(url.substr(start, end - start));
    pos = end;
  }
  return segments;
}

bool IsStreamEndpointName(std::u16string_view segment) {
  for (auto n : kEndpointNames)
    if (EqualsNoCase(segment, n)) return true;
  return false;
}

bool IsGenericStreamSegment(std::u16string_view segment) {
  return IsStreamEndpointName(segment) || HasPlaylistExtension(segment);
}

std::u16string NetworkStreamDisplayName(std::u16string_view location) {
  std::u16string normalized;
  if (!IsNetworkStream(location) || !NormalizeNetworkUrl(ToForwardSlashes(location), normalized))
    return std::u16string(FileNamePart(location));
  const std::u16string u = StripUrlQueryAndFragment(normalized);
  const std::vector<std::u16string> segments = UrlPathSegments(u);
  // Station labels are sought in all segments, last to first, before any plain segment is taken,
  // so "/zgzs64/index.m3u8" shows the label and not the code.
  for (auto it = segments.rbegin(); it != segments.rend(); ++it)
    for (const auto& row : kStationLabels)
      if (MatchesStation(*it, row.code)) return std::u16string(row.label);
  for (auto it = segments.rbegin(); it != segments.rend(); ++it)
    if (!IsGenericStreamSegment(*it)) return *it;
  // Any segments left here are generic. The last can still name the stream if only its extension
  // made it so: "/live/jazz.m3u8" gives "jazz", while "/live/index.m3u8" falls through to the
  // host.
  if (!segments.empty()) {
    const std::u16string& last = segments.back();
    const size_t dot = last.rfind(u'.');
    if (dot != std::u16string::npos && dot != 0 && !IsStreamEndpointName(last))
      return last.substr(0, dot);
  }
  // The host keeps its port, if any. It is empty when a '/' follows the prefix at once; the whole
  // stripped URL is returned then.
  const size_t prefix = NetworkSchemePrefixLength(u);
  const size_t slash = u.find(u'/', prefix);
  std::u16string host =
      u.substr(prefix, slash == std::u16string::npos ? std::u16string::npos : slash - prefix);
  return host.empty() ? u : host;
}

bool ParseNetworkEntry(std::u16string_view text, std::u16string& url, std::u16string* title) {
  if (title) title->clear();
  size_t start = std::u16string_view::npos;
  // The first complete prefix wins, even in the middle of a word. Without one the whole text is
  // normalised, so "http:host" is still accepted, but no title is sought.
  for (size_t i = 0; i < text.size() && start == std::u16string_view::npos; ++i)
    if (NetworkSchemePrefixLength(text.substr(i)) != 0) start = i;
  if (start == std::u16string_view::npos) return NormalizeNetworkUrl(text, url);

  size_t end = start;
  while (end < text.size() && !IsWideSpace(text[end]) && !IsQuote(text[end])) ++end;
  std::u16string_view candidate = text.substr(start, end - start);
  // Drops punctuation of the surrounding sentence: a URL followed by ")." loses both characters.
  while (!candidate.empty()) {
    const char16_t c = candidate.back();
    if (c != u')' && c != u',' && c != u'.' && c != u';' && c != u']') break;
    candidate.remove_suffix(1);
  }
  if (!NormalizeNetworkUrl(candidate, url)) return false;
  if (!title) return true;

  std::u16string_view prefix = text.substr(0, start);
  // Walks back line by line, beginning with the text before the URL on its own line. Each pass
  // cuts a line off prefix, so the loop ends; title stays empty when no line qualifies.
  for (;;) {
    while (!prefix.empty() && IsWideSpace(prefix.back())) prefix.remove_suffix(1);
    if (prefix.empty()) break;
    const size_t br = prefix.find_last_of(u"\r\n");
    std::u16string line(br == std::u16string_view::npos ? prefix : prefix.substr(br + 1));
    prefix = br == std::u16string_view::npos ? std::u16string_view() : prefix.substr(0, br);
    TrimWhitespaceInPlace(line);
    if (line.empty()) continue;
    StripQuotePair(line);
    // The URL test catches lines such as "http:host", which hold no complete prefix and so were
    // not taken as the start. A refused line sends the search to the one above; 80 UTF-16 units
    // still pass.
    if (IsNetworkUrlText(line) || IsStreamEndpointName(line) || HasPlaylistExtension(line) ||
        line.size() > kMaxTitleChars)
      continue;
    *title = std::move(line);
    break;
  }
  return true;
}

}  // namespace MediaSource

void TrimWhitespaceInPlace(std::u16string& text) {
  size_t b = 0, e = text.size();
  while (b < e && MediaSource::IsWideSpace(text[b])) ++b;
  while (e > b && MediaSource::IsWideSpace(text[e - 1])) --e;
  if (b != 0 || e != text.size()) text = text.substr(b, e - b);
}

std::u16string NormalizedPathKey(std::u16string_view path) {
  std::u16string url;
  if (!MediaSource::NormalizeNetworkUrl(ToForwardSlashes(path), url) &&
      !MediaSource::NormalizeNetworkUrl(path, url)) {
    return {};
  }
  // Path and query are lowered too, so URLs that differ only in letter case share one key.
  return MediaSource::ToLowerText(url);
}
