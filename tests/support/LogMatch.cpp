// GCC 12 with the sanitizers warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "support/LogMatch.h"

#include <regex>

namespace ztest {

bool FullMatch(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool SearchMatch(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

}  // namespace ztest
