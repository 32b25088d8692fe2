#pragma once
// Regular-expression checks of log text (ECMAScript syntax), compiled in one place.

#include <string>

namespace ztest {

// True when the whole text matches pattern.
bool FullMatch(const std::string& text, const std::string& pattern);
// True when some part of text matches pattern.
bool SearchMatch(const std::string& text, const std::string& pattern);

}  // namespace ztest
