// Every error text of the programs goes through the redactor before it is printed, so a fixed text
// that the redactor changes ("failed to unprotect secret: ..." becomes "secret:[REDACTED]") is
// garbled for everyone. This reads the programs' sources and runs the string literals of every
// error and context through the redactor.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "redaction/redaction.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct ErrorLiteral {
  std::string text;   // as the program holds it (escapes decoded)
  std::string where;  // file:line
  bool context;       // joined to the message below it by ": "
};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The calls whose string arguments are error texts: 0 for none, 1 for a message, 2 for a context.
int call_kind(std::string_view name) {
  if (name == "fail" || name == "Error" || name == "error_at") return 1;
  if (name.ends_with("context") || name == "last_error_with") return 2;
  return 0;
}

// Reads the escapes of a plain (not raw) literal's body.
std::string decode_escapes(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out.push_back(body[i]);
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      case 'x': {
        unsigned value = 0;
        while (i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1]))) {
          const char digit = body[++i];
          value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, digit), nullptr, 16));
        }
        out.push_back(static_cast<char>(value));
        break;
      }
      default: out.push_back(e); break;  // \" \' \\ \?
    }
  }
  return out;
}

// The string literals in the arguments of error-making calls of one source file. Adjacent
// literals are one; a literal in a call nested in such a call counts for the innermost one.
std::vector<ErrorLiteral> error_literals(const std::string& src, const std::string& file) {
  std::vector<ErrorLiteral> found;
  std::vector<int> open;  // the kind of each open parenthesis
  int pending_kind = 0;   // of the name just read, until its '(' comes (or does not)
  size_t line = 1;
  bool joining = false;  // the last token was a literal: the next one continues it
  auto innermost = [&] {
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      if (*it) return *it;
    }
    return 0;
  };
  auto add = [&](std::string text) {
    if (joining) {
      found.back().text += text;
    } else if (const int kind = innermost()) {
      found.push_back({std::move(text), file + ":" + std::to_string(line), kind == 2});
      joining = true;
    }
  };
  for (size_t i = 0; i < src.size();) {
    const char c = src[i];
    if (c == '\n') ++line;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (src.compare(i, 2, "/*") == 0) {
      const size_t end = src.find("*/", i + 2);
      for (size_t k = i; k < end && k < src.size(); ++k) line += src[k] == '\n';
      i = end == std::string::npos ? src.size() : end + 2;
      continue;
    }
    const bool digit_separator =
        c == '\'' && i > 0 && is_digit(src[i - 1]) && i + 1 < src.size() && is_digit(src[i + 1]);
    if (c == '\'' && !digit_separator) {  // a character literal
      size_t k = i + 1;
      while (k < src.size() && src[k] != '\'') k += src[k] == '\\' ? size_t{2} : size_t{1};
      i = k + 1;
      joining = false;
      pending_kind = 0;
      continue;
    }
    if (c == '"' || (c == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
                     (i == 0 || !is_word_char(src[i - 1])))) {
      if (c == 'R') {
        const size_t paren = src.find('(', i + 2);
        const std::string close = ")" + src.substr(i + 2, paren - i - 2) + "\"";
        const size_t end = src.find(close, paren);
        std::string body = src.substr(paren + 1, end - paren - 1);
        for (char b : body) line += b == '\n';
        i = end + close.size();
        add(std::move(body));
      } else {
        size_t k = i + 1;
        while (k < src.size() && src[k] != '"') k += src[k] == '\\' ? size_t{2} : size_t{1};
        add(decode_escapes(std::string_view(src).substr(i + 1, k - i - 1)));
        i = k + 1;
      }
      pending_kind = 0;
      continue;
    }
    joining = false;
    if (is_word_char(c)) {
      size_t k = i;
      while (k < src.size() && is_word_char(src[k])) ++k;
      pending_kind = call_kind(std::string_view(src).substr(i, k - i));
      i = k;
      continue;
    }
    if (c == '(') {
      open.push_back(pending_kind);
    } else if (c == ')' && !open.empty()) {
      open.pop_back();
    }
    pending_kind = 0;
    ++i;
  }
  return found;
}

