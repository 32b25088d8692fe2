#pragma once
// An open file (POSIX descriptor) owned by one object: create/truncate, append, positional reads,
// writes and flush-to-disk. Paths are wide; errors are Windows error numbers (WinError.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zfs {

enum class OpenMode {
  Read,            // existing file, read only
  ReadWrite,       // existing file, read and write
  CreateTruncate,  // created when missing, emptied when present, write only
  CreateNew,       // fails with 183 when present
  Append,          // created when missing, every write goes to the end
};

// How a file's bytes will be read, so the kernel can size its read-ahead.
enum class AccessPattern {
  Sequential,  // one pass from start to end
  Random,      // scattered positional reads
};

class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(std::u16string_view path, OpenMode mode, uint32_t* winError = nullptr);
  // Creates a new file named prefix + six unique characters + suffix, exclusively (never an
  // existing one), for writing, with the permission bits given. *createdPath receives its name.
  bool CreateUnique(std::u16string_view prefix, std::u16string_view suffix, uint32_t permissions,
                    std::u16string* createdPath, uint32_t* winError = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all bytes (retrying short writes). False on any error.
  bool Write(const void* data, size_t size, uint32_t* winError = nullptr);
  bool Write(std::string_view bytes, uint32_t* winError = nullptr) {
    return Write(bytes.data(), bytes.size(), winError);
  }
  // Reads up to size bytes at the current position; -1 on error.
  int64_t Read(void* data, size_t size, uint32_t* winError = nullptr);
  // Reads up to size bytes at offset without moving the position; -1 on error.
  int64_t ReadAt(uint64_t offset, void* data, size_t size, uint32_t* winError = nullptr);
  bool Seek(uint64_t offset, uint32_t* winError = nullptr);
  // Size in bytes; -1 on error.
  int64_t Size() const;
  // Hints how the whole file will be read. Only a hint: a refusal is ignored and reads behave the
  // same either way.
  void AdviseAccess(AccessPattern pattern) noexcept;
  // Gives this file the permission bits of another open file (a replacement keeps the original's).
  bool CopyPermissionsFrom(const File& other) noexcept;
  // Gives this file the permission bits given.
  bool SetPermissions(uint32_t permissions) noexcept;
  // Forces written data to the disk (fsync).
  bool Flush(uint32_t* winError = nullptr);
  void Close() noexcept;
  int Descriptor() const { return fd_; }
  const std::u16string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::u16string path_;
};

}  // namespace zfs
