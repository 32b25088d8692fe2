// The XDG shell integration in temporary XDG folders, checked with the desktop's own tools.

#include "app/shell/ShellIntegration.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/RequiredTools.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs a command built only from fixed words and test folders; returns its output and status.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  // popen hands over only standard output; the redirection adds the error text, so a failing
  // tool's complaint reaches the assertion message. It binds to the last command of a compound
  // line.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // The status is left untouched here, which is why callers that check it start it at -1.
  if (!pipe) return out;
  char buffer[512];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // This is a wait status, not a plain exit code; zero still means a normal exit with code 0. The
  // output has been read to its end first, so the child cannot hang on a full pipe while pclose
  // waits for it.
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

// Inside single quotes the shell leaves everything alone except the quote itself, which is written
// by closing, adding an escaped quote and reopening: a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Two layers of escaping add up. Inside the quoted argument a quote, backtick, dollar or backslash
// takes a backslash, and the entry's string rules then double each backslash. So a quote ends up
// behind two backslashes, and a single backslash becomes four. A percent sign is doubled because
// it would otherwise begin a field code, and a newline yields an empty result.
TEST(ShellIntegration, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/opt/zelvo/zelvo", "\"/opt/zelvo/zelvo\""},
      {"/a b/\"q\"", "\"/a b/\\\\\"q\\\\\"\""},
      {"/x/$HOME`id`", "\"/x/\\\\$HOME\\\\`id\\\\`\""},
      {"/x\\y", "\"/x\\\\\\\\y\""},
      {"/100%/z", "\"/100%%/z\""},
      {"/bad\nline", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::QuoteExecArgument(c.in), c.out) << c.in;
}

TEST(ShellIntegration, MimeAppsMergeKeepsEveryOtherLine) {
  const std::string existing =
      "# mine\r\n"
      "[Default Applications]\r\n"
      "audio/flac=other.desktop\r\n"
      "\r\n"
      "[Added Associations]\r\n"
      "audio/flac=other.desktop;zelvo.desktop;\r\n"
      "text/plain=editor.desktop;\r\n"
      "[X-Unknown]\r\n"
      "key=value\r\n";
  const std::string merged = shell::MergeMimeApps(existing);
  // The existing flac association moves zelvo.desktop to the front without listing it twice, while
  // the flac line under the default applications stays as it was. Types that had no line gain one,
  // with the CR LF endings of the input.
  const std::string kept[] = {"# mine\r\n",
                              "audio/flac=other.desktop\r\n",
                              "audio/flac=zelvo.desktop;other.desktop;\r\n",
                              "text/plain=editor.desktop;\r\n",
                              "[X-Unknown]\r\nkey=value\r\n",
                              "audio/mpeg=zelvo.desktop;\r\n",
                              "audio/x-tak=zelvo.desktop;\r\n"};
  for (const std::string& k : kept) EXPECT_NE(merged.find(k), std::string::npos) << k;
  EXPECT_EQ(merged.find("\n\n"), std::string::npos);  // every line keeps CR LF
  EXPECT_EQ(shell::MergeMimeApps(merged), merged);    // registering again changes nothing
  // With no input to copy the line endings from, the new section is written with plain LF.
  EXPECT_NE(shell::MergeMimeApps("").find("[Added Associations]\naudio/mpeg=zelvo.desktop;\n"),
            std::string::npos);
}

// Gives each test its own data, config and cache folders and a small script in place of the
// player.
class ShellFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_);
    // The script writes its first argument, with no newline added, to the name fifo beside itself,
    // so the launch test can compare the argument exactly.
    ztest::WriteFile(exe_, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/fifo\"\n");
    fs::permissions(exe_, fs::perms::owner_all);
  }
  std::string Desktop() const { return (data_ / "applications" / shell::kDesktopFile).string(); }

  // Declared first because the paths below are built from it; it is also destroyed last, after the
  // environment settings that point into it.
  ztest::TempDir root_;
  fs::path data_ = root_ / "data";
  fs::path config_ = root_ / "config";
  // The space, quotes and dollar sign make every entry written by these tests depend on correct
  // quoting.
  fs::path app_ = root_ / "app dir \"q\" $x";
  fs::path exe_ = app_ / "zelvo bin";
  shell::XdgFolders folders_{data_.string(), config_.string()};
  // The library calls get folders_ directly, but tools such as gio run as child processes and find
  // the same folders through the environment.
  ztest::ScopedEnv dataHome_{"XDG_DATA_HOME", data_.string().c_str()};
  ztest::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.string().c_str()};
  ztest::ScopedEnv cacheHome_{"XDG_CACHE_HOME", (root_ / "cache").string().c_str()};
};

