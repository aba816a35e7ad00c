/*
 * Gathers the facts about a game folder and a config folder, turns them into the report text and
 * writes it to standard output.
 */
#include "report_command.hpp"

#include <cstdio>
#include <string>

#include "app/build_settings.hpp"
#include "app/report_facts.hpp"
#include "platform/os.hpp"
#include "platform/utf8_path.hpp"

namespace vortelin::bench {

int report_command(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vortelin-bench report GAME_FOLDER CONFIG_FOLDER\n");
        return 2;
    }
    const auto facts = read_report_facts(argv[2], path_from_utf8(argv[3]), built_in_game_server_address());
    const auto report = report_text(facts, home_folder_text(), platform::kWindows);
    // Written by length, so the text goes out exactly as built, with no newline added.
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}

}  // namespace vortelin::bench
