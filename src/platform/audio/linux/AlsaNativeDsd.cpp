#include "platform/audio/linux/AlsaNativeDsd.h"

namespace zaudio {

std::vector<KsInterfaceEntry> AlsaNativeDsdSystem::EnumerateInterfaces(KsInterfaceClass) {
  return {};
}

std::vector<std::u16string> AlsaNativeDsdSystem::TopologyAdapterPaths(const std::u16string&) {
  return {};
}

std::unique_ptr<NativeDsdFilter> AlsaNativeDsdSystem::OpenFilter(const std::u16string&,
                                                                 uint32_t& error) {
  error = kKsErrFileNotFound;
  return nullptr;
}

}  // namespace zaudio
