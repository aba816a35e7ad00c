#pragma once

namespace vortelin::bench {

// vortelin-bench install URL SHA256 FOLDER: downloads, verifies and installs one package through
// the mod job's own install, prints the time of each stage, and exits 0, or 1 with the failure
// text on standard error. With --cancel-in download|unpack it cancels the job a quarter into that
// stage and prints how long the job took to end.
int install_command(int argc, char** argv);

}  // namespace vortelin::bench
