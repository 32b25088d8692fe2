#include "app/intake/MediaIntake.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "browser/BrowseState.h"
#include "browser/BrowseVocabulary.h"  // FirstNonEmptyPath
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "library/M3u.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr char kTitleKey[] = "msg.import_progress_title";
constexpr char kPreparingKey[] = "msg.rip_preparing";
constexpr char kMessageCaption[] = "Zelvo";
constexpr char kM3uCaption[] = "menu.pl_import_m3u";

std::u16string Count(size_t n) { return LocalizeNumberWide(n); }
// The text of a key about n things, in the form the language gives n, with n as every argument.
std::u16string CountText(IntakeHost& host, const char* key, size_t n) {
  const std::u16string count = Count(n);
  return host.Text(CountKey(key, n).c_str(), {count, count});
}

bool EndsWithZipNoCase(const std::u16string& name) {
  if (name.size() <= 3 + 1) return false;
  return EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".zip");
}

}  // namespace

// Opens the progress window only for large batches; every step is skipped without one.
// A cancelled batch says so in the log: the list keeps what it had.
class MediaIntake::BatchProgress {
 public:
  BatchProgress(IntakeHost& host, size_t paths, bool shown)
      : host_(host), paths_(paths), shown_(shown) {
    if (shown_) host_.ProgressOpen(host_.Text(kTitleKey), host_.Text(kPreparingKey));
  }
  ~BatchProgress() {
    Close();
    if (cancelled_)
      host_.Report("opening " + std::to_string(paths_) +
                   " paths was cancelled; the list keeps what it had");
  }
  // Shows a stage; false when the user cancelled.
  bool Stage(int64_t done, int64_t total, const std::u16string& text) {
    if (!shown_) return true;
    host_.ProgressUpdate(done, total, text);
    if (!host_.ProgressPump()) {
      cancelled_ = true;
      return false;
    }
    return true;
  }
  bool Cancelled() const { return cancelled_; }
  // The user cancelled while work ran between the stages.
  void Cancel() { cancelled_ = true; }
  void Close() {
    if (shown_) host_.ProgressClose();
    shown_ = false;
  }

 private:
  IntakeHost& host_;
  size_t paths_;
  bool shown_;
  bool cancelled_ = false;
};

MediaIntake::MediaIntake(IntakeHost& host, PlayQueue& queue, ListSnapshots* lists)
    : host_(host),
      queue_(queue),
      lists_(lists ? lists : &ownLists_),
      zipPlaylists_(lists_->zipPlaylists),
      temporary_(lists_->temporary) {}

std::vector<ZipPlaylistState> MediaIntake::GroupsToStates(const OpenPathBatch& batch) const {
  std::vector<ZipPlaylistState> states;
  for (const ZipTrackGroup& group : batch.zipGroups) {
    ZipPlaylistState state;
    state.archive = group.archivePath;
    state.items = group.tracks;
    state.index = 0;
    state.mode = static_cast<int32_t>(queue_.mode);
    states.push_back(std::move(state));
  }
  return states;
}

int32_t MediaIntake::OpenFilesWithProgress(const PathList& paths, bool resolve) {
  return OpenFilesWithProgress(ToIntakePaths(paths), resolve);
}

