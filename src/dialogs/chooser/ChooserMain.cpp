// zelvo-chooser: shows one GTK 3 chooser for the player and answers through the result file and
// the exit code (dialogs/ChooserArgs.h). It never reads the player's settings or state.
//
//   zelvo-chooser --pick-audio-files|--pick-m3u|--save-m3u8|--pick-folder|--pick-image|
//                 --pick-skin-zip|--save-log-zip
//                 [--owner=0x<X11 window id>] [--out=<result file>]
//                 [--mode=open|add|insert|library]
//                 [--name=<suggested save name>] [--lang=<code>] [--folder=<path>] [--help]
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/ChooserArgs.h"
#include "dialogs/ChooserResultFile.h"
#include "dialogs/FileDialogs.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"

namespace {

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 600;
// The folder chooser's OK (a response GTK's chooser does not act on).
constexpr int kChooseFolderResponse = 1;

std::string U8(const std::u16string& text) { return WideToUtf8(text); }

// A filter row's test: the name's bytes against its patterns, so that a name GTK cannot decode
// (its shown name is not the file's) is listed as well.
gboolean FilterMatches(const GtkFileFilterInfo* info, gpointer data) {
  if (!info->filename) return FALSE;
  const char* slash = std::strrchr(info->filename, '/');
  return NameMatchesPatterns(slash ? slash + 1 : info->filename,
                             *static_cast<const std::u16string*>(data));
}

void AddFilters(GtkFileChooser* chooser, const std::vector<FileTypeFilter>& rows) {
  bool first = true;
  for (const FileTypeFilter& row : rows) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, U8(row.name).c_str());
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, FilterMatches,
                               new std::u16string(row.patterns),
                               [](gpointer data) { delete static_cast<std::u16string*>(data); });
    gtk_file_chooser_add_filter(chooser, filter);
    if (first) gtk_file_chooser_set_filter(chooser, filter);
    first = false;
  }
}

// Of the rectangles, the one that shares most of rect with it; null when none shares any.
const GdkRectangle* MostOf(const std::vector<GdkRectangle>& rects, const GdkRectangle& rect) {
  const GdkRectangle* best = nullptr;
  int64_t bestArea = 0;
  for (const GdkRectangle& one : rects) {
    GdkRectangle shared{0, 0, 0, 0};
    if (!gdk_rectangle_intersect(&rect, &one, &shared)) continue;
    const int64_t area = static_cast<int64_t>(shared.width) * shared.height;
    if (area > bestArea) {
      best = &one;
      bestArea = area;
    }
  }
  return best;
}

// The monitors as the X server declares them (RandR 1.5; the player places its windows by the
// same list). GDK leaves out a monitor no output shows, and its monitor of a foreign window is
// not where that window is.
std::vector<GdkRectangle> ServerMonitors(GdkDisplay* display) {
  std::vector<GdkRectangle> out;
  if (!GDK_IS_X11_DISPLAY(display)) return out;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  constexpr int kMonitorsMinor = 5;  // RandR 1.5 brought monitors
  if (!XRRQueryExtension(x, &event, &error) || !XRRQueryVersion(x, &major, &minor) ||
      (major == 1 && minor < kMonitorsMinor))
    return out;
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  for (int i = 0; list && i < count; ++i)
    out.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
  if (list) XRRFreeMonitors(list);
  return out;
}

// The work area of the monitor that shows most of the rectangle (none: the primary monitor):
// the monitor's part of GDK's work area of the monitor it overlaps.
GdkRectangle WorkArea(GdkDisplay* display, const GdkRectangle* rect) {
  std::vector<GdkRectangle> gdkRects;
  std::vector<GdkMonitor*> gdkMonitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{0, 0, 0, 0};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdkRects.push_back(geometry);
    gdkMonitors.push_back(monitor);
  }
  std::vector<GdkRectangle> monitors = ServerMonitors(display);
  if (monitors.empty()) monitors = gdkRects;
  const GdkRectangle* shown = rect ? MostOf(monitors, *rect) : nullptr;
  GdkMonitor* gdkMonitor = nullptr;
  if (shown) {
    const GdkRectangle* match = MostOf(gdkRects, *shown);
    if (match) gdkMonitor = gdkMonitors[static_cast<size_t>(match - gdkRects.data())];
  }
  if (!gdkMonitor && !shown) gdkMonitor = gdk_display_get_primary_monitor(display);
  if (!gdkMonitor && !shown && !gdkMonitors.empty()) gdkMonitor = gdkMonitors.front();
  GdkRectangle area{0, 0, 0, 0};
  if (gdkMonitor) gdk_monitor_get_workarea(gdkMonitor, &area);
  if (!shown) return area;
  GdkRectangle part{0, 0, 0, 0};
  return gdk_rectangle_intersect(&area, shown, &part) ? part : *shown;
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
  GdkRectangle owned{0, 0, 0, 0};
  if (foreign) gdk_window_get_frame_extents(foreign, &owned);
  const bool hasOwner = owned.width > 0 && owned.height > 0;
  const GdkRectangle area = WorkArea(display, hasOwner ? &owned : nullptr);
  const GdkRectangle around = hasOwner ? owned : area;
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

