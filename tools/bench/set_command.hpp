#pragma once

namespace vortelin::bench {

// vortelin-bench set-job [--mib N] [--throttle MB/s] [--rounds N] [--cache]: "Get ready" against the
// reference server in this process (a set of four mods of N MiB each, two of them installed at an older
// version, and the region), timed against the sum of the same downloads made one after another with
// the launcher's own download. --cache: the job uses a download cache (emptied each round) and keeps
// each package for a roll back, as the launcher does. Prints each round and the medians; exits 1 when
// a job fails.
int set_job_command(int argc, char** argv);

}  // namespace vortelin::bench
