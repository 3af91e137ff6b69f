// The floor of judging a batch line read from standard input: the input read whole, split into
// words at blanks, and each word kept once in a hash set; nothing else.
// Usage: line_judge_bench_floor < input   (exits 0 once it has read and split it)

#include <unistd.h>

#include <string>
#include <string_view>
#include <unordered_set>

int main() {
  std::string text;
  char block[1 << 16];
  for (ssize_t n; (n = ::read(0, block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(n));
  std::unordered_set<std::string_view> words;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      if (i > start) words.insert(std::string_view(text).substr(start, i - start));
      start = i + 1;
    }
  }
  return words.empty() ? 1 : 0;
}
