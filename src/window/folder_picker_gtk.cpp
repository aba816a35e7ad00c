// The Linux folder picker: GTK 3's folder chooser dialog.
#include <gtk/gtk.h>

#include "window/folder_picker.hpp"

namespace vortelin::platform {

std::optional<std::string> pick_folder(const std::optional<std::filesystem::path>& start) {
    static const bool gtk_ready = gtk_init_check(nullptr, nullptr);
    if (!gtk_ready) return std::nullopt;

    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "Choose the Among Us folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The launcher's window is not a GTK window, so the dialog cannot be its child: keep it above
    // instead, so it never opens hidden behind the launcher.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // Without a folder to start in, GTK would open its "Recent" list, where folders never appear.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start ? start->c_str() : g_get_home_dir());

    // Modal on the UI thread: the launcher's frames wait until the picker closes.
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            // GTK file names are in the system's encoding; the launcher keeps UTF-8 text.
            if (gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr)) {
                chosen = utf8;
                g_free(utf8);
            }
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return chosen;
}

}  // namespace vortelin::platform
