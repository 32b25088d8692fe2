#include "foundation/DataFile.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "foundation/JsonScan.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinError.h"

namespace DataFile {

std::u16string TempPath(std::u16string_view path) {
  std::u16string temp(path);
  temp += kTempSuffix;
  return temp;
}

namespace {

bool Fail(const char* key, std::string& error) {
  if (key) error = LocalizeUtf8(key);
  return false;
}

// The temporaries of saves running in this process, which no clean-up may remove.
std::mutex g_liveMutex;
std::multiset<std::u16string> g_liveTemps;  // guarded by g_liveMutex

// Marks a save's temporary live for its scope.
class LiveTemp {
 public:
  explicit LiveTemp(const std::u16string& path) : path_(path) {
    std::lock_guard lock(g_liveMutex);
    g_liveTemps.insert(path_);
  }
  ~LiveTemp() {
    std::lock_guard lock(g_liveMutex);
    g_liveTemps.erase(g_liveTemps.find(path_));
  }
  LiveTemp(const LiveTemp&) = delete;
  LiveTemp& operator=(const LiveTemp&) = delete;

 private:
  std::u16string path_;
};

}  // namespace

void RemoveLeftoverTemps(std::u16string_view folder) {
  const std::u16string_view suffix = kTempSuffix;
  std::vector<std::u16string> names;
  if (!zfs::ListRegularFileNames(folder, &names)) return;
  for (const std::u16string& name : names) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    const std::u16string temp = zfs::JoinPath(folder, name);
    const std::u16string file = temp.substr(0, temp.size() - suffix.size());
    zfs::FileStatus status;
    if (!zfs::GetStatus(file, &status) || !status.exists || !status.isRegular) continue;
    std::lock_guard lock(g_liveMutex);
    if (!g_liveTemps.contains(temp)) zfs::DeleteFile(temp);
  }
}

std::vector<std::u16string> TempsWithoutFile(std::u16string_view folder) {
  const std::u16string_view suffix = kTempSuffix;
  std::vector<std::u16string> names;
  std::vector<std::u16string> temps;
  if (!zfs::ListRegularFileNames(folder, &names)) return temps;
  std::sort(names.begin(), names.end());
  for (const std::u16string& name : names) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    std::u16string temp = zfs::JoinPath(folder, name);
    if (zfs::Exists(std::u16string_view(temp).substr(0, temp.size() - suffix.size()))) continue;
    std::lock_guard lock(g_liveMutex);
    if (!g_liveTemps.contains(temp)) temps.push_back(std::move(temp));
  }
  return temps;
}

namespace {

// Writes the temporary with write, flushes it and renames it over the file.
bool SaveThrough(std::u16string_view path, const std::function<bool(zfs::File&)>& write,
                 const SaveErrorTexts& errorTexts, std::string& error) {
  const std::u16string parent = zfs::ParentPath(path);
  if (!parent.empty()) zfs::CreateDirectories(parent);
  // The old file is never deleted first: until the rename it stays complete, and after a failed
  // rename the temporary holds the new text.
  const std::u16string temp = TempPath(path);
  const LiveTemp live(temp);
  {
    zfs::File file;
    if (!file.Open(temp, zfs::OpenMode::CreateTruncate)) {
      return Fail(errorTexts.tempNotCreated, error);
    }
    if (!write(file) || !file.Flush()) {
      // A part-written temporary is of no use to a reader and may hold the last free space.
      file.Close();
      zfs::DeleteFile(temp);
      return Fail(errorTexts.notWritten, error);
    }
  }
  // The rename gets a second try before the save counts as failed.
  if (!zfs::Rename(temp, path) && !zfs::Rename(temp, path)) {
    return Fail(errorTexts.notReplaced, error);
  }
  return true;
}

}  // namespace

bool Save(std::u16string_view path, std::string_view text, const SaveErrorTexts& errorTexts,
          std::string& error) {
  return SaveThrough(
      path, [text](zfs::File& file) { return file.Write(text); }, errorTexts, error);
}

