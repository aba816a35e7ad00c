#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "archive/package.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// Unpacks a package's entries while its download is still arriving, so the disk has the files'
// bytes to write from the first second instead of after the download. It reads the entries' local
// headers as the file grows and inflates each entry whose bytes are all there, on threads of its
// own, into numbered files of a private folder (never by the entry's name). Nothing it writes is
// trusted: unpack_package uses a file only once the whole package has passed its digest check and
// the central directory names an entry with the same name, method, sizes and CRC; the rest it
// unpacks itself as before. It gives up (and leaves everything to unpack_package) on whatever it
// cannot read ahead: entries whose sizes follow their data, ZIP64 sizes, a download that starts
// over, too little room on the volume for both the files and the rest of the download.
class EarlyUnpack {
  public:
    EarlyUnpack(std::filesystem::path folder, JobControl* control);
    ~EarlyUnpack();  // stops the threads; the files stay for the staging folder's removal
    EarlyUnpack(const EarlyUnpack&) = delete;
    EarlyUnpack& operator=(const EarlyUnpack&) = delete;

    // From the download: the package file holds size bytes written through to the system (of total,
    // 0 when not known). Fewer bytes than before, or another file, mean the download started over.
    void written(const std::filesystem::path& package, std::uint64_t size, std::uint64_t total);
    // The download is over: unpacks the entries still waiting (on this thread too) and says what
    // was unpacked. Names that two local headers share are left out.
    std::vector<EarlyFile> finish();

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<std::thread> workers_;
};

}  // namespace vortelin
