// zelvo-chooser: shows one GTK 3 chooser for the player and answers through the result file and
// the exit code (dialogs/ChooserArgs.h). It never reads the player's settings or state.
//
//   zelvo-chooser --pick-audio-files|--pick-m3u|--save-m3u8|--pick-folder|--pick-image|
//                 --pick-skin-zip|--save-log-zip
//                 [--owner=0x<X11 window id>] [--out=<result file>] [--mode=open|add|insert]
//                 [--name=<suggested save name>] [--lang=<code>] [--folder=<path>]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/ChooserArgs.h"
#include "dialogs/ChooserResultFile.h"
#include "dialogs/FileDialogs.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"

namespace {

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 600;

std::string U8(const std::u16string& text) { return WideToUtf8(text); }

// "*.mp3" as a pattern of any letter case ("*.[mM][pP]3"); GTK's patterns are case-sensitive.
std::string AnyCasePattern(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void AddFilters(GtkFileChooser* chooser, const std::vector<FileTypeFilter>& rows) {
  bool first = true;
  for (const FileTypeFilter& row : rows) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, U8(row.name).c_str());
    const std::string patterns = U8(row.patterns);
    size_t start = 0;
    while (start <= patterns.size()) {
      const size_t end = std::min(patterns.find(';', start), patterns.size());
      const std::string one = patterns.substr(start, end - start);
      // "*.*" means every file here, names without a dot included.
      if (!one.empty())
        gtk_file_filter_add_pattern(filter, one == "*.*" ? "*" : AnyCasePattern(one).c_str());
      start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
    if (first) gtk_file_chooser_set_filter(chooser, filter);
    first = false;
  }
}

// The work area of the monitor the window (or, without one, the primary monitor) is on.
GdkRectangle WorkArea(GdkDisplay* display, GdkWindow* window) {
  GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Where a window of length size starts, centred on a span and kept inside the area's span.
int Centred(int spanStart, int spanLength, int size, int areaStart, int areaLength) {
  const int start = spanStart + (spanLength - size) / 2;
  return std::max(areaStart, std::min(start, areaStart + areaLength - size));
}

// Makes the dialog transient for the owner once it has its X window (a window id that is not a
// live window leaves it without owner), and places it whole on the owner's monitor, centred on
// the owner (GTK centres only on windows of its own), else on that monitor: without a window
// manager nothing else keeps it on the screen. Its size is the one GTK brings back from the
// last chooser, made to fit the monitor.
void Place(GtkWidget* dialog, uint64_t owner) {
  gtk_widget_realize(dialog);
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkWindow* foreign = nullptr;
  if (owner != 0 && GDK_IS_X11_DISPLAY(display)) {
    foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(owner));
    if (!foreign) {
      std::fprintf(stderr, "zelvo-chooser: owner 0x%llx is not a window\n",
                   static_cast<unsigned long long>(owner));
    }
  }
  if (foreign) gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
  const GdkRectangle area = WorkArea(display, foreign);
  GdkRectangle around = area;
  if (foreign) gdk_window_get_frame_extents(foreign, &around);
  if (area.width > 0 && area.height > 0) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
    width = std::min(width, area.width);
    height = std::min(height, area.height);
    gtk_window_resize(GTK_WINDOW(dialog), width, height);
    gtk_window_move(GTK_WINDOW(dialog), Centred(around.x, around.width, width, area.x, area.width),
                    Centred(around.y, around.height, height, area.y, area.height));
  }
  if (foreign) g_object_unref(foreign);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Asks whether an existing file may be replaced.
bool ConfirmReplace(GtkWidget* parent, const std::string& path) {
  const std::string text = U8(LocalizeFormat1("dlg.m3u_export_replace", Utf8ToWide(path)));
  GtkWidget* ask =
      gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(ask), U8(Localize("dlg.settings.cancel")).c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(ask), U8(Localize("dlg.btn.replace")).c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  const int response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  return response == GTK_RESPONSE_ACCEPT;
}

std::vector<std::string> TakeFilenames(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* list = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = list; item; item = item->next) {
    if (item->data) out.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(list, g_free);
  return out;
}

// Shows the chooser; the chosen paths (empty on cancel).
std::vector<std::string> RunChooser(const ChooserRequest& request) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (request.kind == ChooserKind::Folder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  const bool save =
      request.kind == ChooserKind::M3u8Export || request.kind == ChooserKind::LogArchive;
  if (save) action = GTK_FILE_CHOOSER_ACTION_SAVE;
  const std::u16string extension =
      request.kind == ChooserKind::LogArchive ? kLogArchiveExtension : kExportDefaultExtension;

  AudioFileDialogRequest texts;
  texts.title = ChooserTitle(request.kind, request.mode);
  if (request.kind == ChooserKind::AudioFiles) ApplyPickerModeTexts(request.mode, texts);
  if (request.kind == ChooserKind::SkinZip)
    texts.okLabel = Localize("dlg.skin_manager.install_local");
  std::u16string ok = texts.okLabel;
  if (ok.empty()) {
    ok = Localize(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "dlg.btn.save" : "dlg.btn.open");
  }

  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(U8(texts.title).c_str(), nullptr, action, nullptr, nullptr);
  gtk_dialog_add_button(GTK_DIALOG(dialog), U8(Localize("dlg.settings.cancel")).c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), U8(ok).c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_default_size(GTK_WINDOW(dialog), kDefaultWidth, kDefaultHeight);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // The folder the player names (the last one used), else the home folder; never GTK's list of
  // recent files, where a typed path is not taken.
  const std::string folder = IsFolder(request.folder) ? request.folder : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  switch (request.kind) {
    case ChooserKind::AudioFiles:
      gtk_file_chooser_set_select_multiple(chooser, TRUE);
      AddFilters(chooser, AudioFileFilters());
      break;
    case ChooserKind::M3uImport:
      AddFilters(chooser, M3uImportFilters());
      break;
    case ChooserKind::M3u8Export:
      AddFilters(chooser, M3u8ExportFilters());
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!request.suggestedName.empty())
        gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
      break;
    case ChooserKind::Folder:
      break;
    case ChooserKind::Image:
      AddFilters(chooser, ImageFileFilters());
      break;
    case ChooserKind::SkinZip:
      AddFilters(chooser, SkinZipFilters());
      break;
    case ChooserKind::LogArchive:
      AddFilters(chooser, LogArchiveFilters());
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!request.suggestedName.empty())
        gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
      break;
  }
  Place(dialog, request.owner);

  std::vector<std::string> chosen;
  for (;;) {
    if (gtk_dialog_run(GTK_DIALOG(dialog)) != GTK_RESPONSE_ACCEPT) break;
    chosen = TakeFilenames(chooser);
    if (request.kind != ChooserKind::AudioFiles && chosen.size() > 1) chosen.resize(1);
    if (!save || chosen.empty()) break;
    // A bare name gets the default extension; the chooser confirmed the name as typed, so a
    // file that only the added extension names is confirmed here.
    const std::string typed = chosen.front();
    const std::string named = U8(WithDefaultExtension(Utf8ToWide(typed), extension));
    if (named == typed || !Exists(named) || ConfirmReplace(dialog, named)) {
      chosen.front() = named;
      break;
    }
    chosen.clear();
  }
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return chosen;
}

