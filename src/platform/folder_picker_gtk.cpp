// The Linux folder picker: GTK 3's native file chooser (the desktop portal where one runs).
#include <gtk/gtk.h>

#include "platform/folder_picker.hpp"

namespace vortelin::platform {
namespace {

struct PickState {
    bool done = false;
    std::optional<std::string> chosen;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto& state = *static_cast<PickState*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            // GTK file names are in the system's encoding; the launcher keeps UTF-8 text.
            if (gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr)) {
                state.chosen = utf8;
                g_free(utf8);
            }
            g_free(name);
        }
    }
    state.done = true;
}

}  // namespace

std::optional<std::string> pick_folder(const std::optional<std::filesystem::path>& start) {
    static const bool gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!gtk_ready) return std::nullopt;

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Choose the Among Us folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());

    PickState state;
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), &state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // Modal on the UI thread: the launcher's frames wait until the picker closes.
    while (!state.done) gtk_main_iteration_do(TRUE);
    g_object_unref(dialog);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return state.chosen;
}

}  // namespace vortelin::platform