// What the redactor makes of a text that holds no secret: its line breaks normalised.
std::string unchanged(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The folder of the sources, as this program can reach it: under Wine the path of the build
// machine may need its drive.
std::optional<fs::path> source_root() {
  const std::string root = VESK_SOURCE_ROOT;
  for (const std::string& candidate : {root, "Z:" + root}) {
    std::error_code ec;
    if (fs::is_directory(fs::path(candidate) / "browser-core" / "src", ec)) return candidate;
  }
  return std::nullopt;
}

TEST(ErrorTexts, TheScannerFindsTheLiteralsOfErrorsAndContexts) {
  const std::string src = R"src(
    // fail("in a comment")
    return fail("plain " "joined" + name + "\tend");
    e.context(std::string("ctx ") + f("inner", 'x', 1'000) + R"x(raw)x");
    with_context(r, "w\"q");
    x = "not an error";
  )src";
  std::string got;
  for (const ErrorLiteral& l : error_literals(src, "f")) {
    got += (l.context ? "C " : "M ") + l.text + " @" + l.where + "\n";
  }
  EXPECT_EQ(got,
            "M plain joined @f:3\nM \tend @f:3\nC ctx  @f:4\nC inner @f:4\nC raw @f:4\n"
            "C w\"q @f:5\n");
}

// Texts that the programs build around a path, which may end in a key word ("secret") or hold
// white space and separators of the redactor's tokens.
TEST(ErrorTexts, TheRedactorLeavesTextsBuiltAroundAPathAlone) {
  const std::string folders[] = {"/home/u/.vesk-browser-secret",
                                 "/home/my token;x/.vesk-browser-secret"};
  for (const std::string& folder : folders) {
    const std::string texts[] = {
        "failed to protect secret data: failed to create the secret key folder (" + folder +
            "): The system cannot find the file specified. (os error 2)",
        "failed to unprotect secret data: failed to read the secret key folder (" + folder +
            "): Access is denied. (os error 5)",
        "failed to protect secret data: failed to read secret key " + folder +
            "/key: Access is denied. (os error 5)",
        "failed to protect secret data: failed to write " + folder +
            "/key.0123456789abcdef.tmp: Access is denied. (os error 5)",
        "failed to protect secret data: secret key path " + folder +
            " is not owned by the current user",
    };
    for (const std::string& text : texts) EXPECT_EQ(redact_text(text), text);
  }
}

TEST(ErrorTexts, TheRedactorLeavesEveryErrorTextOfTheProgramsAlone) {
  const auto root = source_root();
  if (!root) GTEST_SKIP() << "the source tree " << VESK_SOURCE_ROOT << " cannot be read here";
  std::vector<std::string> garbled;
  size_t checked = 0;
  for (const char* top : {"browser-core/src", "browser-cli/src", "browser-host/src"}) {
    for (const auto& entry : fs::recursive_directory_iterator(*root / top)) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      const bool source = path.extension() == ".cpp" || path.extension() == ".h";
      if (!entry.is_regular_file() || !source || name.ends_with("_test.cpp") ||
          path.parent_path().filename() == "fuzz") {
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string file = fs::relative(path, *root).generic_string();
      for (const ErrorLiteral& l : error_literals(text.str(), file)) {
        ++checked;
        std::vector<std::string> forms{l.text};
        if (l.context) forms.push_back(l.text + ": x");
        for (const std::string& form : forms) {
          const std::string redacted = redact_text(form);
          if (redacted != unchanged(form)) {
            garbled.push_back(l.where + ": \"" + form + "\" -> \"" + redacted + "\"");
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 300u);  // the scanner found the error texts at all
  std::string list;
  for (const std::string& g : garbled) list += g + "\n";
  EXPECT_TRUE(garbled.empty()) << list;
}

}  // namespace
}  // namespace vesk
