#pragma once
// The console front end of the music-store search: "--store-search TERM [--out OUT.png]" prints the
// 600-pixel artwork address of every album in the store's reply, one per line; with --out it
// downloads the first one that decodes, writes it as PNG and prints "picture WxH".

#include <cstdio>
#include <string>

// Exit codes: 0 done, 1 the search failed (one line naming the status or the network error) or no
// artwork could be downloaded and written. storeBase is the "musicStore" setting.
int RunStoreSearchCommand(const std::string& storeBase, const std::string& term,
                          const std::string& outPath, std::FILE* out = stdout,
                          std::FILE* err = stderr);
