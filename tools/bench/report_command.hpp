#pragma once

namespace vortelin::bench {

// vortelin-bench report GAME_FOLDER CONFIG_FOLDER: prints the report "Copy report" copies, for
// tests and for a community's support people.
int report_command(int argc, char** argv);

}  // namespace vortelin::bench