TEST_F(ShellFolders, TwoStartsLeaveOneValidUnchangedEntry) {
  ASSERT_TRUE(ztest::HaveTool("desktop-file-validate"));
  ASSERT_TRUE(ztest::HaveTool("update-mime-database"));
  std::string error;
  ASSERT_TRUE(shell::EnsureShellIntegration(folders_, exe_.string(), &error)) << error;
  struct stat first {};
  ASSERT_EQ(::stat(Desktop().c_str(), &first), 0);
  ASSERT_TRUE(shell::EnsureShellIntegration(folders_, exe_.string(), &error)) << error;
  struct stat second {};
  ASSERT_EQ(::stat(Desktop().c_str(), &second), 0);
  // A file replaced by renaming would have another inode, and one written in place another
  // modification time, so both are compared.
  EXPECT_EQ(first.st_ino, second.st_ino);  // not rewritten
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
  // One item in the folder also means that no temporary file was left beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_ / "applications"), fs::directory_iterator{}),
            1);
  int status = -1;
  const std::string out = RunCommand("desktop-file-validate " + ShellQuote(Desktop()), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(fs::exists(data_ / "icons/hicolor/scalable/apps/zelvo.svg"));
  EXPECT_TRUE(fs::exists(data_ / "mime/packages/zelvo-audio.xml"));
  // The database knows the package's types.
  EXPECT_NE(ztest::ReadFile(data_ / "mime/globs2").find("audio/x-tak:*.tak"), std::string::npos);
}

// The start leaves the type database's update to a thread of its own: it returns with the files
// written, and the database comes to know the types without the caller waiting for it.
TEST_F(ShellFolders, ABackgroundRefreshBringsTheTypeDatabaseUpToDate) {
  ASSERT_TRUE(ztest::HaveTool("update-mime-database"));
  std::string error;
  ASSERT_TRUE(shell::EnsureShellIntegration(folders_, exe_.string(), &error,
                                            shell::MimeRefresh::Background))
      << error;
  EXPECT_TRUE(fs::exists(data_ / "mime/packages/zelvo-audio.xml"));
  // Reads the file anew at each call, since the database is being written by another thread's
  // work.
  const auto knows = [&] {
    return ztest::ReadFile(data_ / "mime/globs2").find("audio/x-tak:*.tak") != std::string::npos;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!knows() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Asks once more after the loop, so an update that lands right at the deadline still counts.
  EXPECT_TRUE(knows());
}

TEST_F(ShellFolders, RegisteredTypesNameZelvoAndKeepOthers) {
  ASSERT_TRUE(ztest::HaveTool("gio"));
  ASSERT_TRUE(ztest::HaveTool("update-mime-database"));
  ztest::WriteFile(
      config_ / "mimeapps.list",
      "[Added Associations]\r\ntext/plain=editor.desktop;\r\n# note\r\n[X-Other]\r\na=b\r\n");
  std::string error;
  // The entry is installed before the types are registered, because gio lists only applications
  // whose desktop file it can find.
  ASSERT_TRUE(shell::EnsureShellIntegration(folders_, exe_.string(), &error)) << error;
  ASSERT_TRUE(shell::RegisterFileAssociations(folders_, &error)) << error;
  const std::string list = ztest::ReadFile(config_ / "mimeapps.list");
  EXPECT_NE(list.find("text/plain=editor.desktop;\r\n"), std::string::npos);
  EXPECT_NE(list.find("# note\r\n[X-Other]\r\na=b\r\n"), std::string::npos);
  for (const shell::AudioFileType& t : shell::AudioFileTypes()) {
    const std::string out = RunCommand(std::string("gio mime ") + t.mimeType);
    // The colon and space tie the match to the line where gio names the default application; the
    // registered ones follow on lines of their own.
    EXPECT_NE(out.find(std::string(": ") + shell::kDesktopFile), std::string::npos)
        << t.extension << "\n"
        << out;
  }
}

TEST_F(ShellFolders, EntryStartsAnExecutableWithSpacesAndQuotes) {
  ASSERT_TRUE(ztest::HaveTool("gio"));
  ASSERT_TRUE(ztest::HaveTool("update-mime-database"));
  std::string error;
  ASSERT_TRUE(shell::EnsureShellIntegration(folders_, exe_.string(), &error)) << error;
  const fs::path fifo = app_ / "fifo";
  // The pipe must exist before the launch, or the script's redirection would create an ordinary
  // file of that name.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer that has not been started yet. Having a
  // reader in place also lets the script open its end at once.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string song = (root_ / "a song.flac").string();
  int status = -1;
  const std::string out =
      RunCommand("gio launch " + ShellQuote(Desktop()) + " " + ShellQuote(song), &status);
  // Success here means only that the program was started; what it received arrives later through
  // the pipe.
  ASSERT_EQ(status, 0) << out;
  // The started program writes its argument into the pipe: wait for it (bounded).
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 20000) > 0) {
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read of zero bytes means the script has closed its end, so the argument is complete.
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got, song);
}

}  // namespace