// A chooser (or its question) takes the keyboard when it shows, and the chooser again when its
// question closed: without a window manager nothing else gives it (the keys would go on to the
// owner, or nowhere), and a window manager is asked with the time it showed.
void TakeKeyboard(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  const guint32 now =
      window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(widget), now);
}

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer) {
  TakeKeyboard(widget);
  return FALSE;
}

// Runs a question box over the chooser; its answer.
int RunBox(GtkWidget* parent, GtkWidget* box) {
  g_signal_connect(box, "map-event", G_CALLBACK(OnMapped), nullptr);
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  TakeKeyboard(parent);
  return response;
}

// A path as the user reads it (a byte that is not UTF-8 as U+FFFD).
std::u16string Shown(const std::string& path) { return PathForDisplay(PathFromBytes(path)); }

// Asks whether an existing file may be replaced.
bool ConfirmReplace(GtkWidget* parent, const std::string& path) {
  const std::string text = U8(LocalizeFormat1("dlg.m3u_export_replace", Shown(path)));
  GtkWidget* ask =
      gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(ask), U8(Localize("dlg.settings.cancel")).c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(ask), U8(Localize("dlg.btn.replace")).c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  return RunBox(parent, ask) == GTK_RESPONSE_ACCEPT;
}

// GTK's own question whether to replace a file (a name typed or completed with its extension):
// ours instead, the same one the chooser asks for a name it completed itself, which takes the
// keyboard and hands it back to the chooser when it closes (GTK's does neither without a window
// manager, leaving the keys to nowhere).
GtkFileChooserConfirmation OnConfirmOverwrite(GtkFileChooser* chooser, gpointer) {
  gchar* name = gtk_file_chooser_get_filename(chooser);
  const std::string path = name ? name : "";
  g_free(name);
  if (path.empty()) return GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM;
  return ConfirmReplace(GTK_WIDGET(chooser), path) ? GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME
                                                   : GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

// Says why the chosen folder is not taken; the runtime log keeps it too.
void RefuseFolder(GtkWidget* parent, const std::string& path, FolderRefusal why) {
  const char* key =
      why == FolderRefusal::kMadeLater ? "dlg.chooser.folder_made_later" : "dlg.chooser.no_folder";
  const std::string text = U8(LocalizeFormat1(key, Shown(path)));
  std::fprintf(stderr, "zelvo-chooser: %s\n", text.c_str());
  GtkWidget* tell = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL,
                                           GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
  RunBox(parent, tell);
}

// GTK's location field completes a typed name inline while it is typed, and Return then takes
// the completion (a folder's first common prefix of its entries): a typed path is taken as
// typed. GTK turns the completion on again whenever a folder has loaded.
void KeepInlineCompletionOff(GtkEntryCompletion* completion) {
  if (gtk_entry_completion_get_inline_completion(completion))
    gtk_entry_completion_set_inline_completion(completion, FALSE);
}

void OnFocusWidget(GtkWindow*, GtkWidget* widget, gpointer) {
  if (!widget || !GTK_IS_ENTRY(widget)) return;
  GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(widget));
  if (!completion || g_object_get_data(G_OBJECT(completion), "zelvo-no-inline")) return;
  g_object_set_data(G_OBJECT(completion), "zelvo-no-inline", completion);
  g_signal_connect(completion, "notify::inline-completion",
                   G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
                     KeepInlineCompletionOff(GTK_ENTRY_COMPLETION(object));
                   }),
                   nullptr);
  KeepInlineCompletionOff(completion);
}

// The chooser's location field when it shows (GTK makes it on Ctrl+L or a typed "/").
GtkWidget* LocationField(GtkWidget* root) {
  GtkWidget* found = nullptr;
  struct Walk {
    static void Visit(GtkWidget* widget, gpointer data) {
      auto* out = static_cast<GtkWidget**>(data);
      if (*out) return;
      if (GTK_IS_ENTRY(widget) && gtk_widget_get_mapped(widget) &&
          std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0) {
        *out = widget;
      } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), Visit, data);
      }
    }
  };
  Walk::Visit(root, &found);
  return found;
}

