/*
 * Turns paths as the user gives them into sorted batches: playable files, ZIP track groups, M3U
 * lists, folders, and paths left out with a reason. ExpandOpenPath opens folders one level deep
 * and notes in PathFound what it learnt about each entry, which lets ClassifyOpenPaths skip a
 * second look at the disk when it builds the batch. Drops take another road, ReadDroppedFiles,
 * which keeps archives and lists whole and remembers the folders, so that CollectAudioFilesDeep
 * can walk them later. The file type is settled by TypeOf before a path's content is probed,
 * because opening a FIFO or a device could block. Apart from the runtime log no state is kept
 * between calls: results go into the caller's containers, and long work watches the caller's
 * cancel flag.
 */
#include "app/intake/PathIntake.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unordered_set>
#include <utility>

#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "library/M3u.h"
#include "media/AudioFileTypes.h"
#include "media/LocalPaths.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/PlayableAudio.h"
#include "media/ZipAudio.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"
#include "skin/SkinPackageSource.h"

namespace fs = std::filesystem;

namespace {

// Counted in files found, not in folders visited: CollectAudioFilesDeep reports when the count
// enters a new block of this size.
constexpr size_t kProgressEvery = 32;
constexpr std::u16string_view kCdScheme = u"cd-audio://";

// Folds A to Z and leaves other units as they are, so the suffix test below does not depend on the
// locale.
char16_t AsciiLowerUnit(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::u16string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (AsciiLowerUnit(tail[i]) != AsciiLowerUnit(suffix[i])) return false;
  }
  return true;
}

fs::path ToFsPath(std::u16string_view path) { return fs::path(PathToBytes(path)); }

// A name from the file system (or the command line) as wide text: its bytes, UTF-8 or not, so it
// opens the very file it names (lib/text/PathBytes.h).
std::u16string NameToWide(std::string_view bytes) { return PathFromBytes(bytes); }

// A failed query counts as "not a regular file", since the error code is dropped and nothing is
// thrown. Links are followed.
bool IsRegularFile(std::u16string_view path) {
  std::error_code ec;
  return fs::is_regular_file(ToFsPath(path), ec);
}

// Missing covers more than an absent file: TypeOf also gives it for locations it does not ask the
// file system about, so a stream or a ZIP entry that comes back Missing may still be playable.
enum class FileType : uint8_t { Missing, Folder, Regular, Special };

// What the file system holds at a location, by one status query. Streams, ZIP entries and CD
// tracks are never asked for. A named path that is neither a folder nor a regular file (a FIFO, a
// socket, a device) is special: its data is never read, since a read could wait for ever. One log
// line says so.
FileType TypeOf(const MediaSource::Location& path) {
  using MediaSource::LocationKind;
  // Unknown locations are still queried, because the text may name a real file or folder after
  // all.
  if (path.Kind() != LocationKind::LocalFile && path.Kind() != LocationKind::Unknown)
    return FileType::Missing;
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is a Folder and a dangling link is Missing.
  if (::stat(PathToBytes(path.Text()).c_str(), &st) != 0) return FileType::Missing;
  if (S_ISDIR(st.st_mode)) return FileType::Folder;
  if (S_ISREG(st.st_mode)) return FileType::Regular;
  if (path.Kind() == LocationKind::Unknown) return FileType::Missing;  // a location, not a file
  RuntimeLog::Instance().WriteLine("intake: skipped " + WideToUtf8(path.Text()) +
                                   ": not a regular file");
  return FileType::Special;
}

bool IsZipFileName(const MediaSource::Location& path) {
  return EndsWithNoCase(path.Text(), u".zip");
}

