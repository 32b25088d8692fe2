#include "app/console/ConsoleCdLookup.h"

#include <cctype>
#include <mutex>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "services/CddbLookup.h"
#include "services/MusicBrainzDisc.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr uint64_t kGeneration = 1;

// Receives the ready message of the lookup.
class ReadyWindow : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == WM_APP_CD_METADATA_READY) generation_ = wParam;
  }
  uint64_t Generation() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
  }

 private:
  std::mutex mutex_;  // guards generation_
  uint64_t generation_ = 0;
};

}  // namespace

int RunCdLookupCommand(const CdMetadataConfig& config, const std::string& drive, bool offline,
                       ThreadPool* pool, std::FILE* out, std::FILE* err) {
  ThreadPool& tasks = pool ? *pool : ThreadPool::Instance();
  CdRom::DiscInfo disc;
  std::string error;
  if (!drive.empty()) {
    if (!CdRom::ReadToc(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(drive[0]))),
                        disc, &error)) {
      std::fprintf(err, "zelvo: %s: %s\n", drive.c_str(), FailureText(error).c_str());
      return kExitFailed;
    }
  } else {
    const std::vector<CdRom::DiscInfo> discs = CdRom::EnumerateAudioDiscs();
    if (discs.empty()) {
      std::fprintf(err, "zelvo: %s\n", LocalizeUtf8("console.no_audio_disc").c_str());
      return kExitFailed;
    }
    disc = discs.front();
  }
  std::fprintf(out, "MusicBrainz disc id  %s\nCDDB id              %s\nTOC                  %s\n",
               CdRom::MusicBrainzDiscId(disc).c_str(), CddbDiscId(disc).c_str(),
               WideToUtf8(MusicBrainzToc(disc)).c_str());

  CdMetadataService service(config, &tasks);
  service.SetNetworkEnabled(!offline);
  auto window = std::make_shared<ReadyWindow>();
  service.Request(window, WM_APP_CD_METADATA_READY, kGeneration, disc, CdRom::DiscKey(disc));
  tasks.WaitIdle("ConsoleCdLookup", ThreadPool::kInfinite);
  CdMetadataResult result;
  if (window->Generation() != kGeneration || !service.TakeResult(kGeneration, result)) {
    std::fprintf(out, "%s\n", LocalizeUtf8("console.cd_not_found").c_str());
    return kExitFailed;
  }
  std::fprintf(out, "album    %s\nartist   %s\nyear     %s\nrelease  %s\n",
               WideToUtf8(result.albumTitle).c_str(), WideToUtf8(result.albumArtist).c_str(),
               WideToUtf8(result.date).c_str(), result.releaseId.c_str());
  // A track without its own artist is the album artist's.
  for (const CdMetadataTrack& t : result.tracks) {
    std::fprintf(out, "%02d  %s \xE2\x80\x94 %s\n", t.number, WideToUtf8(t.title).c_str(),
                 WideToUtf8(t.artist.empty() ? result.albumArtist : t.artist).c_str());
  }
  return kExitOk;
}
