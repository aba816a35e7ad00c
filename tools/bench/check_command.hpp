#pragma once

namespace vortelin::bench {

// vortelin-bench check-setup FOLDER MB: fills FOLDER with an installed mod of MB megabytes (a few
// large files and many small ones, as a mod with a game copy has), its record and its digests.
// vortelin-bench check FOLDER: runs "Check files" on FOLDER and prints its wall time and result.
int check_setup_command(int argc, char** argv);
int check_command(int argc, char** argv);

}  // namespace vortelin::bench
