#include "zip_writer.hpp"

#include <zip.h>

#include <cstdint>

namespace vortelin::demo {
namespace {

// 2021-06-01 00:00:00 in MS-DOS form; set directly so the local time zone cannot change it.
constexpr std::uint16_t kDosDate = ((2021 - 1980) << 9) | (6 << 5) | 1;
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint32_t kFileMode = 0100644;
constexpr std::uint32_t kFolderMode = 040755;

std::string describe(zip_t* archive) {
    return zip_error_strerror(zip_get_error(archive));
}

Outcome<void> add_entry(zip_t* archive, const ZipEntry& entry) {
    const bool folder = entry.name.ends_with('/');
    zip_int64_t index = -1;
    if (folder) {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
        // The archive reads from entry.content when it is closed; the caller keeps it alive till then.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (!source) return Failure(entry.name + ": " + describe(archive));
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) zip_source_free(source);
    }
    if (index < 0) return Failure(entry.name + ": " + describe(archive));
    const auto at = static_cast<zip_uint64_t>(index);
    const bool ok = (folder || zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 9) == 0) &&
                    zip_file_set_dostime(archive, at, kDosTime, kDosDate, 0) == 0 &&
                    zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                     (folder ? kFolderMode : kFileMode) << 16) == 0;
    if (!ok) return Failure(entry.name + ": " + describe(archive));
    return {};
}

Outcome<Bytes> read_source(zip_source_t* source) {
    zip_stat_t stat;
    if (zip_source_open(source) != 0) return Failure(zip_error_strerror(zip_source_error(source)));
    Bytes bytes;
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) bytes.resize(stat.size);
    const auto read = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    if (read < 0 || static_cast<zip_uint64_t>(read) != bytes.size()) {
        return Failure("could not read the archive back");
    }
    return bytes;
}

}  // namespace

Outcome<Bytes> make_zip(std::span<const ZipEntry> entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source) zip_source_free(source);
        return Failure(message);
    }
    zip_source_keep(source);  // the bytes are read back after the archive is closed
    for (const auto& entry : entries) {
        if (auto added = add_entry(archive, entry); !added) {
            zip_discard(archive);
            zip_source_free(source);
            return Failure(added.error());
        }
    }
    if (zip_close(archive) != 0) {
        auto message = describe(archive);
        zip_discard(archive);
        zip_source_free(source);
        return Failure(message);
    }
    auto bytes = read_source(source);
    zip_source_free(source);
    return bytes;
}

}  // namespace vortelin::demo
