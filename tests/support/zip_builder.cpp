#include "support/zip_builder.hpp"

#include <zip.h>

#include <stdexcept>

namespace vortelin::testing {

ZipBuilder& ZipBuilder::file(std::string name, std::string content) {
    entries_.push_back({std::move(name), std::move(content), Kind::Deflated});
    return *this;
}

ZipBuilder& ZipBuilder::stored(std::string name, std::string content) {
    entries_.push_back({std::move(name), std::move(content), Kind::Stored});
    return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name) {
    return stored(std::move(name), {});
}

ZipBuilder& ZipBuilder::encrypted(std::string name, std::string content) {
    entries_.push_back({std::move(name), std::move(content), Kind::Encrypted});
    return *this;
}

std::string ZipBuilder::build() const {
    // libzip writes nothing at all for an archive without entries; this is the empty archive.
    if (entries_.empty()) return std::string("PK\5\6", 4) + std::string(18, '\0');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) throw std::runtime_error(std::string("zip writer: ") + zip_error_strerror(&error));
    zip_source_keep(target);  // read back after zip_close
    for (const auto& entry : entries_) {
        zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const auto index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_GUESS) : -1;
        if (index < 0) throw std::runtime_error("zip writer: cannot add " + entry.name);
        const auto i = static_cast<zip_uint64_t>(index);
        const bool ok =
            entry.kind == Kind::Deflated ? zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) == 0
            : entry.kind == Kind::Stored ? zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) == 0
                                         : zip_file_set_encryption(archive, i, ZIP_EM_AES_256, "secret") == 0;
        if (!ok) throw std::runtime_error("zip writer: cannot set up " + entry.name);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error(std::string("zip writer: ") + zip_strerror(archive));

    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        bytes.resize(stat.size);
        const auto read = zip_source_read(target, bytes.data(), bytes.size());
        zip_source_close(target);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) bytes.clear();
    }
    zip_source_free(target);
    if (bytes.empty()) throw std::runtime_error("zip writer: cannot read the archive back");
    return bytes;
}

std::string patched(std::string bytes, std::string_view from, std::string_view to) {
    if (from.size() != to.size()) throw std::invalid_argument("patched: sizes differ");
    std::size_t count = 0;
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, to.size(), to);
        ++count;
    }
    if (count == 0) throw std::invalid_argument("patched: text not found");
    return bytes;
}

namespace {

// Writes value, little-endian in width bytes, at offset from every header with that signature.
void set_in_headers(std::string& bytes, std::string_view signature, std::size_t offset, std::uint32_t value,
                    std::size_t width) {
    for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
        for (std::size_t i = 0; i < width; ++i)
            bytes[at + offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

constexpr std::string_view kLocalHeader("PK\3\4", 4);
constexpr std::string_view kCentralHeader("PK\1\2", 4);

}  // namespace

std::string with_method(std::string bytes, unsigned method) {
    set_in_headers(bytes, kLocalHeader, 8, method, 2);
    set_in_headers(bytes, kCentralHeader, 10, method, 2);
    return bytes;
}

std::string with_declared_size(std::string bytes, std::uint32_t size) {
    set_in_headers(bytes, kLocalHeader, 22, size, 4);
    set_in_headers(bytes, kCentralHeader, 24, size, 4);
    return bytes;
}

}  // namespace vortelin::testing
