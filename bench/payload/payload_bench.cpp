// Prints, on Linux, for `state save` and `state load` of a 900 KB state file and `upload` of a
// 500 KB file, each run as a process against a live host whose fake extension answers at once:
//  - the memory the command touches for its payload: minor page faults times the page size, of
//    the big run less those of the same command with a tiny payload (the program's own start-up
//    is not the payload's), and its ratio to the payload (goal: at most 3x);
//  - the median wall time;
// each beside its floor: a static program that moves the same bytes through the same host (reads
// the reply and writes the file; reads the file and writes one request) with nothing of ours but
// the stand-in's pipe calls, measured the same way.
// Usage: payload_bench [BIN_DIR]   (the programs under test; default: beside payload_bench)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/process.h"

// posix_spawn is given this process's environment, so every child sees the variables that main
// sets or clears through platform::set_env before it starts anything.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;
using Clock = std::chrono::steady_clock;
using ojson = nlohmann::ordered_json;

// Eleven runs give a single middle value: after sorting, median takes index 5. Each measure adds
// one discarded warm-up, so every figure costs twelve processes.
constexpr int kRuns = 11;
constexpr size_t kStateBytes = 900 * 1024;
constexpr size_t kUploadBytes = 500 * 1024;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "payload_bench: %s\n", what.c_str());
  std::exit(1);
}

// Takes the vector by value so sorting leaves the caller's order alone. It needs at least one
// element; for an even count it returns the upper of the two middle values.
template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  double ms = 0;
  long minflt = 0;
};

