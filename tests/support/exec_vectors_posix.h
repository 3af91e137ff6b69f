#pragma once
// POSIX tests only: the argument and environment vectors of a program that a test starts itself
// (with fork or posix_spawn), all made before the start: the test process has other threads, so
// a forked child may not allocate.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.h"

extern char** environ;

namespace vesk::testing {

class ExecVectors {
 public:
  /// `program` and `args`; this process's environment with `env` on top.
  ExecVectors(const std::filesystem::path& program, const std::vector<std::string>& args,
              const Env& env) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const size_t eq = text.find('=');
      if (eq != std::string::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        vars[name] = *value;
      } else {
        vars.erase(name);
      }
    }
    for (const auto& [name, value] : vars) env_text_.push_back(name + "=" + value);
    arg_text_.push_back(program.string());
    arg_text_.insert(arg_text_.end(), args.begin(), args.end());
    for (std::string& text : env_text_) envp_.push_back(text.data());
    for (std::string& text : arg_text_) argv_.push_back(text.data());
    envp_.push_back(nullptr);
    argv_.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  const char* program() const { return arg_text_.front().c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> env_text_, arg_text_;
  std::vector<char*> envp_, argv_;
};

}  // namespace vesk::testing
