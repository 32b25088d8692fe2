#pragma once
// Windows error numbers that the program branches on and prints, and the one table that maps errno
// onto them.
//
//   errno                          -> Windows error
//   0                              -> 0
//   ENOENT                         -> 2   (file not found)
//   ENOTDIR                        -> 3   (path not found)
//   EACCES, EPERM, EROFS, EISDIR   -> 5   (access denied)
//   EBUSY, ETXTBSY                 -> 32  (sharing violation)
//   EEXIST                         -> 183 (already exists)
//   ENOTEMPTY                      -> 145 (directory not empty)
//   ENOSPC, EDQUOT                 -> 112 (disk full)
//   ENOMEDIUM                      -> 1112 (no media in drive)
//   ENAMETOOLONG                   -> 206 (file name too long)
//   EXDEV                          -> 17  (not same device)
//   EMFILE, ENFILE                 -> 4   (too many open files)
//   ENOMEM                         -> 8   (not enough memory)
//   EINVAL                         -> 87  (invalid parameter)
//   EIO                            -> 1117 (I/O device error)
//   ETIMEDOUT                      -> 1460 (timeout)
//   anything else                  -> 31  (general failure)

#include <cstdint>
#include <string>

namespace zfs {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameTooLong = 206;
constexpr uint32_t kErrorNoMediaInDrive = 1112;
constexpr uint32_t kErrorIoDevice = 1117;
constexpr uint32_t kErrorTimeout = 1460;

uint32_t WinErrorFromErrno(int err);

// Message text of a Windows error number from the table above ("" for 0).
std::string WinErrorMessage(uint32_t winError);

}  // namespace zfs
