/*
 * Makes a console argument absolute against the working directory; text containing "://" is only
 * converted from UTF-8.
 */
#include "app/console/ConsoleLocation.h"

#include <filesystem>

#include "lib/text/Utf.h"

std::u16string ConsoleLocation(const std::string& arg) {
  if (arg.find("://") != std::string::npos) return Utf8ToWide(arg);
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(arg, ec);
  return Utf8ToWide(ec ? arg : abs.string());
}
