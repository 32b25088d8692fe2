#pragma once
// The CDDB fallback of the CD titles: the classic CDDB disc id, a query command by id and track
// offsets, then a read command for the first match, whose xmcd text gives album and track titles.
// The server's base address is the "cddb" setting; the path and query keys are fixed.

#include <string>
#include <string_view>

#include "media/CdDiscInfo.h"
#include "services/CdMetadata.h"

// Eight lower-case hexadecimal digits, or empty for a disc without TOC entries.
std::string CddbDiscId(const CdRom::DiscInfo& disc);
// "cddb+query+<id>+<entries>+<offset>...+<seconds>".
std::string CddbQueryCommand(const CdRom::DiscInfo& disc);

// Reads the first match of a query reply (200, or the second line of 210/211) into category and
// disc id. False for any other reply, and for a category or id holding bytes other than letters,
// digits, "-" and "_" (a reply must not steer the read request).
// *unsafe tells a refusal for such bytes apart from a reply without a match.
bool ParseCddbQueryReply(std::string_view reply, std::string& category, std::string& discId,
                         bool* unsafe = nullptr);

// Reads DTITLE ("artist / album"), DYEAR and TTITLEn lines; a keyword repeated on further lines
// continues its value. Tracks come out sorted by number.
bool ParseXmcd(std::string_view text, CdMetadataResult& out);

// The whole lookup against the server at base; the contact goes into the user agent. group: the
// lookup's transfers (null: none).
bool CddbLookup(std::string_view base, std::string_view contactUrl, const CdRom::DiscInfo& disc,
                CdMetadataResult& out, znet::TransferGroup* group = nullptr);
