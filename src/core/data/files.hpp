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

// How an error text names `file`: in the home folder as "~/…", so that a text
// that reaches a web page does not carry the user's name.
std::string file_text(const std::filesystem::path& file);

// "<file>: <the system's description>", for an error a user can act on.
std::string file_error_text(const std::filesystem::path& file, int error_number);

struct ReadFailure {
    enum class Kind {
        missing,    // no such file
        failed,     // the system could not open or read it (permissions, I/O, a link loop)
        unsuitable, // read nothing: not a regular file, or larger than allowed
        resources,  // the process or system ran short (memory, descriptors): the
                    // file itself may be fine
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

// The name that the temporary files of `file` start with: its name with the
// extension replaced by "tmp" (saved.json -> saved.tmp). Each is that name, a
// dot and six random letters or digits: saved.tmp.q3ZT0b.
std::string temporary_prefix(const std::filesystem::path& file);

// Replaces `file` with `bytes` so that a crash at any moment leaves either the old
// or the new content: writes a new temporary file beside it (created with
// O_EXCL, so never an existing file or a link placed there; mode 0600), flushes
// it to disk, then renames it over `file` (a link at `file` is replaced, its
// target untouched). Temporary files left by an interrupted earlier replace are
// removed first, but never one that another replace, in this process or
// another, is still writing: saves side by side each succeed, the last rename
// wins. On any failure the new one is removed too. The error names
// `file` and gives the system's description of the failed step
// ("/d/saved.json: No space left on device").
Status replace_file(const std::filesystem::path& file, std::string_view bytes);

// Renames `from` to `to` unless `to` exists; 0, or errno on failure (EEXIST when
// `to` is taken). On a file system without RENAME_NOREPLACE the check and the
// rename are two steps: callers keep their own moves apart (a lock).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vlm
