/*
 * Makes the application known to a freedesktop desktop: a desktop entry, an icon and a MIME
 * package go below the user's data folder, and the file associations are merged into mimeapps.list
 * in the config folder. The table of audio types feeds the entry, the package and the associations
 * alike. The texts are built by functions that touch no disk; EnsureShellIntegration and
 * RegisterFileAssociations then hand them to WriteIfChanged, which leaves a file with equal
 * content alone. The MIME database is updated only after the package file was really written.
 */
#include "app/shell/ShellIntegration.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "foundation/DataFile.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"

// Handed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace shell {
namespace {

// UpdateGroup compares these with the whole trimmed line, so the brackets belong to them.
constexpr char kAddedGroup[] = "[Added Associations]";
constexpr char kDefaultGroup[] = "[Default Applications]";
constexpr char kPackageFile[] = "zelvo-audio.xml";
constexpr char kUpdateMimeDatabase[] = "update-mime-database";

// The last value is ownType: those rows (.mp1, .w64, .tak) get a definition in the MIME package.
// Extensions may share a type, as .ogg and .oga do, so the 26 rows hold 23 distinct types. Each
// extension needs its leading dot, which MimePackageText skips. The row count is part of
// AudioFileTypes' return type and must change with it.
constexpr std::array<AudioFileType, 26> kTypes = {{
    {".mp3", "audio/mpeg", false},       {".mp2", "audio/mp2", false},
    {".mp1", "audio/x-mp1", true},       {".m4a", "audio/mp4", false},
    {".m4b", "audio/x-m4b", false},      {".aac", "audio/aac", false},
    {".ogg", "audio/ogg", false},        {".oga", "audio/ogg", false},
    {".opus", "audio/x-opus+ogg", false}, {".spx", "audio/x-speex", false},
    {".flac", "audio/flac", false},      {".wav", "audio/x-wav", false},
    {".w64", "audio/x-w64", true},       {".aiff", "audio/x-aiff", false},
    {".aif", "audio/x-aiff", false},     {".wma", "audio/x-ms-wma", false},
    {".ape", "audio/x-ape", false},      {".wv", "audio/x-wavpack", false},
    {".tak", "audio/x-tak", true},       {".dsf", "audio/x-dsf", false},
    {".dff", "audio/x-dff", false},      {".ac3", "audio/ac3", false},
    {".dts", "audio/vnd.dts", false},    {".mpc", "audio/x-musepack", false},
    {".au", "audio/basic", false},       {".snd", "audio/basic", false},
}};

// The scalable application icon.
constexpr char kIconSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">\n"
    "  <rect x=\"8\" y=\"8\" width=\"112\" height=\"112\" rx=\"24\" fill=\"#1f6f5c\"/>\n"
    "  <path d=\"M36 36h56v12L54 84h38v12H36V84l38-36H36z\" fill=\"#ffffff\"/>\n"
    "</svg>\n";

// The distinct types in table order.
std::vector<std::string> MimeTypes() {
  std::vector<std::string> out;
  for (const AudioFileType& t : kTypes) {
    bool seen = false;
    for (const std::string& m : out) seen = seen || m == t.mimeType;
    if (!seen) out.emplace_back(t.mimeType);
  }
  return out;
}

// The variable counts only when it holds an absolute path; a relative or empty value is ignored,
// as the XDG rules ask. With HOME=/home/a and no XDG_DATA_HOME the result is /home/a/.local/share;
// without a HOME the base is /tmp.
std::string HomeFolder(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/" + fallbackBelowHome;
}

// Writes the file only when its content differs. changed tells whether it was written.
bool WriteIfChanged(const std::string& path, const std::string& text, bool* changed,
                    std::string* error) {
  const std::u16string widePath = PathFromBytes(path);
  std::string existing;
  // A failed read counts as different content, so a file that does not exist yet gets written.
  if (DataFile::Read(widePath, &existing) && existing == text) {
    if (changed) *changed = false;
    return true;
  }
  std::string saveError;
  DataFile::SaveErrorTexts texts{"error.shell.temp_create", "error.shell.write",
                                 "error.shell.replace"};
  if (!DataFile::Save(widePath, text, texts, saveError)) {
    // On failure the path is added to the message and changed keeps the value the caller gave it.
    if (error) *error = saveError + ": " + path;
    return false;
  }
  if (changed) *changed = true;
  return true;
}

// Collects the child and is true only for a normal exit with status 0; a child ended by a signal
// counts as failed.
bool WaitForChild(pid_t pid) {
  int status = 0;
  // A signal arriving in this process can interrupt the wait without the child having ended, so
  // EINTR waits again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunUpdateMimeDatabase(const std::string& mimeFolder, MimeRefresh refresh) {
  // posix_spawnp wants non-const pointers but does not modify the strings. The list must end with
  // a null pointer.
  std::vector<char*> argv = {const_cast<char*>(kUpdateMimeDatabase),
                             const_cast<char*>(mimeFolder.c_str()), nullptr};
  pid_t pid = 0;
  // The program is searched for in PATH. An exec failure may also appear only later, as the
  // child's exit status 127, which WaitForChild reports as a failure.
  if (::posix_spawnp(&pid, kUpdateMimeDatabase, nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  if (refresh == MimeRefresh::Wait) return WaitForChild(pid);
  // Without Wait, true means only that the program was started. The detached thread still collects
  // the child, so no zombie stays behind, and a failure goes to stderr. The pid is captured by
  // value because this frame is gone by then.
  std::thread([pid] {
    if (!WaitForChild(pid)) std::fprintf(stderr, "zelvo: %s failed\n", kUpdateMimeDatabase);
  }).detach();
  return true;
}

// Drops spaces and tabs at both ends, and a carriage return only at the end. A blank string
// becomes empty.
std::string Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// The line end is kept apart from the text so that a line nobody edits is written back byte for
// byte, even in a file with mixed line ends.
struct Line {
  std::string text;  // without the line end
  std::string end;   // "\n", "\r\n" or "" for a last line without one
};

// Joining text and end of the resulting lines gives the input back. "a\r\nb" becomes {"a", "\r\n"}
// and {"b", ""}; empty input gives no lines, and a final newline adds no empty line after it.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
    Line line;
    if (nl != std::string_view::npos) line.end = "\n";
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
      line.end = "\r" + line.end;
    }
    line.text = std::string(raw);
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

bool IsGroupHeader(const std::string& text) {
  const std::string t = Trim(text);
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// The key of a "key=value" line; empty for comments, blank lines and headers.
std::string KeyOf(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t[0] == '#' || t[0] == '[') return {};
  const size_t eq = t.find('=');
  return eq == std::string::npos ? std::string() : Trim(std::string_view(t).substr(0, eq));
}

// Splits at the first '=', so a further '=' stays in the value.
std::string ValueOf(const std::string& text) {
  const size_t eq = text.find('=');
  return eq == std::string::npos ? std::string() : Trim(std::string_view(text).substr(eq + 1));
}

// Applies one group's update: for each type, edit(current value or null) gives the new value
// (or empty to leave it). Missing keys go after the group's last entry; a missing group at the end.
template <typename Edit>
void UpdateGroup(std::vector<Line>& lines, const char* group, const std::string& newLineEnd,
                 Edit edit) {
  const std::vector<std::string> types = MimeTypes();
  // Types whose key was already met. Only the first line of a repeated key is edited, and such a
  // type is not added again below.
  std::map<std::string, bool> done;
  size_t groupStart = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Trim(lines[i].text) == group) {
      groupStart = i;
      break;
    }
  }
  if (groupStart == lines.size()) {
    // Without this the new group header would be glued to a last line that has no line end.
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = newLineEnd;
    lines.push_back({group, newLineEnd});
  }
  // Moves behind each entry found, so new entries land before blank lines or comments that close
  // the group. With the header at 0, entries at 1 and 2, a blank line at 3 and the next header at
  // 4, it ends at 3.
  size_t insertAt = groupStart + 1;
  for (size_t i = groupStart + 1; i < lines.size() && !IsGroupHeader(lines[i].text); ++i) {
    const std::string key = KeyOf(lines[i].text);
    if (key.empty()) continue;
    insertAt = i + 1;
    for (const std::string& type : types) {
      if (key != type || done[type]) continue;
      const std::string value = ValueOf(lines[i].text);
      const std::string replaced = edit(&value);
      if (!replaced.empty()) lines[i].text = type + "=" + replaced;
      done[type] = true;
    }
  }
  std::vector<Line> added;
  for (const std::string& type : types) {
    if (done[type]) continue;
    const std::string value = edit(nullptr);
    if (!value.empty()) added.push_back({type + "=" + value, newLineEnd});
  }
  // The line before the insertion point may be the file's last one without a line end; the first
  // added entry would otherwise continue it.
  if (insertAt > 0 && insertAt <= lines.size() && lines[insertAt - 1].end.empty()) {
    lines[insertAt - 1].end = newLineEnd;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
}

}  // namespace