// GTK's own texts (the places, the column heads, its questions) in the chooser's language:
// gettext's language list names it, and the messages' locale must not be "C", where gettext
// ignores that list; nor the characters' (names are UTF-8). C.UTF-8 is always there.
void UseLanguageForGtk(const std::string& code) {
  const std::string languages = GettextLanguages(code);
  if (!languages.empty()) ::setenv("LANGUAGE", languages.c_str(), 1);
  std::setlocale(LC_ALL, "");
  for (const int category : {LC_MESSAGES, LC_CTYPE}) {
    const char* now = std::setlocale(category, nullptr);
    if (!now || std::strcmp(now, "C") == 0 || std::strcmp(now, "POSIX") == 0)
      std::setlocale(category, "C.UTF-8");
  }
  gtk_disable_setlocale();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const ChooserRequest request = ParseChooserArgs(args);
  if (!request.picker) {
    std::fprintf(stderr,
                 "usage: zelvo-chooser --pick-audio-files [--owner=0xID] [--out=FILE] "
                 "[--mode=open|add|insert]\n");
    return kChooserExitFailed;
  }
  SetUiLanguage(request.language.empty() ? "system" : request.language);
  UseLanguageForGtk(CurrentUiLanguageCode());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "zelvo-chooser: no display\n");
    return kChooserExitFailed;
  }
  // What the user reads: the player's runtime log keeps it.
  std::fprintf(stderr, "zelvo-chooser: %s: GTK \"Other Locations\" is \"%s\"\n",
               CurrentUiLanguageCode().c_str(), g_dgettext("gtk30", "Other Locations"));
  const std::vector<std::string> chosen = RunChooser(request);
  if (chosen.empty()) return kChooserExitCancelled;
  if (request.out.empty()) return kChooserExitFailed;
  return WritePickerResultFile(request.out, chosen) ? kChooserExitChosen : kChooserExitFailed;
}