int32_t MediaIntake::OpenFilesWithProgress(const IntakePaths& paths, bool resolve) {
  if (paths.empty()) return -1;
  PathList lists;
  for (const IntakePath& path : paths) {
    if (IsM3uPath(path.location)) lists.push_back(path.location.Text());
  }
  if (resolve && !lists.empty()) return OpenListsWithProgress(paths, lists);
  // Without lists the batch is worked on as it came (no copy of a large batch).
  IntakePaths withLists;
  if (!lists.empty()) {
    withLists = ToIntakePaths(ExpandM3uDropFiles(lists));
    for (const IntakePath& path : paths) {
      if (!IsM3uPath(path.location)) withLists.push_back(path);
    }
  }
  const IntakePaths& working = lists.empty() ? paths : withLists;
  if (working.empty()) return -1;

  BatchProgress progress(host_, working.size(), working.size() >= kProgressWindowThreshold);
  auto saveStage = [&](int32_t result) {
    if (progress.Stage(3, 4, host_.Text("msg.import_saving"))) {
      host_.SaveActiveListToStore();
      host_.NotifyPlaylistChanged();
    }
    return result;
  };

  if (!resolve) {
    if (!progress.Stage(1, 3, CountText(host_, "msg.import_filtering", working.size()))) return -1;
    const PathList kept = DedupeImportPaths(queue_.items, IntakeTexts(working));
    if (kept.empty()) return -1;
    if (!progress.Stage(2, 3, CountText(host_, "msg.import_adding", kept.size()))) return -1;
    queue_.Append(kept);
    if (host_.BrowseMatchesPlaying()) host_.SetBrowseRows(queue_.items.ToVector());
    host_.RebuildLibraryPaneRows(true);
    saveStage(-1);
    return -1;
  }

  if (!progress.Stage(0, 4, host_.Text("msg.import_resolving"))) return -1;
  // Probing the files is the long part: the windows keep answering meanwhile.
  OpenPathBatch batch;
  if (!host_.RunWhileAnswering(
          [&](const std::atomic<bool>& cancel) { batch = ClassifyOpenPaths(working, &cancel); },
          {})) {
    progress.Cancel();
    return -1;
  }
  return OpenClassifiedBatch(batch, progress, false);
}

