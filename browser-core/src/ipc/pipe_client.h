#pragma once
// The command line's side of one pipe exchange: open, write the request line, read the reply
// line, close.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "platform/pipe.h"

namespace vesk {

/// Opens the pipe (20 attempts 50 ms apart), writes the request and a line feed, and returns the
/// reply line read within 35 s. Errors: "failed to connect to vesk-browser pipe <name>: <error>"
/// (nothing was sent; the error is "busy" when any attempt found the pipe busy, "not found" only
/// when none found it), "invalid Windows handle: <error>", "WriteFile failed: <error>", and every
/// read failure under "timed out waiting for response from <name>".
Result<std::string> send_pipe_request(std::string_view pipe_name, std::string_view request);

/// Takes one piece of a request's line and writes it to the pipe.
using PipePut = std::function<Result<void>(std::string_view)>;
/// Writes a request's whole line, its line feed last, through `put`; the first failed put ends
/// it with that failure.
using PipeLineWriter = std::function<Result<void>(const PipePut& put)>;

/// send_pipe_request with the line written by `write_line` in pieces straight to the pipe: a
/// large request (a state file, upload files) is never held whole.
Result<std::string> send_pipe_request(std::string_view pipe_name,
                                      const PipeLineWriter& write_line);

/// The writer of a request line held whole (`request` must outlive it): one write, line feed
/// included.
PipeLineWriter whole_line_writer(std::string_view request);

/// How long a reply may keep the client waiting before its first byte.
inline constexpr std::chrono::seconds kPipeReplyLimit{35};

/// send_pipe_request up to the reply: the pipe opened and the request written, with the same
/// errors.
Result<platform::PipeHandle> open_and_send_request(std::string_view pipe_name,
                                                   const PipeLineWriter& write_line);

/// Whether a send_pipe_request failure, under any context added since, says the pipe is not
/// there at all (no host serves it, nothing was sent), as opposed to one found busy, refusing,
/// or failing after it was opened.
bool is_pipe_not_found(const Error& error);

/// The failure of send_pipe_request whose attempts all found the pipe busy: "failed to connect
/// to vesk-browser pipe <name>" over "All pipe instances are busy". Also that of a pipe no attempt
/// found while its server is known to run: it was between two clients each time.
Error pipe_busy_error(std::string_view pipe_name);

/// A failure to read the reply from `pipe_name`, as send_pipe_request gives it.
Error reply_read_error(Error error, std::string_view pipe_name);

}  // namespace vesk