const std::array<AudioFileType, 26>& AudioFileTypes() { return kTypes; }

XdgFolders UserXdgFolders() {
  return {HomeFolder("XDG_DATA_HOME", ".local/share"), HomeFolder("XDG_CONFIG_HOME", ".config")};
}

// Escapes twice: first for the quoted Exec argument, then for the desktop file's string value.
// /opt/a$b% becomes "/opt/a\$b%" and then "/opt/a\\$b%%"; a literal backslash ends up as four. An
// empty result means the argument cannot be represented, whereas an empty argument still gives a
// pair of quotes.
std::string QuoteExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 would be negative and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The field codes' rule, then the string value's escape of the backslash.
  std::string value;
  for (const char c : quoted) {
    if (c == '%') {
      value += "%%";
    } else if (c == '\\') {
      value += "\\\\";
    } else {
      value += c;
    }
  }
  return value;
}

std::string DesktopEntryText(std::string_view executable) {
  std::string mime;
  for (const std::string& m : MimeTypes()) mime += m + ";";
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Zelvo\n";
  text += std::string("Comment=") + kComment + "\n";
  // %F stands outside the quotes, because the launcher replaces it with the list of opened files
  // and field codes are not allowed inside a quoted argument.
  text += "Exec=" + QuoteExecArgument(executable) + " %F\n";
  // The same id names the SVG file that EnsureShellIntegration writes, which is how the desktop
  // finds the icon.
  text += std::string("Icon=") + kDesktopId + "\n";
  text += "Terminal=false\n";
  text += "Categories=AudioVideo;Audio;Player;\n";
  text += std::string("StartupWMClass=") + kDesktopId + "\n";
  text += "MimeType=" + mime + "\n";
  return text;
}