int32_t MediaIntake::OpenClassifiedBatch(OpenPathBatch& batch, BatchProgress& progress,
                                         bool repeatsDropped, CompactPaths* listed) {
  auto saveStage = [&](int32_t result) {
    if (progress.Stage(3, 4, host_.Text("msg.import_saving"))) {
      host_.SaveActiveListToStore();
      host_.NotifyPlaylistChanged();
    }
    return result;
  };
  // The files held compactly when given (the batch's own list is then empty).
  const auto fileCount = [&] { return batch.files.size() + (listed ? listed->size() : 0); };
  std::vector<ZipPlaylistState> groups = GroupsToStates(batch);
  if (!groups.empty() && fileCount() == 0) {
    progress.Close();
    const std::u16string first = groups.front().archive;
    return OpenZipLists(std::move(groups), first);
  }
  if (!groups.empty()) {
    for (const ZipPlaylistState& g : groups)
      StoreZipPlaylist(g.archive, g.name, g.items, 0, g.mode);
    host_.RebuildLibraryPaneRows(true);
  }
  if (fileCount() == 0) {
    progress.Close();
    ShowZipProblems(batch, false, false, false);
    return -1;
  }
  // An archive that could not be read beside files that open is told all the same.
  TellZipError(batch);
  if (!progress.Stage(1, 4, CountText(host_, "msg.import_filtering", fileCount()))) return -1;
  // The batch's first path plays: cleared of repeats it keeps its order, so that is its first
  // non-empty path.
  const std::u16string first =
      FirstNonEmptyPath(listed ? PathsView(*listed) : PathsView(batch.files));
  if (first.empty()) return -1;

  // The files not yet in the temporary list (the queue when it holds that list), and not
  // repeated within the batch. A large batch is cleared on another thread, against a copy of the
  // list, while the windows keep answering; the queue is not touched before that ends.
  const bool temporaryPlays = queue_.sourceKind == PlaylistSource::Temporary;
  static const PathList kNothing;
  const PathsView target = temporaryPlays ? PathsView(queue_.items)
                           : temporary_.present && !temporary_.items.empty()
                               ? PathsView(temporary_.items)
                               : PathsView(kNothing);
  // Only a batch that goes in whole keeps its compact list; the others are cleared as wide texts.
  if (listed && !(repeatsDropped && target.empty())) {
    batch.files = listed->ToVector();
    listed->clear();
    listed = nullptr;
  }
  // The new entries, held as the queue holds them.
  CompactPaths fresh;
  // A copy of a long batch for the shown playing list, made off the UI thread like the clearing;
  // a list that long that the shown list pages it from the queue needs none.
  PathList shown;
  const auto wantsShownCopy = [](size_t batchPaths, size_t listPaths) {
    return batchPaths >= kShownCopyOffThreadPaths &&
           batchPaths + listPaths < BrowseState::kQueuePagingRows;
  };
  // A long batch is packed for the session's saves off the UI thread too, beside the other work
  // on it: the queue holds it in front once it goes in.
  std::shared_ptr<SessionPackedList> packed;
  const auto packLong = [&packed](PathsView list) {
    if (list.size() < kShownCopyOffThreadPaths) return;
    auto made = std::make_shared<SessionPackedList>();
    made->Assign(list);
    packed = std::move(made);
  };
  if (repeatsDropped && target.empty()) {
    // Nothing to clear it against: no copy of a large batch.
    if (listed) {
      fresh = std::move(*listed);
    } else {
      fresh = CompactPaths(batch.files);
      batch.files = PathList();
    }
    const bool copy = wantsShownCopy(fresh.size(), 0);
    if (copy || fresh.size() >= kShownCopyOffThreadPaths) {
      if (!host_.RunWhileAnswering(
              [&](const std::atomic<bool>& cancel) {
                if (copy) shown = fresh.ToVector();
                // A close asked for meanwhile is not kept waiting for the packing.
                if (!cancel.load(std::memory_order_relaxed)) packLong(fresh);
              },
              {})) {
        progress.Cancel();
        return -1;
      }
      // The list filled meanwhile: cleared against it (the copy then no longer matches).
      if (!target.empty()) {
        fresh = CompactPaths(DedupeImportPaths(target, fresh.ToVector()));
        packed.reset();
      }
    }
  } else if (batch.files.size() < kProgressWindowThreshold) {
    fresh = CompactPaths(DedupeImportPaths(target, batch.files));
  } else {
    // Off the UI thread only the batch's new entries are marked and taken into the compact list;
    // against a copy of the list, which is held compactly when the queue's is.
    const CompactPaths listCompact = target.Compact() ? *target.Compact() : CompactPaths();
    const PathList listWide = target.Wide() ? *target.Wide() : PathList();
    const PathsView listCopy = target.Compact() ? PathsView(listCompact) : PathsView(listWide);
    std::vector<bool> kept;
    if (!host_.RunWhileAnswering(
            [&](const std::atomic<bool>& cancel) {
              if (!MarkNewImportPaths(listCopy, batch.files, kept, &cancel, repeatsDropped)) return;
              const auto keptCount =
                  static_cast<size_t>(std::count(kept.begin(), kept.end(), true));
              if (wantsShownCopy(keptCount, listCopy.size())) {
                shown.reserve(keptCount);
                for (size_t i = 0; i < kept.size(); ++i) {
                  if (kept[i]) shown.push_back(batch.files[i]);
                }
              }
              fresh.reserve(keptCount);
              for (size_t i = 0; i < kept.size(); ++i) {
                if (kept[i]) fresh.push_back(batch.files[i]);
              }
              if (!cancel.load(std::memory_order_relaxed)) packLong(fresh);
            },
            {}) ||
        kept.size() != batch.files.size()) {
      progress.Cancel();
      return -1;
    }
    // The list changed meanwhile (a track that went away, say): cleared again against it.
    if (listCopy.size() != target.size()) {
      fresh = CompactPaths(DedupeImportPaths(target, batch.files));
      packed.reset();
    }
    batch.files = PathList();
  }

  if (!temporaryPlays) {
    host_.SnapshotPlayingList();
    if (temporary_.present && !temporary_.items.empty()) {
      queue_.SetTemporaryList(temporary_.items, temporary_.index, temporary_.mode);
    } else {
      queue_.Clear();
    }
    queue_.SetSourceTemporary(host_.Text("name.temp_playlist"));
    host_.ClearLibraryPlaySource();
  }
  if (!progress.Stage(2, 4, CountText(host_, "msg.import_adding", fresh.size()))) return -1;
  if (!fresh.empty()) {
    if (queue_.items.empty()) {
      queue_.SetTemporaryList(std::move(fresh), 0, queue_.mode);
    } else {
      // In front of what the list held; the playing entry keeps playing (the insert also
      // rebuilds the shuffle order around it).
      queue_.InsertAt(0, std::move(fresh));
    }
    // What the list held behind the batch is packed here.
    if (packed && queue_.items.size() >= packed->size()) {
      packed->AppendFrom(queue_.items, packed->size());
      host_.OfferPackedQueue(std::move(packed));
    }
  }
  if (queue_.items.empty()) return -1;
  if (!shown.empty()) {
    // The batch went in front of what the list held; the shown list checks the copy against the
    // queue's list before it takes it.
    for (size_t i = shown.size(); i < queue_.items.size(); ++i) shown.push_back(queue_.items[i]);
    host_.OfferQueueCopy(std::move(shown));
  }
  queue_.SetSourceTemporary(host_.Text("name.temp_playlist"));
  host_.ClearLibraryPlaySource();
  const int32_t found = IndexOfPath(queue_.items, first);
  host_.SelectPlayingListRow();
  const int32_t result = saveStage(found < 0 ? 0 : found);
  host_.OfferQueueCopy({});  // a copy no list took
  return result;
}