bool Save(std::u16string_view path, const TextFill& fill, const SaveErrorTexts& errorTexts,
          std::string& error) {
  return SaveThrough(
      path,
      [&fill](zfs::File& file) {
        std::string piece;
        piece.reserve(kSavePieceBytes + kSavePieceBytes / 4);
        bool written = true;
        // After a failed write the rest is still made but dropped: the save fails as a whole.
        const std::function<void()> ready = [&] {
          if (piece.size() < kSavePieceBytes) return;
          written = written && file.Write(piece);
          piece.clear();
        };
        fill(piece, ready);
        return written && file.Write(piece);
      },
      errorTexts, error);
}

bool Read(std::u16string_view path, std::string* text) {
  const bool read = zfs::ReadWholeFile(path, text) ||
                    (!zfs::Exists(path) && zfs::ReadWholeFile(TempPath(path), text));
  if (read && text->starts_with(kUtf8ByteOrderMark)) text->erase(0, kUtf8ByteOrderMark.size());
  return read;
}

namespace {

// Remembers a copy this process kept aside, for TakeNotes.
void RememberKept(std::u16string copy, std::u16string_view file);

}  // namespace

bool KeepAside(std::u16string_view path, std::string_view store,
               std::initializer_list<std::u16string_view> companions) {
  uint32_t winError = 0;
  const auto failed = [&](std::u16string_view from) {
    RuntimeLog::Instance().Printf("%.*s: %s could not be kept aside (error %u)",
                                  static_cast<int>(store.size()), store.data(),
                                  WideToUtf8(from).c_str(), winError);
    return false;
  };
  // Every damage gets its own copy: "<file>.bad", then "<file>.bad.1", "<file>.bad.2", ... under
  // the first name that neither the file's copy nor a companion's has taken, so no earlier copy
  // is replaced (one that appears meanwhile under the chosen name is not either).
  const std::u16string first = std::u16string(path) + kDamagedSuffix;
  const bool present = zfs::Exists(path);
  std::u16string aside;
  for (uint32_t n = 0;; ++n) {
    aside = n == 0 ? first : first + u"." + Utf8ToWide(std::to_string(n));
    const bool taken = std::any_of(companions.begin(), companions.end(), [&](auto part) {
      return zfs::Exists(aside + std::u16string(part));
    });
    if (taken || (!present && zfs::Exists(aside))) continue;
    if (!present || zfs::RenameNoReplace(path, aside, &winError)) break;
    if (winError != zfs::kErrorAlreadyExists) return failed(path);
  }
  // The companions belong to the damaged file: they go with it, never into the new one.
  for (const std::u16string_view part : companions) {
    const std::u16string from = std::u16string(path) + std::u16string(part);
    if (zfs::Exists(from) && !zfs::Rename(from, aside + std::u16string(part), &winError))
      return failed(from);
  }
  RememberKept(aside, path);
  RuntimeLog::Instance().Printf("%.*s: damaged, kept aside as %s", static_cast<int>(store.size()),
                                store.data(), WideToUtf8(aside).c_str());
  return true;
}

bool FolderTakesFiles(std::u16string_view folder) {
  const std::u16string probe = zfs::JoinPath(folder, u".write-check");
  {
    zfs::File file;
    if (!file.Open(probe, zfs::OpenMode::CreateTruncate)) return false;
  }
  zfs::DeleteFile(probe);
  return true;
}

namespace {

std::mutex g_unreadableMutex;
std::vector<Note> g_unreadable;         // guarded by g_unreadableMutex
std::vector<std::u16string> g_handled;  // paths handed to the handler; guarded the same
// The copies this process kept aside: each with its file, and whether a note named the file
// since (until then the copy is no earlier run's, and not told either). Guarded the same.
struct KeptCopy {
  std::u16string copy;
  std::u16string file;
  bool noted = false;
};
std::vector<KeptCopy> g_kept;
// Held around the handler's calls (taken before g_unreadableMutex), so that they come one at a
// time.
std::recursive_mutex g_handlerMutex;
UnreadableHandler g_handler;  // guarded by both mutexes; read under either

// The list's tag of each kind (an untagged line is an Unreadable note, as older runs wrote them),
// and that of a damaged copy told already.
struct KindTag {
  NoteKind kind;
  std::string_view tag;
};
constexpr KindTag kKindTags[] = {
    {NoteKind::Remade, "remade"},
    {NoteKind::Refilled, "refilled"},
    {NoteKind::RemadeEmpty, "remade-empty"},
    {NoteKind::FoundAside, "found"},
};
constexpr std::string_view kToldTag = "told";

bool Contains(const std::vector<std::u16string>& paths, std::u16string_view path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

Note* Find(std::vector<Note>& notes, std::u16string_view path) {
  const auto it =
      std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.path == path; });
  return it == notes.end() ? nullptr : &*it;
}

