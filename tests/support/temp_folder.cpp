#include "support/temp_folder.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "install/staging.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("vortelin-test-" + std::to_string(random()) + "-" + std::to_string(counter.fetch_add(1)));
    fs::create_directories(path_);
}

namespace {

// remove_all through the platform's calls: under MinGW, directory_iterator lists the current folder
// instead of one whose path passes 260 characters, so remove_all would leave such folders behind.
void remove_everything(const fs::path& path) {
    if (platform::path_kind(path) == platform::PathKind::Folder) {
        std::error_code error;
        for (const auto& name : platform::folder_names(path, error)) remove_everything(path / name);
    }
    (void)platform::remove_path(path);
}

}  // namespace

TempFolder::~TempFolder() {
    // A job's staging folder may still be going in the background; two removals of one tree at
    // once can leave parts of it (and spin, on Windows).
    settle();
    remove_everything(path_);
}

fs::path TempFolder::operator/(std::string_view relative) const {
    return path_ / path_from_utf8(relative);
}

fs::path TempFolder::write(std::string_view relative, std::string_view content) const {
    const auto target = *this / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write test file " + target.string());
    return target;
}

fs::path TempFolder::make_folder(std::string_view relative) const {
    const auto target = *this / relative;
    fs::create_directories(target);
    return target;
}

std::string TempFolder::read(std::string_view relative) const {
    return read_whole_file(*this / relative);
}

bool TempFolder::exists(std::string_view relative) const {
    return fs::exists(*this / relative);
}

std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (StagingFolder::removals_in_flight() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool staging_settles(const std::filesystem::path& folder) {
    if (!settle()) return false;
    if (platform::path_kind(folder) == platform::PathKind::Missing) return true;
    // Listed by the platform: a folder too long for directory_iterator must not pass as clean.
    std::error_code error;
    for (const auto& name : platform::folder_names(folder, error)) {
        if (utf8_from_path(name).starts_with(".vortelin-staging-")) return false;
    }
    return !error;
}

bool settles_empty(const std::filesystem::path& folder) {
    std::error_code error;
    return settle() && std::filesystem::is_empty(folder, error);
}

}  // namespace vortelin::testing
