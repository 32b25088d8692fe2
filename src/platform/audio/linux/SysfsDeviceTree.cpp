/*
 * Builds Windows-style device ids from the Linux sysfs tree. A card number is resolved to its real
 * device directory, and a walk from there up through the parents makes one node per directory. The
 * attribute files present decide whether a node is described as a USB device, a USB interface, a
 * PCI device or a plain subsystem entry. Missing files and failed lookups give empty strings or an
 * empty chain, not errors.
 */
#include "platform/audio/linux/SysfsDeviceTree.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "lib/text/Utf.h"

namespace zaudio {

namespace fs = std::filesystem;

namespace {

// First line of a small sysfs attribute file; empty when missing.
std::string ReadAttr(const fs::path& dir, const char* name) {
  std::ifstream in(dir / name);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// A hexadecimal attribute ("20b1", "0x8086"); -1 when missing or malformed.
long ReadHexAttr(const fs::path& dir, const char* name) {
  std::string s = ReadAttr(dir, name);
  // from_chars does not accept a "0x" prefix, which PCI attributes carry and USB ones do not.
  if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) s.erase(0, 2);
  if (s.empty()) return -1;
  long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // The whole text must be hexadecimal; without the second test "12zz" would pass as 0x12.
  if (ec != std::errc() || p != s.data() + s.size()) return -1;
  return v;
}

std::string DriverName(const fs::path& dir) {
  std::error_code ec;
  // The "driver" entry is a link whose last component is the driver's name; it is absent when no
  // driver is bound.
  const fs::path target = fs::read_symlink(dir / "driver", ec);
  return ec ? std::string() : target.filename().string();
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

DevNode MakeNode(const fs::path& dir) {
  DevNode node;
  const std::string base = dir.filename().string();
  const fs::path parent = dir.parent_path();
  std::string instance;
  std::vector<std::string> hwids;
  std::string description;

  const long vid = ReadHexAttr(dir, "idVendor");
  const long pid = ReadHexAttr(dir, "idProduct");
  // An interface directory has no vendor or product id of its own, so the parent's are read as
  // well.
  const long pvid = ReadHexAttr(parent, "idVendor");
  const long ppid = ReadHexAttr(parent, "idProduct");
  const long iface = ReadHexAttr(dir, "bInterfaceNumber");
  if (vid >= 0 && pid >= 0) {
    // A USB device.
    const std::string id = fmt::format("USB\\VID_{:04X}&PID_{:04X}", vid, pid);
    const long rev = ReadHexAttr(dir, "bcdDevice");
    if (rev >= 0) hwids.push_back(fmt::format("{}&REV_{:04X}", id, rev));
    hwids.push_back(id);
    std::string serial = ReadAttr(dir, "serial");
    // Without a serial number the directory name, such as "1-2", tells two equal devices apart.
    instance = id + "\\" + (serial.empty() ? base : serial);
    description = ReadAttr(dir, "product");
  } else if (pvid >= 0 && ppid >= 0 && iface >= 0) {
    // A USB interface of the parent device.
    const std::string id = fmt::format("USB\\VID_{:04X}&PID_{:04X}", pvid, ppid);
    const std::string mi = fmt::format("&MI_{:02X}", iface);
    const long rev = ReadHexAttr(parent, "bcdDevice");
    // The more specific id goes first: USB\VID_1234&PID_5678&REV_0100&MI_00, then the same without
    // the REV part.
    if (rev >= 0) hwids.push_back(fmt::format("{}&REV_{:04X}{}", id, rev, mi));
    hwids.push_back(id + mi);
    instance = id + mi + "\\" + base;
    description = ReadAttr(dir, "interface");
    if (description.empty()) description = ReadAttr(parent, "product");
  } else if (ReadHexAttr(dir, "vendor") >= 0 && ReadHexAttr(dir, "device") >= 0) {
    const std::string id = fmt::format("PCI\\VEN_{:04X}&DEV_{:04X}", ReadHexAttr(dir, "vendor"),
                                       ReadHexAttr(dir, "device"));
    const long sv = ReadHexAttr(dir, "subsystem_vendor");
    const long sd = ReadHexAttr(dir, "subsystem_device");
    // The subsystem device comes before the vendor: vendor 1234 and device 5678 give
    // SUBSYS_56781234.
    if (sv >= 0 && sd >= 0) hwids.push_back(fmt::format("{}&SUBSYS_{:04X}{:04X}", id, sd, sv));
    hwids.push_back(id);
    instance = id + "\\" + base;
  } else {
    std::error_code ec;
    const fs::path sub = fs::read_symlink(dir / "subsystem", ec);
    // Such a node gets no hardware ids, only an instance id like PLATFORM\name.
    instance = (ec ? std::string("DEVICE") : Upper(sub.filename().string())) + "\\" + base;
  }
  node.instanceId = Utf8ToWide(instance);
  for (const auto& h : hwids) node.hardwareIds.push_back(Utf8ToWide(h));
  node.service = Utf8ToWide(DriverName(dir));
  node.description = Utf8ToWide(description);
  // The driver's module ("/sys/module/<name>", reached through the driver's own link) states the
  // version of out-of-tree and versioned drivers.
  node.driverVersion = Utf8ToWide(ReadAttr(dir / "driver" / "module", "version"));
  return node;
}

}  // namespace

std::string SysfsCardDevicePath(int card, const std::string& sysRoot) {
  if (card < 0) return {};
  std::error_code ec;
  const fs::path link =
      fs::path(sysRoot) / "class" / "sound" / fmt::format("card{}", card) / "device";
  // The links must be resolved, since the parents of the unresolved path lie under "class" and not
  // in the device tree.
  const fs::path real = fs::canonical(link, ec);
  return ec ? std::string() : real.string();
}

std::vector<DevNode> SysfsDevNodeChain(const std::string& devicePath) {
  std::vector<DevNode> chain;
  std::error_code ec;
  fs::path dir = fs::canonical(devicePath, ec);
  if (ec || !fs::is_directory(dir, ec)) return chain;
  // Runs from the device itself towards the root, so the front is the most specific node. It ends
  // below "devices" or at the node limit.
  while (chain.size() < static_cast<size_t>(kSysfsMaxChainNodes)) {
    const std::string base = dir.filename().string();
    if (base.empty() || base == "devices" || dir == dir.root_path()) break;
    chain.push_back(MakeNode(dir));
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return chain;
}

}  // namespace zaudio
