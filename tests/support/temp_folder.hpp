#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin::testing {

// A fresh folder under the system's temp folder, removed with everything in it at scope exit.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const;

    // Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    std::filesystem::path make_folder(std::string_view relative) const;
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

  private:
    std::filesystem::path path_;
};

std::string read_whole_file(const std::filesystem::path& path);

// A cancelled or failed job deletes its staging folder in the background. settle() waits (up to ten
// seconds) until every such removal has finished; the others then look at what is left.
bool settle();
bool staging_settles(const std::filesystem::path& folder);  // no staging folder is left in folder
bool settles_empty(const std::filesystem::path& folder);

}  // namespace vortelin::testing