// Adds the note, or lets it say more of a path noted already.
void Merge(std::vector<Note>& notes, Note note) {
  if (Note* known = Find(notes, note.path)) {
    if (known->kind == NoteKind::Unreadable) known->kind = note.kind;
    return;
  }
  notes.push_back(std::move(note));
}

// A folder's list: the notes kept for the next start, and the damaged copies told already.
struct NoteList {
  std::vector<Note> notes;
  std::vector<std::u16string> told;
};

// One line each, of the path's bytes, after its tag and a space when it has one (a path is
// absolute: a line that starts with its "/" has none); empty when there is no list.
NoteList ReadNoteList(const std::u16string& file) {
  NoteList list;
  std::string text;
  if (!Read(file, &text)) return list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::string_view tag;
    if (line.front() != '/') {
      const size_t space = line.find(' ');
      if (space == std::string_view::npos) continue;
      tag = line.substr(0, space);
      line.remove_prefix(space + 1);
    }
    std::u16string path = PathFromBytes(line);
    if (tag == kToldTag) {
      if (!Contains(list.told, path)) list.told.push_back(std::move(path));
      continue;
    }
    NoteKind kind = NoteKind::Unreadable;
    for (const KindTag& k : kKindTags)
      if (k.tag == tag) kind = k.kind;
    Merge(list.notes, {std::move(path), kind});
  }
  return list;
}

// Writes the list whole, or removes it when it holds nothing.
bool WriteNoteList(const std::u16string& file, const NoteList& list) {
  if (list.notes.empty() && list.told.empty()) return zfs::DeleteFile(file) || !zfs::Exists(file);
  std::string text;
  for (const Note& note : list.notes) {
    for (const KindTag& k : kKindTags)
      if (k.kind == note.kind) text.append(k.tag).append(" ");
    text += PathToBytes(note.path) + "\n";
  }
  for (const std::u16string& copy : list.told)
    text.append(kToldTag).append(" ").append(PathToBytes(copy)).append("\n");
  std::string error;
  return Save(file, text, {}, error);
}

// The file a damaged copy's name was kept aside from ("x" of "x.bad" or "x.bad.2"); empty when the
// name is no damaged copy's.
std::u16string_view CopiedName(std::u16string_view name) {
  const std::u16string_view suffix = kDamagedSuffix;
  size_t at = name.rfind(suffix);
  if (at == std::u16string_view::npos || at == 0) return {};
  const std::u16string_view rest = name.substr(at + suffix.size());
  if (!rest.empty()) {
    if (rest.size() < 2 || rest[0] != u'.' ||
        rest.find_first_not_of(u"0123456789", 1) != std::u16string_view::npos)
      return {};
  }
  return name.substr(0, at);
}

void RememberKept(std::u16string copy, std::u16string_view file) {
  std::lock_guard lock(g_unreadableMutex);
  // (A store may note its file before keeping it aside.)
  const bool noted = Find(g_unreadable, file) || Contains(g_handled, file);
  g_kept.push_back({std::move(copy), std::u16string(file), noted});
}

}  // namespace

void NoteUnreadable(std::u16string_view path, NoteKind kind) {
  std::lock_guard handlerLock(g_handlerMutex);
  {
    std::lock_guard lock(g_unreadableMutex);
    for (KeptCopy& kept : g_kept)
      if (kept.file == path) kept.noted = true;
    if (!g_handler) {
      Merge(g_unreadable, {std::u16string(path), kind});
      return;
    }
    if (Contains(g_handled, path)) return;
    g_handled.emplace_back(path);
  }
  g_handler(std::u16string(path), kind);
}