// Why a regular file that is not taken was left out: it cannot be read (for lack of permission,
// or otherwise), or it holds no audio.
LeftOutReason RegularFileReason(const MediaSource::Location& path) {
  // Repeats the first half of IsPlayablePath to tell its two refusals apart: the path is not an
  // audio file at all, or it is one whose content was refused. The second case first asks whether
  // the file can be opened, since a file that cannot be read says nothing about its content.
  if (!IsAudioFile(path)) return LeftOutReason::NotAudio;
  switch (MediaSource::LocalOpenProblemOf(path.Text())) {
    case MediaSource::LocalOpenProblem::None:
      // What the file holds, where that is known.
      switch (MediaSource::JudgeAudio(path)) {
        case MediaSource::AudioVerdict::OtherFormat:
          return LeftOutReason::WebPage;
        case MediaSource::AudioVerdict::TagsOnly:
          return LeftOutReason::TagsOnly;
        default:
          return LeftOutReason::NotAudio;
      }
    case MediaSource::LocalOpenProblem::Missing:
      return LeftOutReason::NotFound;
    case MediaSource::LocalOpenProblem::AccessDenied:
      return LeftOutReason::NoPermission;
    case MediaSource::LocalOpenProblem::Folder:
    case MediaSource::LocalOpenProblem::Other:
      break;
  }
  return LeftOutReason::Unreadable;
}

// Whether a folder can be listed (false for lack of permission or another failure).
bool FolderListable(const std::u16string& folder, LeftOutReason* why) {
  // Asks for the outcome alone, not the entries. It writes to why just on failure, so a caller can
  // preset the reason that holds for a folder that lists well but has no audio.
  uint32_t error = 0;
  if (zfs::ListDirectory(folder, nullptr, &error)) return true;
  *why = error == zfs::kErrorAccessDenied ? LeftOutReason::NoPermission : LeftOutReason::Unreadable;
  return false;
}

// Lists a folder's direct entries: regular playable files into files, sub-folders into folders
// (when given), counting the files in found (when given). Stops quietly at the first error.
void ListFolder(const std::u16string& folder, PathList* files, PathList* folders,
                const std::atomic<bool>* cancel, bool* cancelled,
                std::atomic<size_t>* found = nullptr) {
  std::error_code ec;
  // With skip_permission_denied a forbidden folder looks like an empty one here and gives no
  // error. Callers that must tell the two apart ask FolderListable afterwards.
  fs::directory_iterator it(ToFsPath(folder), fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    // Read before each entry, since IsPlayablePath may have to probe the file. The flag in
    // cancelled must be given whenever cancel is; files gathered so far stay in the output for the
    // caller to discard.
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      *cancelled = true;
      return;
    }
    std::u16string path = NameToWide(it->path().native());
    std::error_code statEc;
    // The status of the link's target, so a linked folder is listed as a sub-folder. That is why
    // the deep scan has to guard against loops.
    const fs::file_status status = it->status(statEc);
    if (statEc) continue;
    if (fs::is_directory(status)) {
      if (folders) folders->push_back(std::move(path));
    } else if (fs::is_regular_file(status) && IsPlayablePath(path)) {
      files->push_back(std::move(path));
      if (found) found->fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// Percent-decodes a "file://" URL's path; "" when it holds an invalid escape or a NUL.
std::string DecodeFileUrl(std::string_view url) {
  std::string_view rest = url.substr(7);  // after "file://"
  if (!rest.empty() && rest.front() != '/') {
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (host != "localhost" || slash == std::string_view::npos) return {};
    rest = rest.substr(slash);
  }
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out += rest[i];
      continue;
    }
    // Both digits must lie inside the text: in "/a%4" the '%' is at 2 and 2 + 2 reaches the size
    // 4, so the whole URL is refused rather than read past its end.
    if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      return {};
    }
    const char hex[3] = {rest[i + 1], rest[i + 2], 0};
    const char c = static_cast<char>(std::strtol(hex, nullptr, 16));
    // A NUL would end the path early once it is handed to the system as a C string, and so name a
    // different file.
    if (c == 0) return {};
    out += c;
    i += 2;
  }
  return out;
}

}  // namespace

