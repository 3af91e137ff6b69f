/*
 * Checks both forward builders and the rebuilding of a command from recorded words, using tables
 * of cases. Each case compares a one-line rendering made by `show`, so a mismatch prints every
 * part of the command at once. Rebuilding errors are compared by their full text.
 */
#include "download/download_request.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Words = std::vector<std::string>;

std::string show(const DownloadCommand& c) {
  std::string out;
  for (const auto& w : c.args) out += w + " ";
  out += "| ";
  for (const auto& w : c.request_args) out += w + " ";
  out += "| " + c.destination.value_or("<none>");
  return out;
}

// The 60000 cases show the default timeout omitted from the command-line words but present in the
// request words; other values appear in both.
TEST(DownloadCommand, WordsOfBothCommands) {
  const struct {
    DownloadCommand got;
    std::string want;
  } cases[] = {
      {download_command({"@e5", "report.pdf", 60000}),
       "download @e5 report.pdf | download @e5 --timeout 60000 | report.pdf"},
      {download_command({"#save", "out/a.zip", 5000}),
       "download #save out/a.zip --timeout 5000 | download #save --timeout 5000 | out/a.zip"},
      {wait_download_command({std::nullopt, 60000}),
       "wait --download | wait --download --timeout 60000 | <none>"},
      {wait_download_command({"a.zip", 1}),
       "wait --download a.zip --timeout 1 | wait --download --timeout 1 | a.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.got), c.want);
}

// The expected text leaves out the command-line part, because those words must equal the record
// exactly.
TEST(DownloadCommand, RebuiltFromRecordedWords) {
  const struct {
    Words args;
    std::string want;  ///< the request words and destination, or the error
  } cases[] = {
      {{"download", "@e5", "out.pdf"}, "download @e5 --timeout 60000 | out.pdf"},
      {{"download", "--timeout", "+5000", "@e5", "out.pdf"}, "download @e5 --timeout 5000 | out.pdf"},
      {{"wait", "--download"}, "wait --download --timeout 60000 | <none>"},
      {{"wait", "a.zip", "--timeout", "7", "--download"}, "wait --download --timeout 7 | a.zip"},
      {{"download", "@e5", "out.pdf", "more"},
       "invalid_args: unsupported download argument in confirmation record: more"},
      {{"download", "@e5", "out.pdf", "--timeout", "0"},
       "invalid_args: --timeout must be a positive integer"},
      {{"download", "@e5", "out.pdf", "--timeout", "18446744073709551616"},
       "invalid_args: --timeout must be a positive integer"},
      {{"download", "@e5", "out.pdf", "--timeout"}, "invalid_args: --timeout requires a value"},
      {{"download", "@e5", "--force", "out.pdf"},
       "invalid_args: unsupported download option in confirmation record: --force"},
      {{"download"}, "invalid_args: pending download is missing target"},
      {{"download", "@e5"}, "invalid_args: pending download is missing path"},
      {{"wait", "--download", "a.zip", "b.zip"},
       "invalid_args: unsupported wait --download argument in confirmation record: b.zip"},
      {{"wait", "--download", "--json"},
       "invalid_args: unsupported wait --download option in confirmation record: --json"},
      {{"wait", "5"}, "invalid_args: pending confirmation record is not a download command"},
      {{"click", "--download"}, "invalid_args: pending confirmation record is not a download command"},
      {{}, "invalid_args: pending confirmation record is not a download command"},
  };
  for (const auto& c : cases) {
    auto command = download_command_from_record(c.args);
    std::string got;
    if (command) {
      EXPECT_EQ(command->args, c.args);
      got = show(*command);
      // This drops everything up to the first "| ", which is the command-line part, leaving the
      // request words and the destination.
      got = got.substr(got.find("| ") + 2);
    } else {
      // Failing cases compare the whole error text, including the "invalid_args: " prefix.
      got = command.error().to_string();
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace vesk
