#pragma once
// The network primitives of the cover-art service: the GET that fetches search replies and
// picture files, the escaping of search terms, and the reading of artwork addresses out of the
// music store's search replies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/PoolBuf.h"
#include "platform/net/CancelToken.h"

// Reply bodies, pictures and encoded pictures are capped at this size.
inline constexpr size_t kCoverMaxBytes = 4194304;
// The longest one transfer may take as a whole, however its bytes come: a search reply, a picture.
inline constexpr int64_t kCoverTextDeadlineMs = 30000;
inline constexpr int64_t kCoverPictureDeadlineMs = 60000;

// GETs url into out (emptied first, tagged "CoverArt.HttpGet", category CoverCache). True when a
// status of 200-299 came with a non-empty body of at most kCoverMaxBytes within deadlineMs;
// anything else leaves out empty and, when error is given, says why ("HTTP 404", "timed out",
// "cancelled", ...). group: the owner's transfers, which can end this one and whose own deadline
// may shorten it (null: none).
bool CoverHttpGet(const std::u16string& url, PoolBuf& out, std::string* error = nullptr,
                  znet::TransferGroup* group = nullptr,
                  int64_t deadlineMs = kCoverPictureDeadlineMs);
// The same into a UTF-8 string, by default with the deadline of a reply text.
bool CoverHttpGetText(const std::u16string& url, std::string& out, std::string* error = nullptr,
                      znet::TransferGroup* group = nullptr,
                      int64_t deadlineMs = kCoverTextDeadlineMs);

// Query-term escaping: unreserved bytes stay, a space becomes "+", every other byte "%XX".
std::string PercentEncodeTerm(std::string_view utf8);

// Every "artworkUrl100" string value of a reply, in reply order, with each "\/" turned into "/".
void ExtractArtworkUrls(std::string_view reply, std::vector<std::string>& out);

// The address of the same artwork at 600 pixels: the first "100x100bb" becomes "600x600bb".
std::string UpscaleArtworkUrl(std::string_view url);
