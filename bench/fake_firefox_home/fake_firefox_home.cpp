/*
 * Builds a throwaway home folder for benches that time programs as separate processes, and removes
 * it when the object ends. The constructor copies the fake Firefox binary into the folder's `bin`
 * under two names, then writes an empty extension manifest and a `script.json` that the fake
 * reads. `enter` points this process's environment at the folder, so every program started
 * afterwards uses it. `cli` builds command lines for the real `vesk-browser`. The free helpers
 * time runs, take medians and read the JSON-line logs the fakes append to.
 */
#include "fake_firefox_home.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vesk::bench {

namespace fs = std::filesystem;
using nlohmann::json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this takes the upper of the two middle values: {4,1,3,2} sorts to {1,2,3,4}
  // and gives v[2] = 3.
  return v[v.size() / 2];
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Checked after the write, so a file that could not be opened and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<json> json_lines(const fs::path& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions turns a bad line, such as one still being appended, into a
    // non-object that is skipped.
    json value = json::parse(line, nullptr, false);
    if (value.is_object()) lines.push_back(std::move(value));
  }
  return lines;
}

// The pid in the folder name keeps bench processes running at once apart, e.g.
// "host_search_bench.4242.default".
FakeFirefoxHome::FakeFirefoxHome(const fs::path& bin, std::string_view bench,
                                 const std::string& name, uint64_t heartbeat_ms,
                                 const json& replies)
    : bin_(bin),
      root_(fs::temp_directory_path() /
            (std::string(bench) + "." + std::to_string(::getpid()) + "." + name)) {
  fs::create_directories(root_ / "bin");
  fs::create_directories(root_ / "ext");
  // With PATH set to only this folder, whichever of the two names a program looks up runs the
  // fake.
  for (const char* as : {"firefox", "npx"}) {
    fs::copy_file(bin / "vesk_fake_firefox", root_ / "bin" / as,
                  fs::copy_options::overwrite_existing);
  }
  write_text(root_ / "ext" / "manifest.json", "{}");
  const json hello = {{"type", "hello"}, {"profile_id", "bench-" + name},
                      {"extension_id", "browser-bridge@vesk.dev"}, {"extension_version", "1"}};
  // The fake's script: the heartbeat period, a start list whose one step sends the hello, and the
  // reply rules.
  write_text(root_ / "script.json", json({{"heartbeat_ms", heartbeat_ms},
                                          {"start", json::array({{{"send", hello}}})},
                                          {"replies", replies}})
                                        .dump());
}

FakeFirefoxHome::~FakeFirefoxHome() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  fs::remove_all(root_, ec);
}

void FakeFirefoxHome::enter(const std::string& action) const {
  const auto set = [](const char* name, const fs::path& value) {
    ::setenv(name, value.c_str(), 1);
  };
  set("HOME", root_);
  set("LOCALAPPDATA", root_ / "local");
  set("PATH", root_ / "bin");
  set("VESK_BROWSER_REGISTRY_DIR", root_ / "registry");
  set("VESK_BROWSER_EXTENSION_DIR", root_ / "ext");
  set("VESK_FAKE_FIREFOX_PROGRAMS", bin_);
  set("VESK_FAKE_FIREFOX_SCRIPT", root_ / "script.json");
  set("VESK_FAKE_FIREFOX_EVENTS", events());
  set("VESK_FAKE_FIREFOX_LOG", starts());
  ::setenv("VESK_FAKE_FIREFOX_ACTION", action.c_str(), 1);
  ::setenv("VESK_BROWSER_LAUNCH_TIMEOUT_MS", "60000", 1);
  // Cleared so that values set by the caller or by an earlier home do not carry over.
  for (const char* name : {"VESK_BROWSER_EXTENSION_MODE", "VESK_FAKE_FIREFOX_DELAY_MS",
                           "VESK_FAKE_FIREFOX_SHUTDOWN_MS"}) {
    ::unsetenv(name);
  }
}

std::vector<std::string> FakeFirefoxHome::cli(std::vector<std::string> words) const {
  // The real program comes from `bin_`, not from the home's PATH, which holds only the fakes.
  words.insert(words.begin(), (bin_ / "vesk-browser").string());
  return words;
}

}  // namespace vesk::bench