int32_t MediaIntake::OpenListsWithProgress(const IntakePaths& paths, const PathList& lists) {
  // A long list shows the progress window from the start.
  bool large = paths.size() >= kProgressWindowThreshold;
  for (const std::u16string& list : lists) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(PathToBytes(list), ec);
    large = large || (!ec && size >= kM3uJobBytes);
  }
  BatchProgress progress(host_, paths.size(), large);
  if (!progress.Stage(0, 4, host_.Text("msg.import_resolving"))) return -1;

  ListsRead outcome;
  OpenPathBatch batch;
  // Each path joins the batch only when it is new to it: the repeats of a long list go as it is
  // read, so its entries are never all held at once; they are held compactly, as the queue
  // holds them. The table goes once the reading ends: it is not held beside what follows.
  CompactPaths listed;
  std::optional<DistinctPathAppender> files(std::in_place, listed);
  const auto merge = [&batch, &files](OpenPathBatch part) {
    for (std::u16string& file : part.files) files->Append(std::move(file));
    for (const ZipTrackGroup& group : part.zipGroups)
      batch.AddZipTracks(group.archivePath, group.tracks);
    if (batch.zipError.empty()) {
      batch.zipError = std::move(part.zipError);
      batch.zipErrorArchive = std::move(part.zipErrorArchive);
    }
    batch.zipMet = batch.zipMet || part.zipMet;
  };
  IntakePaths others;
  for (const IntakePath& path : paths) {
    if (!IsM3uPath(path.location)) others.push_back(path);
  }
  // Off the UI thread: the lists' entries in order, then the other paths. An entry naming an
  // audio file is taken by its name (a million entries are not each opened), a stream's address
  // as it is (the classification below leaves addresses out); any other entry is classified as a
  // path of the batch would be.
  const auto work = [&](const std::atomic<bool>& cancel) {
    ReadListEntries(
        lists,
        [&](std::u16string& entry) {
          if (MediaSource::IsNetworkStream(entry) || TakesListEntryByName(entry)) {
            files->Append(std::move(entry));
          } else if (!entry.empty()) {
            merge(ClassifyOpenPaths(IntakePaths{{MediaSource::Location(std::move(entry))}}));
          }
        },
        outcome, cancel);
    if (!outcome.finished) return;
    merge(ClassifyOpenPaths(others, &cancel));
    files.reset();
    outcome.finished = !cancel.load(std::memory_order_relaxed);
  };
  const bool worked = host_.RunWhileAnswering(work, {});
  files.reset();
  if (!worked || !outcome.finished) {
    progress.Cancel();
    return -1;
  }
  TellListsRead(outcome);
  if (outcome.entries == 0 && others.empty()) return -1;
  return OpenClassifiedBatch(batch, progress, true, &listed);
}

