// FFmpeg's log goes to the runtime log, never to stderr: a stream on a loopback port nobody
// listens on fails with the decoder's failure, and FFmpeg's line about the refused connection is
// in the runtime log only.
#include "media/FFmpegLogRoute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Failure.h"
#include "foundation/RuntimeLog.h"
#include "lib/ffmpeg/FFmpeg.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace {

TEST(FFmpegLogRoute, ARefusedStreamIsLoggedToTheRuntimeLogAndNotToStderr) {
  ztest::TempDir dir;
  ztest::ScopedEnv logs("LOCALAPPDATA", dir.Str().c_str());
  std::string url;
  uint16_t port = 0;
  {
    ztest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    url = server.Url("/live.mp3");
    port = server.Port();
    server.Stop();
  }
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  RouteFFmpegLogToRuntimeLog();
  testing::internal::CaptureStderr();
  FFmpegAudioDecoder d;
  const bool opened = d.Open(Utf8ToWide(url));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::u16string logPath = RuntimeLog::Instance().LogPath();
  RuntimeLog::Instance().Stop();
  zff::SetLogSink(nullptr);

  EXPECT_FALSE(opened);
  EXPECT_TRUE(FailureIs(d.LastError(), "error.decode.open_url")) << d.LastError();
  EXPECT_EQ(FailureArgs(d.LastError()), std::vector<std::string>{url});
  EXPECT_EQ(err, "");
  const std::string log = ztest::ReadFile(WideToUtf8(logPath));
  EXPECT_NE(log.find("FFmpeg error: [tcp @ "), std::string::npos) << log;
  EXPECT_NE(log.find("Connection to tcp://127.0.0.1:" + std::to_string(port)), std::string::npos)
      << log;
}

}  // namespace
