// The Linux folder picker: GTK 3's folder chooser dialog.
//
// GTK is loaded the first time the player picks a folder, not when the program starts: linked in,
// its forty-odd shared libraries are loaded and relocated before the window can open (about 10 ms
// of every start on the test machine), for a dialog most starts never show.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "window/folder_picker.hpp"

namespace vortelin::platform {
namespace {

// The few GTK and GLib calls the picker makes, looked up in the loaded library. GTK's cast macros
// (GTK_DIALOG and so on) call into GTK themselves, so the casts here are plain ones.
struct Gtk {
    gboolean (*init_check)(int*, char***);
    GtkWidget* (*file_chooser_dialog_new)(const gchar*, GtkWindow*, GtkFileChooserAction, const gchar*, ...);
    void (*dialog_set_default_response)(GtkDialog*, gint);
    void (*window_set_modal)(GtkWindow*, gboolean);
    void (*window_set_keep_above)(GtkWindow*, gboolean);
    void (*window_set_position)(GtkWindow*, GtkWindowPosition);
    gboolean (*file_chooser_set_current_folder)(GtkFileChooser*, const gchar*);
    gint (*dialog_run)(GtkDialog*);
    gchar* (*file_chooser_get_filename)(GtkFileChooser*);
    void (*widget_destroy)(GtkWidget*);
    gboolean (*events_pending)();
    gboolean (*main_iteration_do)(gboolean);
    const gchar* (*get_home_dir)();
    gchar* (*filename_to_utf8)(const gchar*, gssize, gsize*, gsize*, GError**);
    void (*free)(gpointer);
};

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loads GTK once; null when it is missing or cannot reach the display (said once on stderr).
const Gtk* load_gtk() {
    static const Gtk* const loaded = []() -> const Gtk* {
        void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "Error: the folder picker needs GTK 3: %s\n", dlerror());
            return nullptr;
        }
        static Gtk gtk{};
        const bool complete =
            find(library, "gtk_init_check", gtk.init_check) &&
            find(library, "gtk_file_chooser_dialog_new", gtk.file_chooser_dialog_new) &&
            find(library, "gtk_dialog_set_default_response", gtk.dialog_set_default_response) &&
            find(library, "gtk_window_set_modal", gtk.window_set_modal) &&
            find(library, "gtk_window_set_keep_above", gtk.window_set_keep_above) &&
            find(library, "gtk_window_set_position", gtk.window_set_position) &&
            find(library, "gtk_file_chooser_set_current_folder", gtk.file_chooser_set_current_folder) &&
            find(library, "gtk_dialog_run", gtk.dialog_run) &&
            find(library, "gtk_file_chooser_get_filename", gtk.file_chooser_get_filename) &&
            find(library, "gtk_widget_destroy", gtk.widget_destroy) &&
            find(library, "gtk_events_pending", gtk.events_pending) &&
            find(library, "gtk_main_iteration_do", gtk.main_iteration_do) &&
            find(library, "g_get_home_dir", gtk.get_home_dir) &&
            find(library, "g_filename_to_utf8", gtk.filename_to_utf8) && find(library, "g_free", gtk.free);
        if (!complete) {
            std::fprintf(stderr, "Error: the folder picker needs GTK 3: %s\n", dlerror());
            return nullptr;
        }
        if (!gtk.init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "Error: GTK could not open the display for the folder picker\n");
            return nullptr;
        }
        return &gtk;
    }();
    return loaded;
}

}  // namespace

std::optional<std::string> pick_folder(const std::optional<std::filesystem::path>& start) {
    const Gtk* gtk = load_gtk();
    if (!gtk) return std::nullopt;

    GtkWidget* dialog = gtk->file_chooser_dialog_new(
        "Choose the Among Us folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    auto* as_dialog = reinterpret_cast<GtkDialog*>(dialog);
    auto* as_window = reinterpret_cast<GtkWindow*>(dialog);
    auto* as_chooser = reinterpret_cast<GtkFileChooser*>(dialog);
    gtk->dialog_set_default_response(as_dialog, GTK_RESPONSE_ACCEPT);
    // The launcher's window is not a GTK window, so the dialog cannot be its child: keep it above
    // instead, so it never opens hidden behind the launcher.
    gtk->window_set_modal(as_window, TRUE);
    gtk->window_set_keep_above(as_window, TRUE);
    gtk->window_set_position(as_window, GTK_WIN_POS_CENTER);
    // Without a folder to start in, GTK would open its "Recent" list, where folders never appear.
    gtk->file_chooser_set_current_folder(as_chooser, start ? start->c_str() : gtk->get_home_dir());

    // Modal on the UI thread: the launcher's frames wait until the picker closes.
    std::optional<std::string> chosen;
    if (gtk->dialog_run(as_dialog) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk->file_chooser_get_filename(as_chooser)) {
            // GTK file names are in the system's encoding; the launcher keeps UTF-8 text.
            if (gchar* utf8 = gtk->filename_to_utf8(name, -1, nullptr, nullptr, nullptr)) {
                chosen = utf8;
                gtk->free(utf8);
            }
            gtk->free(name);
        }
    }
    gtk->widget_destroy(dialog);
    while (gtk->events_pending()) gtk->main_iteration_do(FALSE);
    return chosen;
}

}  // namespace vortelin::platform
