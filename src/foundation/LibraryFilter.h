#pragma once
// The library's advanced filter: seven lists of UTF-8 values, held by value in the session record.

#include <string>
#include <vector>

struct LibraryFilter {
  std::vector<std::string> gender;
  std::vector<std::string> kind;
  std::vector<std::string> genre;
  std::vector<std::string> decade;
  std::vector<std::string> rating;
  std::vector<std::string> fileType;
  std::vector<std::string> bitrate;

  bool IsEmpty() const {
    return gender.empty() && kind.empty() && genre.empty() && decade.empty() && rating.empty() &&
           fileType.empty() && bitrate.empty();
  }
};
