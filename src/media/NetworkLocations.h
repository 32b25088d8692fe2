#pragma once
// Network stream locations: whether a location is an HTTP(S) or MMS stream, the normalised form of
// a typed or stored URL, its UTF-8 form for the demuxer, a short display name, and the extraction
// of a URL and a title from pasted text. Stateless; any thread.

#include <string>
#include <string_view>
#include <vector>

// Removes white space (iswspace) from both ends.
void TrimWhitespaceInPlace(std::u16string& text);

// The key a stream URL's remembered facts are kept under: its normalised form (backslashes as
// '/' first, else as it is) in lower case; "" for a location that is no network URL.
std::u16string NormalizedPathKey(std::u16string_view path);

namespace MediaSource {

// True when the input is a network URL; out then receives the normalised URL (else untouched).
bool NormalizeNetworkUrl(std::u16string_view input, std::u16string& out);
bool IsNetworkUrlText(std::u16string_view text);
// The test by which the system decides that a location is a network stream.
bool IsNetworkStream(std::u16string_view location);
// The normalised URL in UTF-8 (up to the first NUL), or "" for a non-URL.
std::string NetworkUrlUtf8(std::u16string_view location);
// The name shown for a stream; for a non-URL the location's file name part.
std::u16string NetworkStreamDisplayName(std::u16string_view location);
// Finds a stream URL (and optionally the title written before it) in typed or pasted text.
bool ParseNetworkEntry(std::u16string_view text, std::u16string& url,
                       std::u16string* title = nullptr);

// Steps of the functions above.
// Inserts the missing slashes after a known scheme ("http:host" -> "http://host").
void RepairSchemeSlashes(std::u16string& text);
// Cuts at the first '?', then at the first '#', then removes trailing '/'.
std::u16string StripUrlQueryAndFragment(std::u16string_view url);
// The non-empty path segments after the host of a normalised URL.
std::vector<std::u16string> UrlPathSegments(std::u16string_view url);
bool IsStreamEndpointName(std::u16string_view segment);
bool IsGenericStreamSegment(std::u16string_view segment);
// Length of the network scheme prefix the text begins with ("https://" ... "mms://"), 0 if none.
size_t NetworkSchemePrefixLength(std::u16string_view text);

}  // namespace MediaSource
