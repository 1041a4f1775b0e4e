#pragma once

// Whole-file reads and crash-safe whole-file replacement for the data stores.

#include "core/base/platform.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vlm {

// The system's description of an errno value ("No space left on device").
std::string system_error_text(int error_number);

struct ReadFailure {
    enum class Kind {
        missing,    // no such file
        failed,     // the system could not open or read it (permissions, I/O, resources)
        unsuitable, // read nothing: not a regular file, or larger than allowed
    };
    Kind kind;
    std::string text;
};

// A growable byte buffer that is not zero-filled, for file contents.
struct ByteBuffer {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
};

// Reads the whole regular file `file` into `buffer` and returns its length;
// `padding` bytes of slack stay allocated after the data (the JSON parser reads
// a little past the end). Files larger than `max_bytes`, and anything that is not
// a regular file (a directory, a FIFO), fail without blocking.
std::expected<std::size_t, ReadFailure> read_file(const std::filesystem::path& file,
                                                  std::size_t max_bytes, std::size_t padding,
                                                  ByteBuffer& buffer);

// `file` with its extension replaced by "tmp": saved.json -> saved.tmp.
std::filesystem::path temporary_path(const std::filesystem::path& file);

// Replaces `file` with `bytes` so that a crash at any moment leaves either the old
// or the new content: writes the temporary sibling (created or truncated, 0666
// before the umask), flushes it to disk, then renames it over `file`. The error is
// the system's description of the failed step. A failed write removes the partial
// temporary file; after a failed rename the temporary file keeps the new content.
Status replace_file(const std::filesystem::path& file, std::string_view bytes);

} // namespace vlm
