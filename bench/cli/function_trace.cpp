/*
 * Maps a static x86-64 executable's function symbols to their entry addresses, then runs the
 * program under ptrace with int3 written over each entry. When a task hits one, that task's
 * original byte is put back, the instruction pointer is moved back, and the function is recorded
 * the first time any task enters it. TaskMemory gives each task a cached /proc memory descriptor
 * for these patches. The wait loop follows clones and forks, lets go of tasks that exec, and stops
 * when the first task ends.
 */
#include "function_trace.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "live_session.h"

namespace vesk::bench {
namespace {

constexpr uint8_t kBreakpoint = 0xCC;  // int3

// /proc/PID/mem of each traced task: the way to write into a tracee's read-only code.
class TaskMemory {
 public:
  ~TaskMemory() {
    for (const auto& [tid, fd] : fds_) ::close(fd);
  }
  // Each task's memory is opened once and then reused; if it cannot be opened, the bench exits
  // through die.
  int fd(pid_t tid) {
    auto it = fds_.find(tid);
    if (it != fds_.end()) return it->second;
    const int fd = ::open(("/proc/" + std::to_string(tid) + "/mem").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) die("cannot open the memory of task " + std::to_string(tid));
    return fds_[tid] = fd;
  }
  uint8_t read(pid_t tid, uint64_t at) {
    uint8_t byte = 0;
    if (::pread(fd(tid), &byte, 1, static_cast<off_t>(at)) != 1) die("cannot read a traced task");
    return byte;
  }
  void write(pid_t tid, uint64_t at, uint8_t byte) {
    if (::pwrite(fd(tid), &byte, 1, static_cast<off_t>(at)) != 1) die("cannot patch a traced task");
  }
  // Closes the descriptor of a task that exited or exec'd, so a task later given the same id opens
  // its own memory.
  void forget(pid_t tid) {
    auto it = fds_.find(tid);
    if (it == fds_.end()) return;
    ::close(it->second);
    fds_.erase(it);
  }

 private:
  std::unordered_map<pid_t, int> fds_;
};

}  // namespace

FunctionTrace::FunctionTrace(std::filesystem::path program) : program_(std::move(program)) {
  std::ifstream in(program_, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr)) die("cannot read " + program_.string());
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  // Only 64-bit ET_EXEC images pass: in them, symbol values are the runtime addresses where
  // breakpoints are written, with no load offset. The section table must also lie inside the file.
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_machine != EM_X86_64 ||
      header->e_type != ET_EXEC || header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > image.size()) {
    die(program_.string() + " is not a position-dependent x86-64 program");
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  // Of several names at one address, a global one: it is the one the linker can always find.
  std::unordered_map<uint64_t, int> rank_at;
  for (size_t s = 0; s < header->e_shnum; ++s) {
    if (sections[s].sh_type != SHT_SYMTAB) continue;
    const Elf64_Shdr& names = sections[sections[s].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[s].sh_offset);
    for (size_t i = 0; i < sections[s].sh_size / sizeof(Elf64_Sym); ++i) {
      const Elf64_Sym& sym = symbols[i];
      const int type = ELF64_ST_TYPE(sym.st_info);
      // Keeps only defined, non-zero symbols in executable sections, so every breakpoint lands on
      // code.
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_value == 0 ||
          sym.st_shndx == SHN_UNDEF || sym.st_shndx >= header->e_shnum ||
          !(sections[sym.st_shndx].sh_flags & SHF_EXECINSTR)) {
        continue;
      }
      const int bind = ELF64_ST_BIND(sym.st_info);
      // A lower rank replaces the stored name, and an equal or higher one is skipped. For example,
      // a local and a global name at one address keep the global one, whatever order they come in.
      const int rank = bind == STB_GLOBAL ? 0 : bind == STB_WEAK ? 1 : 2;
      auto [it, fresh] = rank_at.try_emplace(sym.st_value, rank);
      if (!fresh && rank >= it->second) continue;
      it->second = rank;
      functions_[sym.st_value] = image.data() + names.sh_offset + sym.st_name;
    }
  }
  if (functions_.empty()) die(program_.string() + " has no function symbols");
}

FunctionTrace::Result FunctionTrace::run(const std::vector<std::string>& args) const {
  std::vector<std::string> words{program_.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    // PTRACE_TRACEME makes the coming execv stop the child before any of the program's code runs.
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) die("cannot trace " + words[0]);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
               PTRACE_O_TRACEEXEC);
  // The options make clones and forks report events and be traced too, and EXITKILL ends the
  // tracee if this process dies. Each breakpoint goes in while only the first task exists.
  TaskMemory memory;
  std::unordered_map<uint64_t, uint8_t> original;
  for (const auto& [at, name] : functions_) {
    original[at] = memory.read(pid, at);
    memory.write(pid, at, kBreakpoint);
  }

  Result result;
  std::unordered_set<uint64_t> entered;
  std::unordered_set<pid_t> tasks{pid};
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (tasks.contains(pid)) {
    const pid_t tid = ::waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      die("lost the traced program");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (tid == pid) result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      tasks.erase(tid);
      memory.forget(tid);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    tasks.insert(tid);  // a new thread or child may report before its parent's event
    // The ptrace event number sits in the bits above the stop signal.
    const int event = status >> 16;
    const int sig = WSTOPSIG(status);
    int deliver = 0;
    if (event == PTRACE_EVENT_EXEC) {
      // Another program: nothing of ours to trace there.
      ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      tasks.erase(tid);
      memory.forget(tid);
      continue;
    }
    if (event == PTRACE_EVENT_CLONE || event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) {
      unsigned long child = 0;
      ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
      tasks.insert(static_cast<pid_t>(child));
    } else if (sig == SIGTRAP) {
      user_regs_struct regs{};
      ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
      // int3 is one byte long, so after the trap rip points just past the patched address.
      const uint64_t at = regs.rip - 1;
      auto it = original.find(at);
      if (it != original.end()) {
        // A forked child has a copy of the code, so each task's own byte is checked.
        if (memory.read(tid, at) == kBreakpoint) memory.write(tid, at, it->second);
        // Moving rip back runs the restored instruction. That task will not trap there again.
        regs.rip = at;
        ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
        if (entered.insert(at).second) result.entered.push_back(functions_.at(at));
      } else {
        // A SIGTRAP that is not at one of our breakpoints is passed on to the program.
        deliver = sig;
      }
    } else if (sig != SIGSTOP) {  // SIGSTOP: the first stop of a task that ptrace follows
      deliver = sig;
    }
    ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
  }
  // A forked child that outlived the program still holds breakpoints: end it.
  for (pid_t tid : tasks) ::kill(tid, SIGKILL);
  return result;
}

}  // namespace vesk::bench