std::string MimePackageText() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const AudioFileType& t : kTypes) {
    if (!t.ownType) continue;
    std::string upper;
    // Starts behind the dot: ".w64" gives "W64", so the comment reads "W64 audio".
    for (const char* p = t.extension + 1; *p; ++p) upper += static_cast<char>(std::toupper(*p));
    text += std::string("  <mime-type type=\"") + t.mimeType + "\">\n";
    text += "    <comment>" + upper + " audio</comment>\n";
    text += "    <sub-class-of type=\"application/octet-stream\"/>\n";
    text += std::string("    <glob pattern=\"*") + t.extension + "\"/>\n";
    text += "  </mime-type>\n";
  }
  text += "</mime-info>\n";
  return text;
}

bool EnsureShellIntegration(const XdgFolders& folders, std::string_view executable,
                            std::string* error, MimeRefresh refresh) {
  // Checked before anything is written. The empty path needs its own test, since quoting it gives
  // two quote characters and not an empty string.
  if (executable.empty() || QuoteExecArgument(executable).empty()) {
    if (error) *error = "the executable path cannot stand in a desktop entry";
    return false;
  }
  const std::string data = folders.dataHome;
  if (!WriteIfChanged(data + "/applications/" + kDesktopFile, DesktopEntryText(executable), nullptr,
                      error)) {
    return false;
  }
  if (!WriteIfChanged(data + "/icons/hicolor/scalable/apps/" + kDesktopId + ".svg", kIconSvg,
                      nullptr, error)) {
    return false;
  }
  bool packageChanged = false;
  if (!WriteIfChanged(data + "/mime/packages/" + kPackageFile, MimePackageText(), &packageChanged,
                      error)) {
    return false;
  }
  // The tool takes the mime folder, the parent of the packages folder just written. It is started
  // only for a changed package, which spares an ordinary start the extra process.
  if (packageChanged && !RunUpdateMimeDatabase(data + "/mime", refresh)) {
    if (error) *error = "update-mime-database failed";
    return false;
  }
  return true;
}

bool EnsureShellIntegration(std::string* error, MimeRefresh refresh) {
  return EnsureShellIntegration(UserXdgFolders(), WideToUtf8(zsys::ExecutablePath()), error,
                                refresh);
}

// Keeps other groups, comments and foreign entries as they are. Empty input yields both groups
// with all 23 types, and merging the result again gives the same text, so a repeated registration
// has nothing to write.
std::string MergeMimeApps(std::string_view existing) {
  std::vector<Line> lines = SplitLines(existing);
  // New lines follow the first line's style, so a CRLF file stays CRLF.
  const std::string newLineEnd =
      !lines.empty() && lines.front().end == "\r\n" ? std::string("\r\n") : std::string("\n");
  const std::string ours = kDesktopFile;
  // Puts this application first and keeps the others in their order, dropping its own earlier
  // mention and empty items: "a.desktop;b.desktop;" becomes ours, then a.desktop, then b.desktop.
  UpdateGroup(lines, kAddedGroup, newLineEnd, [&](const std::string* value) {
    std::string out = ours + ";";
    if (value) {
      size_t pos = 0;
      // After a closing semicolon pos equals the size; that last round sees an empty item, skips
      // it and leaves the loop.
      while (pos <= value->size()) {
        const size_t semi = value->find(';', pos);
        const std::string item =
            Trim(std::string_view(*value).substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
        if (!item.empty() && item != ours) out += item + ";";
        if (semi == std::string::npos) break;
        pos = semi + 1;
      }
    }
    return out;
  });
  // A default that is already set stays: the empty answer tells UpdateGroup to leave the line.
  // Only types without a default line get this application.
  UpdateGroup(lines, kDefaultGroup, newLineEnd, [&](const std::string* value) {
    return value ? std::string() : ours + ";";
  });
  std::string out;
  for (const Line& line : lines) out += line.text + line.end;
  return out;
}

bool RegisterFileAssociations(const XdgFolders& folders, std::string* error) {
  const std::string path = folders.configHome + "/mimeapps.list";
  std::string existing;
  DataFile::Read(PathFromBytes(path), &existing);
  return WriteIfChanged(path, MergeMimeApps(existing), nullptr, error);
}

bool RegisterFileAssociations(std::string* error) {
  return RegisterFileAssociations(UserXdgFolders(), error);
}

}  // namespace shell