// With ZELVO_CHOOSER_SHOW_FIELD set, the location field's text is kept in the chooser window's
// _ZELVO_CHOOSER_FIELD property (none while the field does not show), and how many files or
// folders are chosen in its list in _ZELVO_CHOOSER_SELECTED (a decimal number): a program that
// types into the chooser reads what the field or the list took before its next key. The field's
// changes and the list's choice are told at once; whether the field shows, at the next look.
constexpr char kShowFieldVariable[] = "ZELVO_CHOOSER_SHOW_FIELD";
constexpr char kFieldProperty[] = "_ZELVO_CHOOSER_FIELD";
constexpr char kSelectedProperty[] = "_ZELVO_CHOOSER_SELECTED";
constexpr guint kShowFieldMs = 20;

struct ShownField {
  bool shown = false;
  std::string text;
  int selected = -1;
};

void SetTextProperty(GdkWindow* window, const char* name, const std::string& text) {
  gdk_property_change(window, gdk_atom_intern_static_string(name),
                      gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

gboolean ShowFieldText(gpointer data) {
  GtkWidget* dialog = GTK_WIDGET(data);
  auto* last = static_cast<ShownField*>(g_object_get_data(G_OBJECT(dialog), kFieldProperty));
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (!last || !window) return G_SOURCE_CONTINUE;
  GtkWidget* field = LocationField(dialog);
  ShownField now;
  now.shown = field != nullptr;
  if (field) now.text = gtk_entry_get_text(GTK_ENTRY(field));
  GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  now.selected = static_cast<int>(g_slist_length(chosen));
  g_slist_free_full(chosen, g_free);
  if (now.selected != last->selected)
    SetTextProperty(window, kSelectedProperty, std::to_string(now.selected));
  if (now.shown != last->shown || now.text != last->text) {
    if (now.shown) {
      SetTextProperty(window, kFieldProperty, now.text);
    } else {
      gdk_property_delete(window, gdk_atom_intern_static_string(kFieldProperty));
    }
  }
  *last = std::move(now);
  return G_SOURCE_CONTINUE;
}

void ShowFieldNow(gpointer dialog) { ShowFieldText(dialog); }

// The location field, once made, tells each change of its text.
void OnShownFieldFocus(GtkWindow* dialog, GtkWidget* widget, gpointer) {
  if (!widget || std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") != 0 ||
      g_object_get_data(G_OBJECT(widget), kFieldProperty))
    return;
  g_object_set_data(G_OBJECT(widget), kFieldProperty, widget);
  g_signal_connect_swapped(widget, "changed", G_CALLBACK(ShowFieldNow), dialog);
}

void ShowFieldWhenAsked(GtkWidget* dialog) {
  if (!std::getenv(kShowFieldVariable)) return;
  g_object_set_data_full(G_OBJECT(dialog), kFieldProperty, new ShownField,
                         [](gpointer data) { delete static_cast<ShownField*>(data); });
  g_signal_connect(dialog, "set-focus", G_CALLBACK(OnShownFieldFocus), nullptr);
  g_signal_connect_swapped(dialog, "selection-changed", G_CALLBACK(ShowFieldNow), dialog);
  const guint source = g_timeout_add(kShowFieldMs, ShowFieldText, dialog);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer id) {
                     g_source_remove(GPOINTER_TO_UINT(id));
                   }),
                   GUINT_TO_POINTER(source));
}

// A file or a link is listed in its folder (a link that leads nowhere too).
bool Listed(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The name of a file as the chooser shows it (a name that is not UTF-8 reads with U+FFFD for each
// byte that is not, and a note in the user's language); empty when it cannot be read.
std::string ShownName(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  std::string shown = info ? g_file_info_get_display_name(info) : "";
  if (info) g_object_unref(info);
  g_object_unref(file);
  return shown;
}

// The files the chooser's list picked last, by their bytes, kept on the dialog.
constexpr char kPickedKey[] = "zelvo-picked";

std::vector<std::string> GtkAnswer(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* list = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = list; item; item = item->next) {
    if (item->data) out.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(list, g_free);
  return out;
}

// Whenever the list's choice changes: GTK's answer, when it names files that are there.
void KeepPicked(GtkFileChooser* chooser, gpointer) {
  auto* kept =
      static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(chooser), kPickedKey));
  std::vector<std::string> now = GtkAnswer(chooser);
  if (!kept || now.empty() || !std::all_of(now.begin(), now.end(), Listed)) return;
  *kept = std::move(now);
}

