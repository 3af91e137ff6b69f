#pragma once
// A data folder whose browsers the fake Firefox (tests/fake_firefox) plays, running the real host
// under the fake extension, for the benches that time the programs as processes (POSIX only).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::bench {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start);
double median(std::vector<double> v);

/// Writes the file whole; throws std::runtime_error when it cannot.
void write_text(const std::filesystem::path& path, const std::string& text);

/// Each JSON object line of a log that the fakes append to.
std::vector<nlohmann::json> json_lines(const std::filesystem::path& path);

class FakeFirefoxHome {
 public:
  /// Makes a fresh folder "{bench}.{pid}.{name}" in the system's temporary folder, with the fake
  /// Firefox of `bin` as "firefox" and "npx" on its PATH and an unpacked extension. Its browsers
  /// say hello as profile "bench-{name}", send a heartbeat every `heartbeat_ms` (0: none) and
  /// answer by `replies` (the fake extension's reply rules).
  FakeFirefoxHome(const std::filesystem::path& bin, std::string_view bench,
                  const std::string& name, uint64_t heartbeat_ms, const nlohmann::json& replies);
  /// Removes the folder.
  ~FakeFirefoxHome();
  FakeFirefoxHome(const FakeFirefoxHome&) = delete;
  FakeFirefoxHome& operator=(const FakeFirefoxHome&) = delete;

  /// Makes this process's environment the home's, for the programs it starts; `action` is what
  /// the fake Firefox (or npx) does once started.
  void enter(const std::string& action) const;

  /// `words` run as the vesk-browser of `bin`.
  std::vector<std::string> cli(std::vector<std::string> words) const;

  /// The programs' data folder.
  std::filesystem::path data() const { return root_ / "local" / "vesk-browser"; }
  std::filesystem::path record_path(const std::string& profile) const {
    return data() / "profiles" / profile / "launcher.json";
  }
  /// What the fake extension reports, a JSON line each.
  std::filesystem::path events() const { return root_ / "events.jsonl"; }
  /// Each start of the fake Firefox, a JSON line each.
  std::filesystem::path starts() const { return root_ / "starts.jsonl"; }

 private:
  std::filesystem::path bin_;
  std::filesystem::path root_;
};

}  // namespace vesk::bench
