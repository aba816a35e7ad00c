/*
 * Wraps libzip so that callers see owned handles and failure texts instead of raw pointers and
 * error codes. An archive is opened from bytes or a file, asked for its entry count and each
 * entry's details by index, and then gives out readers for single entries. Failures pass through
 * one function that picks the text's prefix, except a file the system cannot open, whose text is
 * built on the spot.
 */
#include "archive/zip_archive.hpp"

#include <zip.h>

#include <cstdio>

#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace {

// Sorts libzip's codes into three prefixes: ZIP_ER_NOPASSWD gives "unsupported Zip archive: ",
// ZIP_ER_READ gives "i/o error: ", and a code not listed, such as ZIP_ER_NOZIP, keeps "invalid Zip
// archive: ".
std::string describe(zip_error_t* error) {
    const char* kind = "invalid Zip archive: ";
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_MULTIDISK:
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_OPNOTSUPP:
            kind = "unsupported Zip archive: ";
            break;
        case ZIP_ER_SEEK:
        case ZIP_ER_READ:
        case ZIP_ER_WRITE:
        case ZIP_ER_OPEN:
        case ZIP_ER_TMPOPEN:
        case ZIP_ER_CLOSE:
        case ZIP_ER_TELL:
        case ZIP_ER_MEMORY:
            kind = "i/o error: ";
            break;
        default:
            break;
    }
    return kind + std::string(zip_error_strerror(error));
}

}  // namespace

void ZipEntryReader::Close::operator()(zip_file* file) const {
    zip_fclose(file);
}

Outcome<std::size_t> ZipEntryReader::read(std::span<std::uint8_t> buffer) {
    const auto count = zip_fread(file_.get(), buffer.data(), buffer.size());
    // A CRC mismatch arrives here too, as a negative count on the read that reaches the end.
    if (count < 0) return Failure(describe(zip_file_get_error(file_.get())));
    return static_cast<std::size_t>(count);
}

void ZipArchive::Discard::operator()(zip* archive) const {
    zip_discard(archive);
}

Outcome<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip opens zero bytes as an empty archive; a package of zero bytes is no archive at all.
    if (bytes.empty()) {
        zip_error_set(&error, ZIP_ER_NOZIP, 0);
        auto text = describe(&error);
        zip_error_fini(&error);
        return Failure(std::move(text));
    }
    // The 0 tells libzip not to free the bytes; it reads them in place.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // libzip takes over the source only when opening succeeds, so after a failure it is still
        // ours to free.
        if (source) zip_source_free(source);
        // Copied before zip_error_fini, which frees the message libzip built inside the error.
        auto text = describe(&error);
        zip_error_fini(&error);
        return Failure(std::move(text));
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

Outcome<ZipArchive> ZipArchive::open(const std::filesystem::path& file) {
    std::error_code os_error;
    std::FILE* stream = platform::open_file(file, "rb", os_error);
    if (!stream) return Failure("i/o error: " + describe_os_error(os_error));
    zip_error_t error;
    zip_error_init(&error);
    // As with bytes: an empty file is no archive, although libzip would open it as an empty one.
    if (std::fgetc(stream) == EOF) {
        std::fclose(stream);
        zip_error_set(&error, ZIP_ER_NOZIP, 0);
        auto text = describe(&error);
        zip_error_fini(&error);
        return Failure(std::move(text));
    }
    // The source owns the stream from here on and closes it with the archive.
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
    // Without a source the stream has no other owner. Once there is one, freeing the source closes
    // the stream, so the failure path below must not close it again.
    if (!source) std::fclose(stream);
    zip* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        auto text = describe(&error);
        zip_error_fini(&error);
        return Failure(std::move(text));
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

Outcome<ZipEntryInfo> ZipArchive::entry_info(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_GUESS, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME)) {
        return Failure(describe(zip_get_error(archive_.get())));
    }
    // A size libzip does not know becomes 0, and unpack_entry then refuses the entry at its first
    // byte, since 1 is more than the 0 left.
    ZipEntryInfo info{stat.name, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0};
    if (stat.valid & ZIP_STAT_COMP_SIZE) info.compressed_size = stat.comp_size;
    if (stat.valid & ZIP_STAT_CRC) info.crc = stat.crc;
    if (stat.valid & ZIP_STAT_COMP_METHOD) info.method = stat.comp_method;
    info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    return info;
}

std::uint64_t ZipArchive::entry_count() const {
    const auto count = zip_get_num_entries(archive_.get(), 0);
    // libzip reports an error as -1; unconverted, the cast would make it a huge count for loops
    // over the entries.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Outcome<std::string> ZipArchive::entry_name(std::uint64_t index) const {
    const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_GUESS);
    if (!name) return Failure(describe(zip_get_error(archive_.get())));
    return std::string(name);
}

Outcome<ZipEntryReader> ZipArchive::open_entry(std::uint64_t index) const {
    // With flags 0 libzip hands out inflated data, so what read() counts can be held against the
    // uncompressed size from entry_info.
    zip_file* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) return Failure(describe(zip_get_error(archive_.get())));
    return ZipEntryReader(file);
}

}  // namespace vortelin