void MediaIntake::StoreZipPlaylist(const std::u16string& archive, const std::u16string& name,
                                   const PathList& members, int32_t index, int32_t mode) {
  for (ZipPlaylistState& state : zipPlaylists_) {
    if (SamePath(state.archive, archive)) {
      if (!name.empty()) state.name = name;
      state.items = members;
      state.index = index;
      state.mode = mode;
      return;
    }
  }
  zipPlaylists_.push_back({archive, name, members, index, mode});
}

const ZipPlaylistState* MediaIntake::FindZipPlaylist(const std::u16string& archive) const {
  for (const ZipPlaylistState& state : zipPlaylists_) {
    if (SamePath(state.archive, archive)) return &state;
  }
  return nullptr;
}

int32_t MediaIntake::OpenZipLists(std::vector<ZipPlaylistState> groups, std::u16string preferred) {
  if (groups.empty()) return -1;
  for (ZipPlaylistState& group : groups) {
    if (group.archive.empty() || group.items.empty()) continue;
    if (group.name.empty()) {
      group.name = zfs::LastComponent(group.archive);
      if (group.name.empty()) group.name = u"zip";
    }
    StoreZipPlaylist(group.archive, group.name, group.items, std::max(group.index, 0), group.mode);
    if (preferred.empty()) preferred = group.archive;
  }
  if (!preferred.empty()) {
    if (const ZipPlaylistState* state = FindZipPlaylist(preferred)) {
      const ZipPlaylistState copy = *state;
      return ActivateZipList(copy.items, copy.name);
    }
  }
  host_.RebuildLibraryPaneRows(true);
  host_.SaveSession();
  return -1;
}

int32_t MediaIntake::ActivateZipList(const PathList& members, std::u16string name) {
  if (members.empty()) return -1;
  std::u16string archive;
  std::u16string entry;
  ZipAudio::ParseZipAudioUrl(members.front(), archive, entry);
  if (name.empty()) {
    name = PathFromBytes(std::filesystem::path(PathToBytes(archive)).stem().native());
    if (name.empty()) name = u"zip";
  }
  const std::u16string mark = u" (" + host_.Text("name.zip_mark") + u")";
  if (name.size() > mark.size() && name.ends_with(mark)) name.resize(name.size() - mark.size());
  if (EndsWithZipNoCase(name)) name.resize(name.size() - 4);
  if (name.empty()) name = u"zip";

  StoreZipPlaylist(archive, name, members, 0, static_cast<int32_t>(queue_.mode));
  host_.SnapshotPlayingList();
  if (!queue_.SetTemporaryList(members, 0, queue_.mode)) return -1;
  queue_.SetSourceZip(name + mark);
  host_.SetBrowseZipArchive(archive);
  host_.SnapshotCdOrZipList();
  host_.ClearLibraryPlaySource();
  host_.SelectPlayingListRow();
  host_.NotifyPlaylistChanged();
  host_.RebuildLibraryPaneRows(true);
  host_.SaveSession();
  return queue_.index >= 0 && queue_.index < static_cast<int32_t>(queue_.items.size())
             ? queue_.index
             : 0;
}

