/*
 * Runs one online tag lookup to its end and prints the candidates as numbered rows. The request is
 * asynchronous, so the command queues it on the pool, waits for the pool to go idle and only then
 * takes the results.
 */
#include "app/console/ConsoleTagLookup.h"

#include <vector>

#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Request and TakeResults must be given the same number, which ties the results to this request.
constexpr uint64_t kGeneration = 1;

// The editor's window stands for nothing here: the results are taken once the pool is idle.
class ConsoleWindow : public MessageTarget {
 public:
  void Post(uint32_t, uint64_t, int64_t) override {}
};

}  // namespace

int RunTagLookupCommand(const TagLookupConfig& config, const std::string& title,
                        const std::string& artist, ThreadPool* pool, std::FILE* out) {
  ThreadPool& tasks = pool ? *pool : ThreadPool::Instance();
  TagLookupService service(config, &tasks);
  auto window = std::make_shared<ConsoleWindow>();
  service.Request(window, WM_APP_TAG_LOOKUP_DONE, kGeneration, Utf8ToWide(title),
                  Utf8ToWide(artist));
  // There is no time limit here, and on a shared pool the wait also covers tasks queued by others.
  tasks.WaitIdle("ConsoleTagLookup", ThreadPool::kInfinite);
  std::vector<TagLookupResult> results;
  if (!service.TakeResults(kGeneration, results) || results.empty()) {
    std::fprintf(out, "%s\n", LocalizeUtf8("console.tag_lookup_none").c_str());
    return kExitFailed;
  }
  for (size_t i = 0; i < results.size(); ++i) {
    std::fprintf(out, "%2zu  %s\n", i + 1,
                 TerminalText(WideToUtf8(FormatTagLookupRow(results[i]))).c_str());
  }
  return kExitOk;
}
