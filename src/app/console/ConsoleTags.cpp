/*
 * Prints the tags of files, or changes them by key=value assignments. Both commands handle the
 * files one by one and go on after a file that fails, with the failure kept in the exit code.
 * Setting tags is a read, change and write of one record, so fields that no assignment names are
 * written back as they were read.
 */
#include "app/console/ConsoleTags.h"

#include <cstdio>
#include <string_view>

#include "app/console/ConsoleError.h"
#include "app/console/ConsoleLocation.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "media/LocalPaths.h"
#include "media/Location.h"
#include "media/PlayableAudio.h"
#include "metadata/TagNumbers.h"
#include "metadata/TagService.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintField(const char* key, std::u16string_view value) {
  // A tag is outside text: what it holds that would steer the terminal is shown escaped.
  if (!value.empty()) std::printf("  %-12s %s\n", key, TerminalText(WideToUtf8(value)).c_str());
}

// Zero and below count as not set and print nothing, so a rating of 0 gives no line.
void PrintNumber(const char* key, int value) {
  if (value > 0) std::printf("  %-12s %d\n", key, value);
}

void PrintTags(const TrackTags& t) {
  PrintField("title", SharedTextView(t.title));
  PrintField("artist", SharedTextView(t.artist));
  PrintField("album", SharedTextView(t.album));
  PrintField("albumartist", SharedTextView(t.albumArtist));
  PrintField("year", SharedTextView(t.year));
  PrintField("genre", SharedTextView(t.genre));
  PrintField("comment", t.comment);
  PrintNumber("track", t.trackNumber);
  PrintNumber("rating", t.rating);
  PrintNumber("bitrate", t.bitRate);
  PrintField("lyrics", t.lyrics);
}

// Applies one key=value to the record; false for an unknown key or a malformed assignment.
bool Apply(TrackTags& t, std::string_view assignment, bool& ratingOnly) {
  // Only the first '=' splits, so "title=a=b" sets the title to "a=b", and "title=" sets it to
  // empty text.
  const size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = assignment.substr(0, eq);
  const std::string_view value = assignment.substr(eq + 1);
  // These fields are SharedText and go through AssignSharedText; comment and lyrics are assigned
  // directly and the track is a number, so those three are handled apart below.
  struct TextKey {
    std::string_view key;
    SharedText TrackTags::*field;
  };
  const TextKey kTextKeys[] = {
      {"title", &TrackTags::title}, {"artist", &TrackTags::artist},
      {"album", &TrackTags::album}, {"albumartist", &TrackTags::albumArtist},
      {"year", &TrackTags::year},   {"genre", &TrackTags::genre}};
  // Handled before ratingOnly is cleared: this is the one key that leaves the flag as it was.
  if (key == "rating") {
    t.rating = LeadingDecimal(value);
    return true;
  }
  ratingOnly = false;
  for (const TextKey& k : kTextKeys) {
    if (key == k.key) {
      AssignSharedText(t.*k.field, Utf8ToWide(value));
      return true;
    }
  }
  if (key == "comment") {
    t.comment = Utf8ToWide(value);
  } else if (key == "lyrics") {
    t.lyrics = Utf8ToWide(value);
  } else if (key == "track") {
    t.trackNumber = LeadingDecimal(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int RunTagsCommand(const std::vector<std::string>& files) {
  if (files.empty()) {
    std::fprintf(stderr, "zelvo: %s\n", LocalizeUtf8("console.arg.files", {"--tags"}).c_str());
    return kExitUsage;
  }
  int result = kExitOk;
  for (const std::string& file : files) {
    TrackTags tags;
    std::string error;
    const std::u16string location = ConsoleLocation(file);
    // A local file that holds no audio is told why, as a play would tell it, not named as a track
    // without tags.
    if (MediaSource::Location(location).IsLocalFile() && !MediaSource::IsPlayableAudio(location)) {
      PrintFileError(file, FailureText(MediaSource::NotAudioFailure(location)));
      // The failure is remembered and the next file still gets its turn; a later success does not
      // set the code back.
      result = kExitFailed;
      continue;
    }
    if (!ReadFileTags(location, tags, &error, true) && !error.empty()) {
      PrintFileError(file, error);
      result = kExitFailed;
      continue;
    }
    std::printf("%s\n", TerminalText(file).c_str());
    PrintTags(tags);
  }
  return result;
}

int RunSetTagCommand(const std::vector<std::string>& assignments,
                     const std::vector<std::string>& files) {
  if (files.empty()) {
    std::fprintf(stderr, "zelvo: %s\n", LocalizeUtf8("console.arg.files", {"--set-tag"}).c_str());
    return kExitUsage;
  }
  int result = kExitOk;
  for (const std::string& file : files) {
    const std::u16string location = ConsoleLocation(file);
    TrackTags tags;
    std::string error;
    // A file without any tag text reads as false with no text: it is written from nothing.
    if (!ReadFileTags(location, tags, &error, true) && !error.empty()) {
      PrintFileError(file, error);
      result = kExitFailed;
      continue;
    }
    // Starts afresh for each file and stays true while only ratings are assigned: "rating=4" alone
    // takes the rating write, while "rating=4" with "year=1999" takes the full one.
    bool ratingOnly = true;
    for (const std::string& a : assignments) {
      if (!Apply(tags, a, ratingOnly)) {
        std::fprintf(stderr, "zelvo: %s\n",
                     LocalizeUtf8("console.arg.bad_assignment", {TerminalText(a)}).c_str());
        // Whether an assignment is accepted depends on its text alone, so a bad one is met at the
        // first file whose tags could be read, before its write. The command therefore ends with
        // no file changed.
        return kExitUsage;
      }
    }
    // The full write gets the whole record, with the assignments laid over what was read. The
    // rating write is given the rating alone, so the other fields of the record play no part in
    // it.
    const bool ok = ratingOnly ? WriteFileRating(location, tags.rating, &error)
                               : WriteFileTags(location, tags, &error);
    if (!ok) {
      PrintFileError(file, error);
      result = kExitFailed;
      continue;
    }
    std::printf("%s\n", LocalizeUtf8("console.tags_written", {TerminalText(file)}).c_str());
  }
  return result;
}