void MediaIntake::ShowZipProblems(const OpenPathBatch& batch, bool zipDropped, bool folders,
                                  bool m3u) {
  if (!batch.zipError.empty()) {
    TellZipError(batch);
  } else if ((batch.zipMet || zipDropped) && batch.zipGroups.empty() && !folders && !m3u) {
    host_.ShowMessage(kMessageCaption, host_.Text("msg.zip_no_audio"), false);
  }
}

void MediaIntake::TellZipError(const OpenPathBatch& batch) {
  if (batch.zipError.empty()) return;
  const std::u16string why = FailureTextWide(batch.zipError);
  host_.ShowMessage(kMessageCaption,
                    batch.zipErrorArchive.empty()
                        ? host_.Text("msg.zip_extract_fail", {why})
                        : host_.Text("msg.zip_damaged", {batch.zipErrorArchive, why}),
                    true);
}

// The shared first half of a drop: read it, expand its lists, classify its files and deal with
// its archives. True when the drop was only archives (opened as ZIP lists, with index the entry to
// play or -1); otherwise the archives are stored beside the other lists.
struct MediaIntake::DropParts {
  DroppedFiles drop;
  bool zipDropped = false;
  CompactPaths entries;
  OpenPathBatch batch;
};

bool MediaIntake::TakeDrop(DropParts* parts, int32_t* zipIndex, bool saveStoredZips) {
  parts->entries = ExpandM3uDropFiles(parts->drop.m3uLists);
  parts->batch = ClassifyOpenPaths(parts->drop.fileLocations);
  if (parts->batch.zipGroups.empty()) return false;
  if (parts->batch.files.empty() && parts->entries.empty()) {
    std::vector<ZipPlaylistState> groups = GroupsToStates(parts->batch);
    const std::u16string first = groups.front().archive;
    *zipIndex = OpenZipLists(std::move(groups), first);
    if (*zipIndex >= 0) host_.PlayAtIndex(*zipIndex);
    return true;
  }
  for (const ZipPlaylistState& g : GroupsToStates(parts->batch)) {
    StoreZipPlaylist(g.archive, g.name, g.items, 0, g.mode);
  }
  host_.RebuildLibraryPaneRows(true);
  if (saveStoredZips) host_.SaveSession();
  return false;
}

void MediaIntake::TellLeftOut(const std::vector<LeftOutPath>& leftOut) {
  if (leftOut.empty()) return;
  const std::u16string text = LeftOutText(leftOut);
  const std::string words = WideToUtf8(text);
  RuntimeLog::Instance().WriteLine("intake: " + words);
  host_.Report(words);
  host_.ShowMessage(kMessageCaption, text, false);
}

void MediaIntake::HandleMainWindowDrop(const PathList& dropped) {
  DropParts parts;
  std::vector<LeftOutPath> leftOut;
  parts.drop = ReadDroppedFiles(dropped, &parts.zipDropped, &leftOut);
  TellLeftOut(leftOut);
  if (DroppedFiles& drop = parts.drop; !drop.m3uLists.empty()) {
    // Lists open as they open from the command line or a hand-off: read entry by entry, their
    // streams with their titles kept, followed by the drop's other files and archives.
    IntakePaths open = ToIntakePaths(drop.m3uLists);
    open.insert(open.end(), std::make_move_iterator(drop.fileLocations.begin()),
                std::make_move_iterator(drop.fileLocations.end()));
    const int32_t started = OpenFilesWithProgress(open, true);
    if (started >= 0) host_.PlayAtIndex(started);
    ScheduleFolderDropDeepScan(drop.folders, started < 0, false);
    return;
  }
  int32_t zipIndex = -1;
  if (TakeDrop(&parts, &zipIndex, false)) {
    ScheduleFolderDropDeepScan(parts.drop.folders, zipIndex < 0, false);
    return;
  }
  // The drop held no lists (they went above): only its files and archives are left.
  IntakePaths open = parts.batch.fileLocations;
  int32_t started = -1;
  if (open.empty()) {
    ShowZipProblems(parts.batch, parts.zipDropped, !parts.drop.folders.empty(),
                    !parts.drop.m3uLists.empty());
  } else {
    TellZipError(parts.batch);
    started = OpenFilesWithProgress(open, true);
    if (started >= 0) host_.PlayAtIndex(started);
  }
  ScheduleFolderDropDeepScan(parts.drop.folders, started < 0, false);
}

