/*
 * The class and the device meet only through files: the constructor writes the ALSA configuration,
 * a program run with CommandPrefix reads it, and Read adds up what the report holds. Read parses
 * the whole report each time, so Clear comes before a run whose figures must stand alone.
 */
#include "support/PacedAlsaDevice.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ztest {

// For build/bin the module is looked up in build/lib. A trailing slash on binFolder would make
// parent_path return build/bin itself.
PacedAlsaDevice::PacedAlsaDevice(const std::filesystem::path& home,
                                 const std::filesystem::path& binFolder)
    : home_(home),
      module_(binFolder.parent_path() / "lib" / "libasound_module_pcm_zelvo_paced.so"),
      report_(home / "paced-device.txt") {
  std::filesystem::create_directories(home_);
  std::ofstream rc(home_ / ".asoundrc", std::ios::trunc);
  rc << "pcm_type.zelvo_paced { lib \"" << module_.string() << "\" }\n"
     << "pcm.!default {\n"
     << "  type zelvo_paced\n"
     << "  report \"" << report_.string() << "\"\n"
     << "  hint { show on description \"Paced test device\" }\n"
     << "}\n";
}

std::string PacedAlsaDevice::CommandPrefix() const {
  // ALSA's configuration makes a running PulseAudio the default device over the home's own: the
  // server named is one that is never there.
  return "HOME=\"" + home_.string() + "\" PULSE_SERVER=\"unix:" + (home_ / "no-server").string() +
         "\" ";
}

bool PacedAlsaDevice::ModuleBuilt() const { return std::filesystem::exists(module_); }

// A missing report gives all zeros, so check closes before trusting a zero underruns.
PacedAlsaDevice::Report PacedAlsaDevice::Read() const {
  Report r;
  std::ifstream in(report_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string a, b, c;
    if (line.rfind("gap ", 0) == 0) {
      Report::Gap gap;
      if (fields >> a >> gap.fromNs >> gap.toNs) r.gaps.push_back(gap);
      continue;
    }
    uint64_t underruns = 0, frames = 0, starts = 0;
    // A line without all three label and number pairs is skipped whole.
    if (!(fields >> a >> underruns >> b >> frames >> c >> starts)) continue;
    ++r.closes;
    r.underruns += underruns;
    r.frames += frames;
    r.starts += starts;
    std::string d;
    uint64_t longest = 0;
    // The fourth pair is optional, and the maximum is kept, not the sum.
    if (fields >> d >> longest) r.longestGapUs = std::max(r.longestGapUs, longest);
  }
  return r;
}

void PacedAlsaDevice::Clear() const {
  // The error code keeps remove from throwing.
  std::error_code ec;
  std::filesystem::remove(report_, ec);
}

}  // namespace ztest