// IsPlayableAudio is asked just for paths that IsAudioFile accepts. Callers rule out special files
// before they come here.
bool IsPlayablePath(const MediaSource::Location& path) {
  return IsAudioFile(path) && MediaSource::IsPlayableAudio(path);
}

bool IsPlayablePath(std::u16string_view path) {
  return IsPlayablePath(MediaSource::Location(std::u16string(path)));
}

// One buffer is refilled for each entry and passed on without being moved from, so its storage
// serves the next CopyInto.
IntakePaths ToIntakePaths(PathsView paths) {
  IntakePaths out;
  out.reserve(paths.size());
  std::u16string path;
  for (size_t i = 0; i < paths.size(); ++i) {
    paths.CopyInto(i, path);
    out.push_back({MediaSource::Location(path)});
  }
  return out;
}

PathList IntakeTexts(const IntakePaths& paths) {
  PathList out;
  out.reserve(paths.size());
  for (const IntakePath& path : paths) out.push_back(path.location.Text());
  return out;
}

// Compares name by name, so a folder's content stays together. "/a/b" sorts before "/a b", because
// the name "a" is less than "a b"; a plain text compare would put the space before the slash and
// reverse them. Names compare by UTF-16 unit, so capitals come before small letters. It must stay
// a strict ordering, as std::stable_sort relies on it.
bool PathOrderLess(std::u16string_view a, std::u16string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (true) {
    const bool aEnd = i >= a.size();
    const bool bEnd = j >= b.size();
    if (aEnd || bEnd) return aEnd && !bEnd;
    size_t ai = i;
    while (ai < a.size() && a[ai] != u'/') ++ai;
    size_t bj = j;
    while (bj < b.size() && b[bj] != u'/') ++bj;
    const std::u16string_view ca = a.substr(i, ai - i);
    const std::u16string_view cb = b.substr(j, bj - j);
    if (ca != cb) return ca < cb;
    // Steps over the slash, or stays at the end of the text. For "/a" against "/a/b" the first
    // side is now used up and the other is not, so the shorter path is the lesser one.
    i = ai < a.size() ? ai + 1 : ai;
    j = bj < b.size() ? bj + 1 : bj;
    // "a/" against "a": the one with a further component sorts after.
    if ((i >= a.size()) != (j >= b.size())) return i >= a.size();
  }
}

void SortInPathOrder(PathList& paths) {
  // "a" and "a/" compare as equal, and the stable sort leaves such pairs in the order they came.
  std::stable_sort(paths.begin(), paths.end(), PathOrderLess);
}

// The folder's own files, without its sub-folders. A cancelled listing returns an empty list,
// which looks the same as a folder without audio, so callers that pass cancel must read the flag
// themselves.
PathList ListFolderAudio(const std::u16string& folder, const std::atomic<bool>* cancel,
                         std::atomic<size_t>* found) {
  PathList files;
  bool cancelled = false;
  ListFolder(folder, &files, nullptr, cancel, &cancelled, found);
  if (cancelled) return {};
  SortInPathOrder(files);
  return files;
}