void MediaIntake::HandleListDrop(const PathList& dropped, bool interactive) {
  if (!host_.ListAcceptsDrops()) return;
  DropParts parts;
  std::vector<LeftOutPath> leftOut;
  parts.drop = ReadDroppedFiles(dropped, &parts.zipDropped, &leftOut);
  TellLeftOut(leftOut);
  int32_t zipIndex = -1;
  if (!TakeDrop(&parts, &zipIndex, true)) {
    // The lists' entries as they were read, followed by the drop's files.
    CompactPaths add = std::move(parts.entries);
    for (const std::u16string& file : parts.batch.files) add.push_back(file);
    if (!add.empty()) {
      if (interactive) TellZipError(parts.batch);
      host_.AddDroppedPathsToBrowseList(std::move(add));
    } else if (interactive) {
      ShowZipProblems(parts.batch, parts.zipDropped, !parts.drop.folders.empty(),
                      !parts.drop.m3uLists.empty());
    }
  }
  ScheduleFolderDropDeepScan(parts.drop.folders, false, true);
}

void MediaIntake::ReadListEntries(const PathList& lists,
                                  const std::function<void(std::u16string& entry)>& onEntry,
                                  ListsRead& read, const std::atomic<bool>& cancel,
                                  const std::function<void(size_t, size_t)>& eachList) {
  read = ListsRead();
  for (size_t i = 0; i < lists.size(); ++i) {
    if (cancel.load(std::memory_order_relaxed)) return;
    if (eachList) eachList(i, lists.size());
    M3uReadSummary summary;
    const bool whole = ForEachM3uEntry(
        lists[i],
        [&](std::u16string& entry, std::u16string& title) {
          if (!title.empty() && MediaSource::IsNetworkStream(entry))
            read.streamTitles.emplace_back(entry, std::move(title));
          onEntry(entry);
        },
        &summary, &cancel);
    if (!whole) return;
    if (summary.isHls) {
      read.hls = true;
    } else if (!summary.error.empty()) {
      if (summary.entries == 0) read.readFailed = true;
    } else if (summary.entries == 0) {
      read.empty = true;
    }
    read.entries += summary.entries;
    if (eachList) eachList(i + 1, lists.size());
  }
  read.finished = !cancel.load(std::memory_order_relaxed);
}

void MediaIntake::TellListsRead(const ListsRead& read) {
  for (const auto& [url, title] : read.streamTitles) host_.SetUrlTitle(url, title);
  if (read.entries > 0) return;
  if (read.hls) {
    host_.ShowMessage(kM3uCaption, host_.Text("msg.m3u_hls"), false);
  } else if (read.readFailed) {
    host_.ShowMessage(kM3uCaption, host_.Text("msg.m3u_read_fail"), true);
  } else if (read.empty) {
    host_.ShowMessage(kM3uCaption, host_.Text("msg.m3u_empty"), false);
  }
}