void KeepPickedFiles(GtkWidget* dialog) {
  g_object_set_data_full(
      G_OBJECT(dialog), kPickedKey, new std::vector<std::string>,
      [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
  g_signal_connect(dialog, "selection-changed", G_CALLBACK(KeepPicked), nullptr);
}

// The name of the file in folder that the chooser shows as shown, when that is not its name:
// the one the list picked, else the first one listed; empty when none is shown so. Only a name
// that is not UTF-8 is shown otherwise, and it reads with U+FFFD.
std::string NameShownAs(GtkWidget* dialog, const std::string& folder, const std::string& shown) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (shown.find(kReplacement) == std::string::npos) return {};
  const std::string prefix = folder == "/" ? folder : folder + "/";
  const auto* picked =
      static_cast<const std::vector<std::string>*>(g_object_get_data(G_OBJECT(dialog), kPickedKey));
  for (const std::string& path : picked ? *picked : std::vector<std::string>{}) {
    const std::string name = path.substr(std::min(prefix.size(), path.size()));
    if (path.starts_with(prefix) && name.find('/') == std::string::npos && name != shown &&
        ShownName(path) == shown)
      return name;
  }
  std::string found;
  GFile* file = g_file_new_for_path(folder.c_str());
  GFileEnumerator* list = g_file_enumerate_children(
      file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  while (list && found.empty()) {
    GFileInfo* info = g_file_enumerator_next_file(list, nullptr, nullptr);
    if (!info) break;
    const char* name = g_file_info_get_name(info);
    if (name && shown != name && shown == g_file_info_get_display_name(info)) found = name;
    g_object_unref(info);
  }
  if (list) g_object_unref(list);
  g_object_unref(file);
  return found;
}

// The path on disk that a path the chooser answers names. GTK makes its answer for the location
// field from the field's text, where a name that is not UTF-8 (one GTK put there for a file
// picked in the list, or completed) reads as shown: each part of the path that is not there
// becomes the name of the file its folder shows so. Anything else stays as it is (a new name to
// save, a path that is not there).
std::string OnDisk(GtkWidget* dialog, const std::string& path) {
  if (path.empty() || path.front() != '/' || Listed(path)) return path;
  const size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  if (name.empty()) return path;
  const std::string folder = slash == 0 ? "/" : OnDisk(dialog, path.substr(0, slash));
  const std::string real = NameShownAs(dialog, folder, name);
  return (folder == "/" ? folder : folder + "/") + (real.empty() ? name : real);
}

// The path typed into the location field, as typed: "~" is the home folder, a relative path
// is in the folder shown; trailing slashes go. Empty when nothing is typed.
std::string TypedPath(GtkWidget* dialog) {
  GtkWidget* field = LocationField(dialog);
  std::string typed = field ? gtk_entry_get_text(GTK_ENTRY(field)) : "";
  if (typed.empty()) return typed;
  if (typed == "~" || typed.starts_with("~/")) {
    typed = g_get_home_dir() + typed.substr(1);
  } else if (typed.front() != '/') {
    gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    typed = std::string(shown ? shown : "/") + "/" + typed;
    g_free(shown);
  }
  while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
  return typed;
}

// The folder chosen: the one typed, as typed (GTK's own answer for a typed name may be the
// folder selected in the list), else GTK's (the selected or shown folder); on disk.
std::string ChosenFolder(GtkWidget* dialog) {
  std::string path = TypedPath(dialog);
  if (path.empty()) {
    gchar* own = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    path = own ? own : "";
    g_free(own);
  }
  return OnDisk(dialog, path);
}

// Return in the folder chooser's location field, when the field names a folder that is there,
// answers that folder at once: GTK would first complete the name (or go into the folder) and
// want a second Return. Anything else is GTK's. The field hears the key before anything else
// does: while its completion list shows, the list has the keys and hands them to the field
// (never through the window), and the list's own handler there would complete the name first.
// A completion GTK put past the typed name (selected, up to the end; it may come back as a
// folder finishes loading even with inline completion off) goes first: the name is taken as
// typed.
constexpr char kFolderResponse[] = "zelvo-folder-response";

void DropOfferedCompletion(GtkWidget* field) {
  if (!field || !GTK_IS_EDITABLE(field)) return;
  gint start = 0;
  gint end = 0;
  if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(field), &start, &end)) return;
  const gint length = static_cast<gint>(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(field)), -1));
  if (start > 0 && end == length) gtk_editable_delete_selection(GTK_EDITABLE(field));
}