std::vector<Note> TakeNotes(std::u16string_view folder,
                            const std::vector<std::u16string>& copyFolders,
                            const std::vector<std::u16string>& quietFiles) {
  std::u16string prefix(folder);
  if (!prefix.empty() && prefix.back() != u'/') prefix += u'/';
  const std::u16string listFile = zfs::JoinPath(folder, kUnreadableListName);
  const NoteList list = ReadNoteList(listFile);
  std::vector<Note> notes = list.notes;
  std::vector<KeptCopy> kept;
  {
    std::lock_guard lock(g_unreadableMutex);
    for (Note& note : g_unreadable) Merge(notes, std::move(note));
    g_unreadable.clear();
    kept = g_kept;
  }
  std::erase_if(notes, [&](const Note& note) { return !note.path.starts_with(prefix); });
  if (notes.empty() && list.told.empty() && copyFolders.empty()) {
    if (zfs::Exists(listFile)) zfs::DeleteFile(listFile);
    return notes;
  }
  // The damaged copies there are now in the folders looked through and those of the noted files:
  // each is told (by its file's note, as found now, or by an earlier take) or this process's own,
  // not noted yet.
  std::vector<std::u16string> folders = copyFolders;
  for (const Note& note : notes) {
    std::u16string parent = zfs::ParentPath(note.path);
    if (!Contains(folders, parent)) folders.push_back(std::move(parent));
  }
  const size_t noted = notes.size();
  NoteList after;
  for (const std::u16string& dir : folders) {
    const bool lookedThrough = Contains(copyFolders, dir);
    std::vector<std::u16string> names;
    if (!zfs::ListRegularFileNames(dir, &names)) continue;
    std::sort(names.begin(), names.end());
    for (const std::u16string& name : names) {
      const std::u16string_view fileName = CopiedName(name);
      if (fileName.empty()) continue;
      std::u16string copy = zfs::JoinPath(dir, name);
      const std::u16string file = zfs::JoinPath(dir, fileName);
      const auto own =
          std::find_if(kept.begin(), kept.end(), [&](const KeptCopy& k) { return k.copy == copy; });
      const bool namedNow = std::any_of(notes.begin(), notes.begin() + noted,
                                        [&](const Note& n) { return n.path == file; });
      if (own != kept.end() && !own->noted && !namedNow) continue;
      if (own == kept.end() && !namedNow && !Contains(list.told, copy)) {
        if (!lookedThrough || Contains(quietFiles, std::u16string(fileName))) continue;
        RuntimeLog::Instance().Printf("start-up: %s was kept aside by a run that did not say so",
                                      WideToUtf8(copy).c_str());
        Merge(notes, {file, NoteKind::FoundAside});
      }
      if (!Contains(after.told, copy)) after.told.push_back(std::move(copy));
    }
  }
  // Told copies that were not looked at this time stay remembered while they are there.
  for (const std::u16string& copy : list.told)
    if (!Contains(after.told, copy) && !Contains(folders, zfs::ParentPath(copy)) &&
        zfs::Exists(copy))
      after.told.push_back(copy);
  if (!list.notes.empty() || after.told != list.told) WriteNoteList(listFile, after);
  return notes;
}

std::vector<std::u16string> TakeUnreadable(std::u16string_view folder) {
  std::vector<std::u16string> paths;
  for (Note& note : TakeNotes(folder)) paths.push_back(std::move(note.path));
  return paths;
}

void SetUnreadableHandler(UnreadableHandler handler) {
  std::lock_guard handlerLock(g_handlerMutex);
  std::vector<Note> earlier;
  {
    std::lock_guard lock(g_unreadableMutex);
    g_handler = std::move(handler);
    if (!g_handler) return;
    for (Note& note : g_unreadable) {
      if (Contains(g_handled, note.path)) continue;
      g_handled.push_back(note.path);
      earlier.push_back(std::move(note));
    }
    g_unreadable.clear();
  }
  for (const Note& note : earlier) g_handler(note.path, note.kind);
}

bool KeepUnreadableForNextStart(std::u16string_view folder, std::u16string_view path,
                                NoteKind kind) {
  const std::u16string listFile = zfs::JoinPath(folder, kUnreadableListName);
  NoteList list = ReadNoteList(listFile);
  if (const Note* known = Find(list.notes, path);
      known && (known->kind == kind || kind == NoteKind::Unreadable))
    return true;
  Merge(list.notes, {std::u16string(path), kind});
  return WriteNoteList(listFile, list);
}

}  // namespace DataFile