CompactPaths MediaIntake::ExpandM3uDropFiles(const PathList& files) {
  if (files.empty()) return {};
  auto read = std::make_shared<ListsRead>();
  auto paths = std::make_shared<CompactPaths>();
  const auto reading = [files, read, paths](const std::atomic<bool>& cancel,
                                            const IntakeProgressFn& report, IntakeHost* host) {
    ReadListEntries(
        files, [&paths](std::u16string& entry) { paths->push_back(entry); }, *read,
        cancel,
        [&](size_t done, size_t total) {
          if (!report || !host) return;
          const size_t shown = std::min(total, done + (done < total ? 1 : 0));
          report(static_cast<int64_t>(done), static_cast<int64_t>(total),
                 host->Text("msg.import_parsing_m3u", {Count(shown), Count(total)}));
        });
  };
  bool asJob = files.size() >= 2;
  if (!asJob) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(PathToBytes(files.front()), ec);
    asJob = !ec && size >= kM3uJobBytes;
  }
  if (asJob) {
    IntakeHost* host = &host_;
    const bool finished = host_.RunBackgroundJob(
        host_.Text(kTitleKey), host_.Text(kPreparingKey),
        [reading, host](const std::atomic<bool>& cancel, const IntakeProgressFn& report) {
          reading(cancel, report, host);
        });
    if (!finished || !read->finished) return {};
  } else {
    const std::atomic<bool> never{false};
    reading(never, IntakeProgressFn(), nullptr);
  }
  TellListsRead(*read);
  return std::move(*paths);
}

void MediaIntake::ScheduleFolderDropDeepScan(const PathList& folders, bool playFirst,
                                             bool addToList) {
  if (folders.empty() || !host_.CanScheduleWork()) return;
  const uint64_t generation = ++scanGeneration_;
  {
    std::lock_guard lock(scanMutex_);
    scanResults_.clear();
    scanPlayFirst_ = playFirst;
    scanAddToList_ = addToList;
  }
  auto results = std::make_shared<PathList>();
  IntakeHost* host = &host_;
  std::atomic<uint64_t>* current = &scanGeneration_;
  const bool finished = host_.RunBackgroundJob(
      host_.Text(kTitleKey), host_.Text(kPreparingKey),
      [folders, results, host, current, generation](const std::atomic<bool>& cancel,
                                                    const IntakeProgressFn& report) {
        // A newer scan makes this one stop at its next report.
        std::atomic<bool> stop{false};
        auto stopped = [&] { return cancel.load() || current->load() != generation; };
        std::atomic<bool>* stopFlag = &stop;
        CollectAudioFilesDeep(folders, *results, stop, [&](size_t count) {
          if (stopped()) {
            stopFlag->store(true);
            return;
          }
          if (report) report(0, 0, CountText(*host, "msg.import_scanning", count));
        });
        if (stopped()) results->clear();
      });
  if (!finished || scanGeneration_.load() != generation) return;
  if (results->empty()) {
    // Nothing anywhere below the dropped folders: each is named with its reason.
    std::vector<LeftOutPath> empty;
    for (const std::u16string& folder : folders)
      empty.push_back({folder, LeftOutReason::TreeNoAudio});
    TellLeftOut(empty);
    return;
  }
  {
    std::lock_guard lock(scanMutex_);
    if (scanGeneration_.load() != generation) return;
    scanResults_ = std::move(*results);
  }
  OnFolderDeepScanDone(generation);
}

void MediaIntake::OnFolderDeepScanDone(uint64_t generation) {
  if (!host_.CanScheduleWork()) return;
  PathList results;
  bool playFirst = false;
  bool addToList = false;
  {
    std::lock_guard lock(scanMutex_);
    if (generation != scanGeneration_.load()) return;
    results = std::move(scanResults_);
    scanResults_.clear();
    playFirst = scanPlayFirst_;
    addToList = scanAddToList_;
  }
  if (results.empty()) return;
  if (addToList) {
    host_.AddDroppedPathsToBrowseList(results);
  } else if (playFirst) {
    const int32_t index = OpenFilesWithProgress(results, true);
    if (index >= 0) host_.PlayAtIndex(index);
  } else {
    OpenFilesWithProgress(results, false);
  }
}

void MediaIntake::CancelFolderDeepScan() {
  ++scanGeneration_;
  std::lock_guard lock(scanMutex_);
  scanResults_.clear();
  scanPlayFirst_ = false;
  scanAddToList_ = false;
}