// Appends to out and leaves repeats in. Both found and leftOut may be null; without leftOut,
// refused paths vanish without a word. Paths that are not on the disk still get their chance at
// IsPlayablePath, which is how a stream or a ZIP entry passes through as NotProbed.
void ExpandOpenPath(const MediaSource::Location& path, IntakePaths& out,
                    const std::atomic<bool>* cancel, std::atomic<size_t>* found,
                    std::vector<LeftOutPath>* leftOut) {
  if (path.Empty()) return;
  const FileType type = TypeOf(path);
  if (type == FileType::Folder) {
    PathList files = ListFolderAudio(path.Text(), cancel, found);
    // The flag is read again because a cancelled listing comes back empty too, and would otherwise
    // be told to the user as a folder without audio.
    if (files.empty() && leftOut && !(cancel && cancel->load(std::memory_order_relaxed))) {
      // FolderListable replaces this reason if the folder could not be listed; if it could, the
      // preset stands.
      LeftOutReason why = LeftOutReason::FolderNoAudio;
      FolderListable(path.Text(), &why);
      leftOut->push_back({path.Text(), why});
    }
    for (std::u16string& file : files)
      out.push_back({MediaSource::Location(std::move(file)), PathFound::PlayableFile});
    return;
  }
  if (type == FileType::Special) {
    if (leftOut) leftOut->push_back({path.Text(), LeftOutReason::NotRegular});
    return;
  }
  const bool regular = type == FileType::Regular;
  // Archives and lists are kept whole here and come before the playable test; reading them is left
  // to later steps.
  if (regular && IsZipFileName(path)) {
    out.push_back({path, PathFound::ZipFile});
  } else if (regular && IsM3uPath(path)) {
    out.push_back({path});
  } else if (IsPlayablePath(path)) {
    out.push_back({path, regular ? PathFound::PlayableFile : PathFound::NotProbed});
  } else if (leftOut) {
    leftOut->push_back({path.Text(), regular ? RegularFileReason(path) : LeftOutReason::NotFound});
  }
}

// Builds one sentence in up to three layers: each path put into its reason's text, the count of
// the unnamed rest around those, then the outer message. An empty list gives "".
std::u16string LeftOutText(const std::vector<LeftOutPath>& leftOut) {
  // A hand-off of thousands of such files names the first few: the line stays a line.
  constexpr size_t kNamed = 8;
  if (leftOut.empty()) return {};
  const std::u16string separator = Localize("msg.intake_separator");
  std::u16string named;
  for (size_t i = 0; i < leftOut.size() && i < kNamed; ++i) {
    // The key for NotAudio, which the switch leaves unchanged. A new reason needs its own case, or
    // it is reported as this one.
    const char* key = "msg.intake_not_audio";
    switch (leftOut[i].reason) {
      case LeftOutReason::NotAudio:
        break;
      case LeftOutReason::WebPage:
        key = "msg.intake_web_page";
        break;
      case LeftOutReason::TagsOnly:
        key = "msg.intake_tags_only";
        break;
      case LeftOutReason::NotFound:
        key = "msg.intake_not_found";
        break;
      case LeftOutReason::NotRegular:
        key = "msg.intake_not_regular";
        break;
      case LeftOutReason::NoPermission:
        key = "msg.intake_no_permission";
        break;
      case LeftOutReason::Unreadable:
        key = "msg.intake_unreadable";
        break;
      case LeftOutReason::FolderNoAudio:
        key = "msg.intake_folder_no_audio";
        break;
      case LeftOutReason::TreeNoAudio:
        key = "msg.intake_tree_no_audio";
        break;
    }
    if (i > 0) named += separator;
    named += LocalizeFormat1(key, leftOut[i].path);
  }
  if (leftOut.size() > kNamed) {
    // With 11 paths left out, 8 are named and more is 3. CountKey picks the form of the text that
    // suits that number.
    const size_t more = leftOut.size() - kNamed;
    named = LocalizeFormat(CountKey("msg.intake_left_out_more", more).c_str(),
                           {named, LocalizeNumberWide(more)});
  }
  return LocalizeFormat1("msg.intake_left_out", named);
}

// The plain-text form: what was found about each path and the reasons for refusals are dropped, so
// a later classification has to look at the disk again.
void ExpandOpenPath(const std::u16string& path, PathList& out) {
  IntakePaths expanded;
  ExpandOpenPath(MediaSource::Location(path), expanded);
  for (IntakePath& p : expanded) out.push_back(p.location.Text());
}

