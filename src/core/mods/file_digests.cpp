#include "mods/file_digests.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Some hundred bytes per file: room for far more files than any mod has.
constexpr std::size_t kDigestsLimit = 256 * 1024 * 1024;

bool is_digest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<ModDigests> mod_entry(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto order = value.find("order");
    const auto files = value.find("files");
    if (order == value.end() || !order->is_number_unsigned() || files == value.end() || !files->is_object())
        return std::nullopt;
    ModDigests digests{order->get<std::uint64_t>(), {}};
    for (const auto& [name, file] : files->items()) {
        if (!file.is_object()) return std::nullopt;
        const auto size = file.find("size");
        auto sha256 = string_at(file, "sha256");
        if (size == file.end() || !size->is_number_unsigned() || !is_digest(sha256)) return std::nullopt;
        digests.files.emplace(name, FileDigest{std::move(sha256), size->get<std::uint64_t>()});
    }
    return digests;
}

}  // namespace

fs::path digests_path(const fs::path& folder) {
    return folder / "BepInEx" / "vortelin-digests.json";
}

DigestBook read_digests(const fs::path& folder) {
    DigestBook book;
    const auto text = read_text_file(digests_path(folder), kDigestsLimit);
    if (!text) return book;
    const auto value = parse_json(*text);
    if (!value || !value->is_object()) return book;
    for (const auto& [id, entry] : value->items()) {
        if (auto digests = mod_entry(entry)) book.emplace(id, std::move(*digests));
    }
    return book;
}

std::string digests_text(const DigestBook& book) {
    json value = json::object();
    for (const auto& [id, digests] : book) {
        json files = json::object();
        for (const auto& [name, file] : digests.files)
            files[name] = {{"sha256", file.sha256}, {"size", file.size}};
        value[id] = {{"files", std::move(files)}, {"order", digests.order}};
    }
    return to_compact_json(value);
}

Outcome<void> write_digests_text(const fs::path& folder, std::string_view text) {
    const auto path = digests_path(folder);
    if (auto made = create_folders(path.parent_path()); !made) {
        return Failure("could not write the file digests: " + naming(path.parent_path(), made.error()));
    }
    if (auto written = replace_file(path, text); !written) {
        return Failure("could not write the file digests: " + naming(path, written.error()));
    }
    return {};
}

std::string digests_text_with(const fs::path& folder, const std::string& id,
                              std::map<std::string, FileDigest> files, std::optional<std::uint64_t> order) {
    auto book = read_digests(folder);
    std::uint64_t top = 0;
    for (const auto& [other, digests] : book) {
        if (other != id) top = std::max(top, digests.order);
    }
    book[id] = ModDigests{order.value_or(top + 1), std::move(files)};
    return digests_text(book);
}

std::string digests_text_without(const fs::path& folder, const std::string& id) {
    auto book = read_digests(folder);
    book.erase(id);
    return digests_text(book);
}

Outcome<void> forget_digests(const fs::path& folder, const std::string& id) {
    auto book = read_digests(folder);
    if (book.erase(id) == 0) return {};
    return write_digests_text(folder, digests_text(book));
}

}  // namespace vortelin