// Runs the program to its end with its output discarded; a failure ends the bench with the
// program's standard error.
Run measured_run(const fs::path& exe, const std::vector<std::string>& args, const fs::path& err) {
  // argv points into `words`, so `words` must stay alive until posix_spawn has returned.
  std::vector<std::string> words{exe.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null. Standard error is truncated into `err` on every
  // run, so a failure reports only the failing run's messages.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The clock starts before the spawn, so the wall time includes process creation and exec.
  const auto start = Clock::now();
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must name the file itself.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    die("spawn " + words[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // wait4 fills `usage` for this one child, and ru_minflt counts only that child's minor faults.
  if (::wait4(pid, &status, 0, &usage) != pid) die("wait4");
  Run run;
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.minflt = usage.ru_minflt;
  // Both a non-zero exit and death by a signal end the whole bench, quoting the command word and
  // the captured standard error.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(words[0] + " " + (args.empty() ? "" : args[0]) + " failed: " +
        platform::read_file(err).value_or("(no output)"));
  }
  return run;
}

// Medians; the peak RSS is left out: a child started from this big process inherits its mark.
struct Figures {
  double ms = 0;
  long minflt = 0;
};

// Wall times and faults have separate medians, so the two figures can come from different runs.
Figures measure(const fs::path& exe, const std::vector<std::string>& args, const fs::path& err) {
  (void)measured_run(exe, args, err);  // warm-up: page cache, the host's first connection
  std::vector<double> ms;
  std::vector<long> faults;
  for (int i = 0; i < kRuns; ++i) {
    Run run = measured_run(exe, args, err);
    ms.push_back(run.ms);
    faults.push_back(run.minflt);
  }
  return {median(ms), median(faults)};
}

// A live host with a fake extension that answers "state" commands with `state_reply` and any
// other request with {"ok":true}.
class LiveHost {
 public:
  LiveHost(const fs::path& bin, const fs::path& script_path, const ojson& state_reply) {
    // The script holds one rule: a request whose command is "state" gets `state_reply` as its
    // result. The "quiet" flag is passed through as it stands.
    const ojson respond = {{"respond", {{"ok", true}, {"result", state_reply}}}};
    const ojson rule = {{"match", {{"command", "state"}}}, {"actions", ojson::array({respond})}};
    const ojson script = {{"replies", ojson::array({rule})}, {"quiet", true}};
    if (!platform::write_file(script_path, script.dump())) die("cannot write the script");
    platform::ProcessOptions fake;
    fake.program = bin / "vesk-fake-extension";
    fake.args = {"--host", (bin / "vesk-browser-host").string(), "--script", script_path.string()};
    fake.std_in = platform::Stdio::pipe();
    fake.std_out = platform::Stdio::pipe();
    fake.std_err = platform::Stdio::inherit();
    auto started = platform::start_process(fake);
    if (!started) die(started.error().to_string());
    process_.emplace(std::move(*started));
    char first[4096];
    // The first bytes on the fake's standard output are taken as the sign that the host is up. A
    // read error counts as zero bytes, so it also ends the bench.
    if (!process_->read_stdout(first).value_or(0)) die("the host did not start");
    // Keeps emptying the fake's standard output so that a full pipe can never block it. The loop
    // ends at end of file or on an error.
    drain_ = std::thread([this] {
      char buf[4096];
      while (process_->read_stdout(buf).value_or(0) > 0) {
      }
    });
  }
  ~LiveHost() {
    // Closing standard input first lets the fake finish and close its output. Only then can the
    // drain thread see end of file, so joining before this would hang.
    process_->close_stdin();
    drain_.join();
    (void)process_->wait(20'000);
  }

  /// The pipe name that the host's session file publishes.
  static std::string pipe_name(const fs::path& data_dir) {
    // Every file under sessions is read. Unreadable files and text that is not a JSON object are
    // skipped, and the first object with "pipeName" wins. directory_iterator throws if the
    // sessions directory is missing.
    for (const auto& entry : fs::directory_iterator(data_dir / "sessions")) {
      auto text = platform::read_file(entry.path());
      if (!text) continue;
      const auto session = nlohmann::json::parse(*text, nullptr, false);
      if (session.is_object() && session.contains("pipeName")) return session["pipeName"];
    }
    die("no session file");
  }

 private:
  std::optional<platform::Process> process_;
  std::thread drain_;
};

// Deterministic filler text.
class Filler {
 public:
  std::string text(size_t n) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(n, ' ');
    // The alphabet has exactly 62 characters, so `% 62` never reaches the terminating NUL.
    for (char& c : out) c = abc[next() % 62];
    return out;
  }
  uint64_t next() {
    // A 64-bit linear congruential step that returns the top 31 bits. Every Filler starts from 42,
    // so the same calls always yield the same text.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }

 private:
  uint64_t state_ = 42;
};

// What an origin holds, grown until its pretty state file reaches `bytes`: cookies with the
// usual fields, small storage keys, and large localStorage values that are JSON text themselves.
ojson origin_state(size_t bytes) {
  Filler fill;
  ojson cookies = ojson::array();
  ojson local = ojson::object();
  ojson session = ojson::object();
  // Anything under 4096 bytes, including the 0 that main passes, gives one cookie, one key in each
  // storage, and no blobs.
  const bool tiny = bytes < 4096;
  for (int i = 0; i < (tiny ? 1 : 60); ++i) {
    cookies.push_back({{"domain", ".example.com"}, {"expirationDate", 1767225600.5 + i},
                       {"hostOnly", false}, {"httpOnly", i % 2 == 0},
                       {"name", "c" + std::to_string(i)}, {"path", "/"}, {"sameSite", "lax"},
                       {"secure", true}, {"session", false}, {"storeId", "firefox-default"},
                       {"value", fill.text(48)}});
  }
  for (int i = 0; i < (tiny ? 1 : 200); ++i) local["k" + std::to_string(i)] = fill.text(64);
  for (int i = 0; i < (tiny ? 1 : 50); ++i) session["s" + std::to_string(i)] = fill.text(32);
  // Measures the state exactly as state_file_text will indent it. Each check serialises the whole
  // object again.
  auto size = [&] {
    const ojson state = {
        {"cookies", cookies}, {"localStorage", local}, {"sessionStorage", session}};
    return state.dump(2).size();
  };
  // The !tiny test also keeps `bytes - 600` from wrapping around in size_t. The 600 bytes left
  // over are room for the header fields that state_file_text adds.
  for (int i = 0; !tiny && size() < bytes - 600; ++i) {
    ojson blob = ojson::array();
    // Twenty 900-character tokens dumped as a string make about 18 KB of JSON text per blob. The
    // last blob is cut to the room that remains.
    for (int j = 0; j < 20; ++j) blob.push_back({{"id", j}, {"token", fill.text(900)}});
    std::string value = blob.dump();
    const size_t room = bytes - 600 - size();
    if (value.size() > room) value.resize(room);
    local["blob" + std::to_string(i)] = value;
  }
  return {{"cookies", cookies}, {"localStorage", local}, {"sessionStorage", session}};
}

const char kUrl[] = "https://app.example.com/dashboard";
const char kOrigin[] = "https://app.example.com";

ojson export_reply(const ojson& state) {
  ojson reply = {{"source", {{"url", kUrl}, {"origin", kOrigin}}}};
  // ordered_json keeps insertion order, so "source" comes first and the state's keys follow.
  for (const auto& [key, value] : state.items()) reply[key] = value;
  return reply;
}

std::string state_file_text(const ojson& state) {
  // createdAt is a constant, so the same state always gives the same file bytes.
  ojson file = {{"schemaVersion", 1}, {"tool", "vesk-browser"}, {"kind", "active-origin-state"},
                {"createdAt", 1765000000000ULL}, {"source", {{"url", kUrl}, {"origin", kOrigin}}}};
  for (const auto& [key, value] : state.items()) file[key] = value;
  return file.dump(2);
}

std::string bytes_file(size_t n) {
  Filler fill;
  std::string out(n, '\0');
  // Each byte is the low 8 bits of next(), so the file holds any byte value, including NUL and
  // line feed.
  for (char& c : out) c = static_cast<char>(fill.next());
  return out;
}

void write(const fs::path& path, const std::string& bytes) {
  if (!platform::write_file(path, bytes)) die("cannot write " + path.string());
}

double mb(double bytes) { return bytes / 1e6; }

struct Row {
  const char* name;
  size_t payload;
  Figures big, tiny, floor_big, floor_tiny;
};

void print_row(const Row& row) {
  const long page = ::sysconf(_SC_PAGESIZE);
  // Faults the tiny run also takes are subtracted as start-up. For example, 1,000 extra faults at
  // a 4096-byte page is 4.096 MB, which is 8.00x a 512,000-byte upload.
  const double touched = double(row.big.minflt - row.tiny.minflt) * double(page);
  const double floor_touched = double(row.floor_big.minflt - row.floor_tiny.minflt) * double(page);
  const double payload = double(row.payload);
  std::printf("%s (payload %.3f MB)\n", row.name, mb(payload));
  std::printf("  memory touched: %.2f MB = %.2fx the payload (goal: at most 3x); floor %.2f MB = "
              "%.2fx; ratio to the floor %.2fx\n",
              mb(touched), touched / payload, mb(floor_touched), floor_touched / payload,
              touched / floor_touched);
  std::printf("  time: median %.2f ms (tiny payload %.2f ms); floor %.2f ms; ratio %.2fx\n",
              row.big.ms, row.tiny.ms, row.floor_big.ms, row.big.ms / row.floor_big.ms);
}

}  // namespace

int main(int argc, char** argv) {
  // The floor program is always taken from this directory; only the programs under test come from
  // BIN_DIR.
  const fs::path here = platform::current_exe_path().value().parent_path();
  const fs::path bin = argc > 1 ? fs::path(argv[1]) : here;
  const fs::path root =
      fs::temp_directory_path() / ("vesk-payload-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  // The host then keeps its data under root, and pipe_name looks there, in root/vesk-browser.
  platform::set_env("LOCALAPPDATA", root.string());
  // Clearing these keeps any inherited configuration, session, allowlist or confirmation setting
  // from changing what the commands do.
  for (const char* name : {"CORVANE_CONFIG", "CORVANE_SESSION", "CORVANE_SESSION_NAME",
                           "CORVANE_PROFILE", "CORVANE_ALLOWED_DOMAINS", "CORVANE_ACTION_POLICY",
                           "CORVANE_CONFIRM_ACTIONS", "CORVANE_CONFIRM_INTERACTIVE",
                           "VESK_BROWSER_REQUIRE_INSPECTED_STATE"}) {
    platform::set_env(name, std::nullopt);
  }
  const fs::path cli = bin / "vesk-browser";
  const fs::path floor_exe = here / "payload_bench_floor";
  const fs::path err = root / "stderr.txt";
  const fs::path saved = root / "saved.json";

  const ojson big_state = origin_state(kStateBytes);
  const ojson tiny_state = origin_state(0);
  write(root / "big.json", state_file_text(big_state));
  write(root / "tiny.json", state_file_text(tiny_state));
  write(root / "big.bin", bytes_file(kUploadBytes));
  write(root / "tiny.bin", bytes_file(1));
  const auto save_args = [&] { return std::vector<std::string>{"state", "save", saved.string()}; };
  const auto load_args = [&](const char* name) {
    return std::vector<std::string>{"state", "load", (root / name).string()};
  };
  const auto upload_args = [&](const char* name) {
    return std::vector<std::string>{"upload", "#file", (root / name).string()};
  };

  // The save payload starts at 0 and becomes the size of the file the first measured save writes.
  Row save{"state save 900 KB", 0, {}, {}, {}, {}};
  Row load{"state load 900 KB", fs::file_size(root / "big.json"), {}, {}, {}, {}};
  Row upload{"upload 500 KB", kUploadBytes, {}, {}, {}, {}};
  const auto floor_args = [&](const char* mode, const fs::path& file) {
    // The session files are read each time this is called, so it must run while a host is alive.
    const std::string pipe = LiveHost::pipe_name(root / "vesk-browser");
    return std::vector<std::string>{mode, pipe, file.string()};
  };
  Figures title;
  {
    // Each host lives only inside its braces: its destructor stops it before the next host starts.
    // This host's state reply is the big state, so only the big save runs here.
    LiveHost host(bin, root / "big-script.json", export_reply(big_state));
    save.big = measure(cli, save_args(), err);
    save.payload = fs::file_size(saved);
    save.floor_big = measure(floor_exe, floor_args("save", root / "floor-saved.json"), err);
  }
  {
    // A host whose state reply is tiny; the tiny saves and every other measurement run against it.
    LiveHost host(bin, root / "tiny-script.json", export_reply(tiny_state));
    save.tiny = measure(cli, save_args(), err);
    save.floor_tiny = measure(floor_exe, floor_args("save", root / "floor-saved.json"), err);
    load.big = measure(cli, load_args("big.json"), err);
    load.tiny = measure(cli, load_args("tiny.json"), err);
    load.floor_big = measure(floor_exe, floor_args("load", root / "big.json"), err);
    load.floor_tiny = measure(floor_exe, floor_args("load", root / "tiny.json"), err);
    upload.big = measure(cli, upload_args("big.bin"), err);
    upload.tiny = measure(cli, upload_args("tiny.bin"), err);
    upload.floor_big = measure(floor_exe, floor_args("upload", root / "big.bin"), err);
    upload.floor_tiny = measure(floor_exe, floor_args("upload", root / "tiny.bin"), err);
    // A command with no payload, used below as the scale for the three payload commands.
    title = measure(cli, {"get", "title"}, err);
  }

  const auto& local = big_state["localStorage"];
  // Counts the keys that origin_state added as blobs. count_if returns a signed difference, hence
  // %td below.
  const auto blobs = std::count_if(local.items().begin(), local.items().end(),
                                   [](const auto& item) { return item.key().starts_with("blob"); });
  std::printf("state file: %zu cookies, %zu localStorage keys (%td hold JSON text of about 18 KB), "
              "%zu sessionStorage keys\n",
              big_state["cookies"].size(), local.size(), blobs, big_state["sessionStorage"].size());
  std::printf("medians over %d runs of each command as a process; memory touched = minor page "
              "faults x page size, less the same command's with a tiny payload\n", kRuns);
  for (const Row* row : {&save, &load, &upload}) print_row(*row);
  std::printf("vesk-browser get title: median %.2f ms; state save %.1fx, state load %.1fx, upload "
              "%.1fx its time\n",
              title.ms, save.big.ms / title.ms, load.big.ms / title.ms, upload.big.ms / title.ms);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing at the end.
  fs::remove_all(root, ec);
  // The load average is printed so that timings from a busy machine can be recognised.
  if (auto avg = platform::read_file("/proc/loadavg")) {
    std::printf("load average: %s", avg->c_str());
  }
  return 0;
}