namespace {

// Whether a path holds a ".." name.
bool HasParentStep(std::string_view path) {
  // Tests for a whole name, not just two dots: "/a/../b" counts, while "/a..b" and "/a/.../b" do
  // not. The search moves on by one character so that overlapping dots are seen.
  for (size_t at = path.find(".."); at != std::string_view::npos; at = path.find("..", at + 1)) {
    const bool starts = at == 0 || path[at - 1] == '/';
    const bool ends = at + 2 == path.size() || path[at + 2] == '/';
    if (starts && ends) return true;
  }
  return false;
}

// An absolute path with its "." and ".." names taken as the kernel takes them: ".." after a
// symbolic link is the parent of where the link leads, not the folder that holds the link;
// after any other name (or one that is not there) it drops that name.
std::string ResolveParentSteps(std::string_view path) {
  // Holds the path built so far without a trailing slash; empty stands for the root. Each name is
  // appended with its slash in front, which also folds repeated slashes into one.
  std::string out;
  for (size_t i = 0; i < path.size();) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i == path.size()) break;
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(i, end - i);
    i = end;
    if (name == ".") continue;
    if (name == "..") {
      std::error_code ec;
      // Suppose "/w/link" leads to "/m/a" and the path is "/w/link/../x.mp3". At ".." out becomes
      // "/m/a", loses its last name to give "/m", and ends as "/m/x.mp3", not "/w/x.mp3". If the
      // link cannot be resolved, out is unchanged and just the link's own name is dropped.
      if (!out.empty() && fs::is_symlink(fs::symlink_status(out, ec))) {
        const fs::path real = fs::canonical(out, ec);
        if (!ec) out = real.string();
      }
      // At the root there is no slash to find, so ".." leaves out empty and cannot climb any
      // higher.
      const size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    out += '/';
    out += name;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace

// Gives "" for what is not a path: an empty argument, an option, or a file URL that cannot be
// decoded. A file whose name starts with '-' can still be given as "./-x", since the test looks at
// the first character alone. Network addresses return unchanged, because joining them to the
// working folder or normalising their slashes would break them.
std::u16string AbsoluteArgumentPath(std::string_view arg, const std::string& workingFolder) {
  if (arg.empty() || arg.front() == '-') return {};
  std::string local;
  if (arg.size() > 7 && EqualsNoCase(Utf8ToWide(arg.substr(0, 7)), u"file://")) {
    local = DecodeFileUrl(arg);
    if (local.empty()) return {};
  } else if (MediaSource::IsNetworkUrlText(Utf8ToWide(arg))) {
    return Utf8ToWide(arg);
  } else {
    local = std::string(arg);
  }
  if (local.front() != '/') local = (fs::path(workingFolder) / local).string();
  // ".." is taken as the kernel takes it (after a link, where the link leads); the rest as
  // written, made lexically normal.
  local = HasParentStep(local) ? ResolveParentSteps(local)
                               : fs::path(local).lexically_normal().string();
  return NameToWide(local);
}

// Keeps the order of the arguments; a folder's files take the folder's place, sorted among
// themselves. Relative arguments are resolved against the working folder as it is at the time of
// the call.
PathList CollectCommandLinePaths(const std::vector<std::string>& args) {
  std::error_code ec;
  const std::string working = fs::current_path(ec).string();
  PathList out;
  for (const std::string& arg : args) {
    const std::u16string path = AbsoluteArgumentPath(arg, working);
    if (!path.empty()) ExpandOpenPath(path, out);
  }
  return out;
}

// Each path is closed by a NUL and the list by one more, so "/a" and "/b" give "/a", NUL, "/b",
// NUL, NUL. An empty list gives a single NUL. An empty path inside the list would read as its end.
std::u16string JoinPathsWithNul(const PathList& paths) {
  std::u16string text;
  for (const std::u16string& path : paths) {
    text += path;
    text += u'\0';
  }
  text += u'\0';
  return text;
}

// Gathers the tracks of one archive in one group, whether they came from the archive itself or
// from single members. Merging skips tracks already there; a new group takes its tracks as given,
// without a check for repeats.
void OpenPathBatch::AddZipTracks(const std::u16string& archive, const PathList& tracks) {
  // Set before the empty test, so an archive without audio still counts as met although it adds no
  // group.
  zipMet = true;
  if (tracks.empty()) return;
  for (ZipTrackGroup& group : zipGroups) {
    if (SamePath(group.archivePath, archive)) {
      for (const std::u16string& track : tracks) {
        if (!ContainsPath(group.tracks, track)) group.tracks.push_back(track);
      }
      return;
    }
  }
  ZipTrackGroup group;
  group.archivePath = archive;
  group.name = zfs::LastComponent(archive);
  if (group.name.empty()) group.name = archive;
  group.tracks = tracks;
  zipGroups.push_back(std::move(group));
}

// Sorts a batch into loose files and archive groups. files and fileLocations are filled in step
// and must stay parallel, entry for entry. The cancel flag is read between items and ends the loop
// early with what was gathered so far, so the caller has to check its own flag before using the
// result.
OpenPathBatch ClassifyOpenPaths(const IntakePaths& paths, const std::atomic<bool>* cancel) {
  OpenPathBatch batch;
  for (const IntakePath& item : paths) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    const MediaSource::Location& path = item.location;
    // ExpandOpenPath has already probed these, so they are taken with no further query or read,
    // which matters for large batches.
    if (item.found == PathFound::PlayableFile) {
      batch.files.push_back(path.Text());
      batch.fileLocations.push_back(item);
      continue;
    }
    // Network streams are passed over here and leave no trace in the batch.
    if (path.IsNetworkStream()) continue;
    const FileType type = item.found == PathFound::ZipFile ? FileType::Regular : TypeOf(path);
    if (type == FileType::Folder) {
      PathList files = ListFolderAudio(path.Text());
      for (const std::u16string& file : files)
        batch.fileLocations.push_back({MediaSource::Location(file), PathFound::PlayableFile});
      batch.files.insert(batch.files.end(), files.begin(), files.end());
      continue;
    }
    if (type == FileType::Regular && IsZipFileName(path)) {
      // A skin package is no music archive: it is passed over without setting zipMet, so it does
      // not count as an archive without audio.
      if (ZipHoldsSkin(path.Text())) continue;
      PathList tracks;
      std::string error;
      if (ZipAudio::ListAudioEntries(path.Text(), tracks, &error)) {
        batch.AddZipTracks(path.Text(), tracks);
      } else {
        batch.zipMet = true;
        // Keeps the first error that has a text, together with its archive. Later failures do not
        // overwrite it, so the message and the name belong to each other.
        if (batch.zipError.empty() && !error.empty()) {
          batch.zipError = error;
          batch.zipErrorArchive = path.Text();
        }
      }
      continue;
    }
    if (path.IsZipAudioUrl()) {
      // A member dropped on its own joins its archive's group. If the whole archive came earlier
      // in the batch, the member is already there and AddZipTracks adds nothing.
      if (!path.ZipArchive().empty()) batch.AddZipTracks(path.ZipArchive(), {path.Text()});
      continue;
    }
    // The type is tested first so that IsPlayablePath does not get to probe a FIFO or a device.
    if (type != FileType::Special && IsPlayablePath(path)) {
      batch.files.push_back(path.Text());
      batch.fileLocations.push_back(
          {path, type == FileType::Regular ? PathFound::PlayableFile : PathFound::NotProbed});
    }
  }
  return batch;
}

OpenPathBatch ClassifyOpenPaths(const PathList& paths, const std::atomic<bool>* cancel) {
  return ClassifyOpenPaths(ToIntakePaths(paths), cancel);
}

// Reads a drop without opening archives or lists. audioArchiveDropped and leftOut may be null.
// Files and fileLocations grow in step; lists go to m3uLists, so their place among the dropped
// files is not kept.
DroppedFiles ReadDroppedFiles(const PathList& dropped, bool* audioArchiveDropped,
                              std::vector<LeftOutPath>* leftOut) {
  if (audioArchiveDropped) *audioArchiveDropped = false;
  DroppedFiles out;
  for (const std::u16string& text : dropped) {
    if (text.empty()) continue;
    const MediaSource::Location path(text);
    const FileType type = TypeOf(path);
    if (type == FileType::Folder) {
      PathList files = ListFolderAudio(text);
      LeftOutReason why = LeftOutReason::FolderNoAudio;
      // A folder that cannot be listed is reported and left at that. One that can be listed but
      // has no audio of its own still goes into folders, since its sub-folders may hold some for
      // the deep scan to find.
      if (files.empty() && !FolderListable(text, &why)) {
        if (leftOut) leftOut->push_back({text, why});
        continue;
      }
      for (const std::u16string& file : files)
        out.fileLocations.push_back({MediaSource::Location(file), PathFound::PlayableFile});
      out.files.insert(out.files.end(), files.begin(), files.end());
      out.folders.push_back(text);
    } else if (type == FileType::Regular && IsZipFileName(path)) {
      // Skin packages are neither taken nor reported as left out.
      if (ZipHoldsSkin(text)) continue;
      out.files.push_back(text);
      out.fileLocations.push_back({path, PathFound::ZipFile});
      out.audioArchiveDropped = true;
      if (audioArchiveDropped) *audioArchiveDropped = true;
    } else if (IsM3uPath(path) && type == FileType::Regular) {
      out.m3uLists.push_back(text);
    } else if (type != FileType::Special && IsPlayablePath(path)) {
      out.files.push_back(text);
      out.fileLocations.push_back(
          {path, type == FileType::Regular ? PathFound::PlayableFile : PathFound::NotProbed});
    } else if (leftOut) {
      // Starts from "not found" and is corrected by type, so the reason for a regular file, which
      // may need the file to be opened, is worked out just for files that were refused.
      LeftOutReason why = LeftOutReason::NotFound;
      if (type == FileType::Special) why = LeftOutReason::NotRegular;
      if (type == FileType::Regular) why = RegularFileReason(path);
      leftOut->push_back({text, why});
    }
  }
  return out;
}

// Walks the folders with a stack of its own instead of recursion, so deep trees do not use up the
// thread's stack. Cancelling empties result, so a partial scan is not mistaken for a whole one.
// Folders that cannot be queried are skipped. progress may be empty; it runs on the calling
// thread.
void CollectAudioFilesDeep(const PathList& folders, PathList& result,
                           const std::atomic<bool>& cancel,
                           const std::function<void(size_t)>& progress) {
  result.clear();
  PathList stack;
  for (const std::u16string& folder : folders) {
    if (!folder.empty()) stack.push_back(folder);
  }
  // Device and inode identify a folder whatever name led to it. Besides stopping link loops, this
  // keeps a folder from being scanned twice when it is dropped together with its parent.
  std::set<std::pair<dev_t, ino_t>> visited;
  size_t reported = 0;
  while (!stack.empty()) {
    const std::u16string folder = std::move(stack.back());
    stack.pop_back();
    if (cancel.load(std::memory_order_relaxed)) {
      result.clear();
      return;
    }
    struct stat st {};
    if (::stat(PathToBytes(folder).c_str(), &st) != 0) continue;
    if (!visited.insert({st.st_dev, st.st_ino}).second) continue;  // a link back into the tree
    PathList files;
    PathList subFolders;
    bool cancelled = false;
    ListFolder(folder, &files, &subFolders, &cancel, &cancelled);
    if (cancelled) {
      result.clear();
      return;
    }
    for (std::u16string& file : files) {
      result.push_back(std::move(file));
      // The quotient changes at 32, 64, 96 files and so on, so progress is called once per block
      // and not for each file.
      if (progress && result.size() / kProgressEvery != reported) {
        reported = result.size() / kProgressEvery;
        progress(result.size());
      }
    }
    for (std::u16string& sub : subFolders) stack.push_back(std::move(sub));
  }
  // The closing report gives the exact total, for example 70 after the reports at 32 and 64, and 0
  // when nothing was found.
  if (progress) progress(result.size());
  // The stack takes the last sub-folder first, so the order of discovery means nothing to the
  // user; sorting at the end puts the result in path order.
  SortInPathOrder(result);
}

// The first entry that SamePath accepts, or -1 when there is none or path is empty. It walks the
// list from the front, so calling it for each entry of a long list grows with the square of the
// length.
int32_t IndexOfPath(PathsView list, std::u16string_view path) {
  if (path.empty()) return -1;
  std::u16string item;
  for (size_t i = 0; i < list.size(); ++i) {
    list.CopyInto(i, item);
    if (SamePath(item, path)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool ContainsPath(PathsView list, std::u16string_view path) { return IndexOfPath(list, path) >= 0; }

// Removes each entry that names the same file, by text or by device and inode, so hard links and
// symbolic links to it go as well. If path no longer exists, the text comparison alone decides.
// path must not view an entry of list, because erasing moves the strings while the test still
// reads it. Returns whether anything was removed.
bool RemovePathFromList(PathList& list, std::u16string_view path) {
  const size_t before = list.size();
  struct stat target {};
  const bool targetExists = ::stat(PathToBytes(path).c_str(), &target) == 0;
  std::erase_if(list, [&](const std::u16string& entry) {
    if (SamePath(entry, path)) return true;
    if (!targetExists) return false;
    struct stat st {};
    return ::stat(PathToBytes(entry).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
           st.st_ino == target.st_ino;
  });
  return list.size() < before;
}

bool IsPlainLocalFilePath(std::u16string_view path) {
  if (path.empty()) return false;
  if (path.size() >= kCdScheme.size() && EqualsNoCase(path.substr(0, kCdScheme.size()), kCdScheme))
    return false;
  if (MediaSource::IsNetworkStream(path)) return false;
  if (path.size() > 2 && path.find(u"://") != std::u16string_view::npos) return false;
  if (MediaSource::IsRemotePath(path)) return false;
  return !IsRegularFile(path);
}

bool DropRepeatedPaths(PathList& paths, const std::atomic<bool>* cancel) {
  std::vector<bool> kept;
  // Compared against an empty list, so the marks concern repeats within paths alone. On false the
  // function returns before any entry is moved.
  if (!MarkNewImportPaths(PathList(), paths, kept, cancel)) return false;
  size_t out = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!kept[i]) continue;
    // Closes the gaps in place and keeps the order: with marks 1, 0, 1 the entry at 2 moves to 1
    // and the list shrinks to 2. The index test avoids moving a string onto itself.
    if (out != i) paths[out] = std::move(paths[i]);
    ++out;
  }
  paths.resize(out);
  return true;
}

// Decides whether a list's entry can be taken as audio from its text, sparing a file query here.
// It has to be an absolute path; relative entries, addresses and archives get false and need the
// fuller classification.
bool TakesListEntryByName(std::u16string_view path) {
  if (path.empty() || path.front() != u'/') return false;
  if (path.find(u"://") != std::u16string_view::npos) return false;
  if (EndsWithNoCase(path, u".zip")) return false;
  // Without a ':' no address rule applies: the name's extension decides, and no location is made
  // for each of a million entries.
  if (path.find(u':') == std::u16string_view::npos)
    return IsAudioExtension(MediaSource::PathExtension(path));
  return IsAudioFile(path);
}

// The position in UTF-16 units, or -1 without a dot. Folder names are not set apart: "a.b/c" gives
// 1, though the file's own name has no dot.
int32_t LastDotIndex(std::u16string_view text) {
  const size_t dot = text.rfind(u'.');
  return dot == std::u16string_view::npos ? -1 : static_cast<int32_t>(dot);
}
