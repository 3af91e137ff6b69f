// The floor: the bytes of one big-payload command moved through the same live host with nothing
// of ours but the stand-in's pipe open, read and write.
//   save PIPE OUT     send the export request, read the reply line into one buffer, write it to OUT
//   load PIPE FILE    read FILE, send one import request holding it as an escaped JSON string
//   upload PIPE FILE  read FILE, send one upload request holding it in Base64
// Each buffer is sized once, up front, where the size is known. Exits 1 unless the reply is ok.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pipe.h"

namespace {

std::string read_whole(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) std::exit(1);
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) std::exit(1);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return out;
}

void write_whole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::exit(1);
    done += static_cast<size_t>(n);
  }
}

vesk::platform::PipeHandle open_pipe(const char* name) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (auto pipe = vesk::platform::open_pipe(name)) return std::move(*pipe);
    ::usleep(50'000);
  }
  std::exit(1);
}

void send(const vesk::platform::PipeHandle& pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = vesk::platform::write_pipe(pipe, bytes);
    if (!n) std::exit(1);
    bytes.remove_prefix(*n);
  }
}

// The reply line, read in blocks into one growing buffer.
std::string read_line(const vesk::platform::PipeHandle& pipe) {
  std::string line;
  char block[65536];
  for (;;) {
    auto n = vesk::platform::read_pipe(pipe, block);
    if (!n || *n == 0) break;
    const void* feed = std::memchr(block, '\n', *n);
    line.append(block, feed ? static_cast<size_t>(static_cast<const char*>(feed) - block) : *n);
    if (feed) break;
  }
  if (line.find("\"ok\":true") == std::string::npos) std::exit(1);
  return line;
}

const char kPrefix[] =
    R"({"id":"00000000-0000-4000-8000-000000000000","method":"command","params":{"args":[)";

void append_escaped(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

void append_base64(std::string& out, const std::string& bytes) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    const char four[] = {abc[v >> 18 & 63], abc[v >> 12 & 63], abc[v >> 6 & 63], abc[v & 63]};
    out.append(four, 4);
  }
  if (bytes.size() - i == 1) {
    const unsigned v = at(i) << 16;
    out.push_back(abc[v >> 18 & 63]);
    out.push_back(abc[v >> 12 & 63]);
    out += "==";
  } else if (bytes.size() - i == 2) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8;
    out.push_back(abc[v >> 18 & 63]);
    out.push_back(abc[v >> 12 & 63]);
    out.push_back(abc[v >> 6 & 63]);
    out.push_back('=');
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  const vesk::platform::PipeHandle pipe = open_pipe(argv[2]);
  if (mode == "save") {
    send(pipe, std::string(kPrefix) + R"("state","export"]}})" + "\n");
    const std::string line = read_line(pipe);
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) return 1;
    write_whole(out, line);
    ::close(out);
    return 0;
  }
  const std::string file = read_whole(argv[3]);
  std::string request;
  request.reserve(sizeof kPrefix + file.size() * (mode == "load" ? 9 : 12) / 8 + 256);
  request += kPrefix;
  if (mode == "load") {
    request += R"("state","import",)";
    append_escaped(request, file);
    request += "]}}\n";
  } else {
    request += R"("upload","#file","f.bin"],"uploadFiles":[{"bytesBase64":")";
    append_base64(request, file);
    request += R"(","mimeType":"application/octet-stream","name":"f.bin"}]}}
)";
  }
  send(pipe, request);
  (void)read_line(pipe);
  return 0;
}