gboolean OnFolderFieldEvent(GtkWidget* field, GdkEvent* any, gpointer dialog) {
  if (any->type != GDK_KEY_PRESS) return FALSE;
  const GdkEventKey* event = &any->key;
  const guint key = event->keyval;
  if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter && key != GDK_KEY_ISO_Enter) return FALSE;
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  DropOfferedCompletion(field);
  GtkWidget* window = GTK_WIDGET(dialog);
  if (TypedPath(window).empty() || !IsFolder(ChosenFolder(window))) return FALSE;
  gtk_dialog_response(GTK_DIALOG(window),
                      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kFolderResponse)));
  return TRUE;
}

// The location field, once made (GTK makes it when first asked for), hears Return first.
void OnFolderFocusWidget(GtkWindow* dialog, GtkWidget* widget, gpointer) {
  if (!widget || std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") != 0 ||
      g_object_get_data(G_OBJECT(widget), kFolderResponse))
    return;
  g_object_set_data(G_OBJECT(widget), kFolderResponse, widget);
  g_signal_connect(widget, "event", G_CALLBACK(OnFolderFieldEvent), dialog);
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
  // The folder chooser's OK is not GTK's accept: for a typed name that is no folder GTK makes
  // that folder. Its answer is checked here instead.
  const bool folderKind = request.kind == ChooserKind::Folder;
  const int accept = folderKind ? kChooseFolderResponse : GTK_RESPONSE_ACCEPT;
  gtk_dialog_add_button(GTK_DIALOG(dialog), U8(ok).c_str(), accept);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), accept);
  g_signal_connect(dialog, "set-focus", G_CALLBACK(OnFocusWidget), nullptr);
  g_signal_connect(dialog, "map-event", G_CALLBACK(OnMapped), nullptr);
  if (folderKind) {
    g_object_set_data(G_OBJECT(dialog), kFolderResponse, GINT_TO_POINTER(accept));
    g_signal_connect(dialog, "set-focus", G_CALLBACK(OnFolderFocusWidget), nullptr);
  }
  gtk_window_set_default_size(GTK_WINDOW(dialog), kDefaultWidth, kDefaultHeight);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // A chooser never makes a folder.
  gtk_file_chooser_set_create_folders(chooser, FALSE);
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
  if (save) g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(OnConfirmOverwrite), nullptr);
  Place(dialog, request.owner);
  KeepPickedFiles(dialog);
  ShowFieldWhenAsked(dialog);
  const int64_t opened = FileClockNowNs();

  std::vector<std::string> chosen;
  for (;;) {
    if (gtk_dialog_run(GTK_DIALOG(dialog)) != accept) break;
    if (folderKind) {
      // The folder typed or shown, as it is: one that is not there (or was made since the
      // chooser opened) is refused with the reason, and the chooser stays.
      const std::string path = ChosenFolder(dialog);
      const FolderRefusal why = CheckChosenFolder(path, opened);
      if (why == FolderRefusal::kNone) {
        chosen = {path};
        break;
      }
      RefuseFolder(dialog, path, why);
      continue;
    }
    const std::vector<std::string> answered = GtkAnswer(chooser);
    chosen.clear();
    for (const std::string& path : answered) chosen.push_back(OnDisk(dialog, path));
    if (request.kind != ChooserKind::AudioFiles && chosen.size() > 1) chosen.resize(1);
    if (!save || chosen.empty()) break;
    // A bare name gets the default extension; the chooser confirmed its own answer, so a file
    // that only the added extension, or the name's bytes on disk, names is confirmed here.
    const std::string named =
        PathToBytes(WithDefaultExtension(PathFromBytes(chosen.front()), extension));
    if (named == answered.front() || !Exists(named) || ConfirmReplace(dialog, named)) {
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
  SetUiLanguage(request.language.empty() ? "system" : request.language);
  if (request.help || !request.picker) {
    // Asked for, on stdout; for a command line without a kind, on stderr and a failure.
    std::fputs(ChooserUsage().c_str(), request.help ? stdout : stderr);
    return request.help ? 0 : kChooserExitFailed;
  }
  // The chooser never outlives the player that asked for it: the system ends it when its parent
  // ends, however that ends; a parent that ended before this line is no longer the parent.
  if (request.parent != 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (static_cast<uint64_t>(::getppid()) != request.parent) return kChooserExitCancelled;
  }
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
