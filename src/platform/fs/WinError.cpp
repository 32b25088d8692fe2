/*
 * Turns an errno into a Windows error number and such a number into a sentence, each by a
 * front-to-back search of a constant table. A failed system call's errno goes through the first
 * table, and the number it gives can later be printed through the second. Several errno values
 * share one number, so the errno cannot be recovered from it. Both searches end in a fallback, so
 * an unlisted input still gets an answer.
 */
#include "platform/fs/WinError.h"

#include <cerrno>

namespace zfs {

namespace {

struct ErrnoRow {
  int err;
  uint32_t win;
};

// An errno without a row is reported as 31, so adding a row changes the number that callers branch
// on. The list in WinError.h repeats these rows and has to change with them.
constexpr ErrnoRow kErrnoTable[] = {
    {0, kErrorSuccess},
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {EEXIST, kErrorAlreadyExists},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENOMEDIUM, kErrorNoMediaInDrive},
    {ENAMETOOLONG, kErrorFilenameTooLong},
    {EXDEV, kErrorNotSameDevice},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {ENOMEM, kErrorNotEnoughMemory},
    {EINVAL, kErrorInvalidParameter},
    {EIO, kErrorIoDevice},
    {ETIMEDOUT, kErrorTimeout},
};

struct MessageRow {
  uint32_t win;
  const char* text;
};

// Each number that WinErrorFromErrno can return, apart from 0, has a row here, the fallback 31
// included.
constexpr MessageRow kMessages[] = {
    {kErrorFileNotFound, "The system cannot find the file specified."},
    {kErrorPathNotFound, "The system cannot find the path specified."},
    {kErrorTooManyOpenFiles, "The system cannot open the file."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {kErrorNotSameDevice, "The system cannot move the file to a different disk drive."},
    {kErrorGenFailure, "A device attached to the system is not functioning."},
    {kErrorSharingViolation,
     "The process cannot access the file because it is being used by another process."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorDiskFull, "There is not enough space on the disk."},
    {kErrorDirNotEmpty, "The directory is not empty."},
    {kErrorAlreadyExists, "Cannot create a file when that file already exists."},
    {kErrorFilenameTooLong, "The filename or extension is too long."},
    {kErrorNoMediaInDrive, "No media in drive."},
    {kErrorIoDevice, "The request could not be performed because of an I/O device error."},
    {kErrorTimeout, "This operation returned because the timeout period expired."},
};

}  // namespace

uint32_t WinErrorFromErrno(int err) {
  for (const ErrnoRow& row : kErrnoTable)
    if (row.err == err) return row.win;
  return kErrorGenFailure;
}

std::string WinErrorMessage(uint32_t winError) {
  if (winError == kErrorSuccess) return {};
  for (const MessageRow& row : kMessages)
    if (row.win == winError) return row.text;
  // A number without a row stays readable by its value: 6 gives "Error 6."
  return "Error " + std::to_string(winError) + ".";
}

}  // namespace zfs
