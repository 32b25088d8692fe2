#pragma once
// Every entry below a folder with its kind and content, to show that an operation left a tree
// byte-identical. Links are recorded by their target, never followed.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace ztest {

// Relative path -> "dir", "link:<target>" or "file:<bytes>".
inline std::map<std::string, std::string> SnapshotTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string rel = fs::relative(p, root).string();
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(p).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      std::ifstream in(p, std::ios::binary);
      out[rel] = "file:" + std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

}  // namespace ztest
