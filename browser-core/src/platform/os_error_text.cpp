/*
 * Maps the Windows error numbers that the platform layer tells apart to their English system
 * texts, so an error prints with the same words whichever backend produced it. Each known number
 * returns a fixed string literal.
 */
#include "platform/os_error_text.h"

namespace vesk::platform::detail {

// Any number outside the table gives nullptr, which callers must check before printing.
const char* known_os_error_text(uint32_t code) {
  switch (code) {
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 4: return "The system cannot open the file.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 8: return "Not enough memory resources are available to process this command.";
    case 13: return "The data is invalid.";
    case 17: return "The system cannot move the file to a different disk drive.";
    case 19: return "The media is write protected.";
    case 32: return "The process cannot access the file because it is being used by another process.";
    case 80: return "The file exists.";
    case 87: return "The parameter is incorrect.";
    case 109: return "The pipe has been ended.";
    case 112: return "There is not enough space on the disk.";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 145: return "The directory is not empty.";
    case 183: return "Cannot create a file when that file already exists.";
    case 206: return "The filename or extension is too long.";
    // The number that a bounded read reports when the file is larger than max_bytes, as files_test
    // checks.
    case 223: return "The file size exceeds the limit allowed and cannot be saved.";
    case 231: return "All pipe instances are busy.";
    case 232: return "The pipe is being closed.";
    case 233: return "No process is on the other end of the pipe.";
    case 267: return "The directory name is invalid.";
    case 535: return "There is a process on other end of the pipe.";
    // The number pipe.h names kPipeTimeout.
    case 1460: return "This operation returned because the timeout period expired.";
    case 1920: return "The file cannot be accessed by the system.";
    case 1921: return "The name of the file cannot be resolved by the system.";
    default: return nullptr;
  }
}

}  // namespace vesk::platform::detail
