/*
 * Tests the pipe records' readers and writers against fixed lines: parse_rpc_response on the forms
 * it accepts and refuses, read_rpc_response fed by a scripted byte source and checked against
 * reading the whole line and then parsing it, how much read_rpc_response allocates for a large
 * reply, the host's request reader, the compact writers and new_command_request. The replaced
 * global operator new adds every allocation to one counter. A test measures a call by reading that
 * counter before and after it, so anything else allocated in between counts toward its figure.
 */
#include "ipc/rpc.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "support/scripted_source.h"

// Every byte this test program allocates is counted, so that a test can tell how much a reader
// allocated for what it read.
namespace {
// Atomic so that allocations on any thread add safely. It only grows, since delete subtracts
// nothing, so a test works with the difference between two reads.
std::atomic<size_t> g_allocated{0};
}  // namespace

// The standard library's default array and nothrow forms of new call this one, so they are counted
// too. A zero-byte request asks malloc for 1 byte, so it still gets a distinct non-null pointer
// instead of ending in bad_alloc.
void* operator new(size_t n) {
  g_allocated += n;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Memory here comes from malloc, so both the plain and the sized delete release it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSource;

// nested_arrays(3) gives "[[[]]]", that is, depth levels of empty arrays.
std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The response object is level 1, so 126 nested arrays inside result put the innermost at level
// 127, the deepest the reader takes; the refusal test's 127 reach level 128. A repeated key inside
// result keeps its last value ("b":3), while the same in a top-level field is refused.
TEST(RpcResponseReader, AcceptsTheFormsTheHostAndOthersWrite) {
  struct Case {
    std::string line;
    RpcResponse want;
  };
  // The expected value for many spellings: result and error given as null read as absent, unknown
  // members are skipped, and the array form and trailing whitespace with a carriage return give
  // the same record.
  const RpcResponse bare{"a", true, std::nullopt, std::nullopt};
  const Case cases[] = {
      {R"({"id":"a","ok":true})", bare},
      {R"({"id":"a","ok":true,"result":null,"error":null})", bare},
      {R"({"ok":true,"extra":{"x":[1]},"id":"a"})", bare},
      {R"(["a",true,null,null])", bare},
      {"{\"id\":\"a\",\"ok\":true} \r", bare},
      {R"({"id":"b","ok":false,"error":{"code":"c","message":"m","more":1}})",
       {"b", false, std::nullopt, RpcError{"c", "m", std::nullopt}}},
      {R"({"id":"b","ok":false,"error":["c","m",{"k":2}]})",
       {"b", false, std::nullopt, RpcError{"c", "m", nlohmann::json{{"k", 2}}}}},
      {R"({"id":"b","ok":false,"error":{"code":"c","message":"m","data":null}})",
       {"b", false, std::nullopt, RpcError{"c", "m", std::nullopt}}},
      {R"({"id":"r","ok":true,"result":{"b":1,"a":2,"b":3}})",
       {"r", true, nlohmann::json{{"a", 2}, {"b", 3}}, std::nullopt}},
      {R"({"id":"d","ok":true,"result":)" + nested_arrays(126) + "}",
       {"d", true, nlohmann::json::parse(nested_arrays(126)), std::nullopt}},
  };
  for (const auto& c : cases) {
    auto got = parse_rpc_response(c.line);
    // ASSERT ends the test at the first case that fails to parse, so later cases are then not run.
    ASSERT_TRUE(got) << c.line << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.want) << c.line;
  }
}

TEST(RpcResponseReader, RejectsWithTheReadersMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"a","ok":true,"id":"b"})", "duplicate field `id`"},
      {R"({"id":"a","ok":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"ok":true})", "missing field `id`"},
      {R"(["a",true])", "invalid length 2, expected struct RpcResponse with 4 elements"},
      {R"(["a",true,null,null,null])", "invalid length 5"},
      {"5", "expected struct RpcResponse"},
      {R"({"id":"a","ok":true}x)", "trailing characters"},
      {R"({"id":"a","ok":false,"error":["c"]})",
       "invalid length 1, expected struct RpcError with 3 elements"},
      {R"({"id":"a","ok":false,"error":{"code":"c"}})", "missing field `message`"},
      {R"({"id":"d","ok":true,"result":)" + nested_arrays(127) + "}", "recursion limit exceeded"},
      {"", "at line 1"},
  };
  for (const auto& [line, want] : cases) {
    auto got = parse_rpc_response(line);
    ASSERT_FALSE(got) << line;
    EXPECT_NE(got.error().to_string().find(want), std::string::npos)
        << line << " gave " << got.error().to_string();
    EXPECT_NE(got.error().to_string().find(" at line "), std::string::npos);
  }
}

// A reply's verdict as text: "ok" and the response written back, its parse error, or "!" and the
// error of a line that could not be read.
std::string verdict(const PipeReply& reply) {
  // Three outcomes with distinct prefixes: "!" for a line that could not be read, the bare message
  // for a parse error, and "ok " with the reply written back. "?" stands in when writing fails, so
  // a mismatch still shows.
  if (!reply) return "!" + reply.error().to_string();
  if (!*reply) return reply->error().to_string();
  return "ok " + serialize_rpc_response(**reply).value_or("?");
}

// From the cases: a parse error found early is reported only once the line ends. With no line feed
// the reader's timeout wins, and a bad UTF-8 byte further on wins over the earlier parse error at
// column 7.
TEST(ReadRpcResponse, GivesWhatReadingTheLineThenParsingItGives) {
  struct Case {
    const char* name;
    std::string bytes;
    bool closes;  // after the bytes; else the pipe stays silent
    std::string want;
  };
  const std::string big(300'000, 'b');  // many pieces
  const Case cases[] = {
      {"a reply", R"({"id":"a","ok":true,"result":{"k":[1,"vé"]}})" "\nnext\n", true,
       R"(ok {"id":"a","ok":true,"result":{"k":[1,"v)" "\xC3\xA9" R"("]}})"},
      {"a big reply", R"({"id":"a","ok":true,"result":[")" + big + "\"]}\n", false,
       R"(ok {"id":"a","ok":true,"result":[")" + big + "\"]}"},
      // What the extension wrote of a string holding half of an emoji.
      {"half a surrogate pair", R"({"id":"a","ok":true,"result":{"text":"\ud83d."}})" "\n", true,
       R"(ok {"id":"a","ok":true,"result":{"text":")" "\xEF\xBF\xBD" R"(."}})"},
      {"an error reply", R"(["a",false,null,["c","m",null]])" "\n", false,
       R"(ok {"id":"a","ok":false,"error":{"code":"c","message":"m"}})"},
      {"wrong, then the line ends", "{\"id\" 1}\n", true, "expected `:` at line 1 column 7"},
      {"right, then more", "{\"id\":\"a\",\"ok\":true} x\n", true,
       "trailing characters at line 1 column 22"},
      {"wrong, and no UTF-8 further on", "{\"id\" 1, \"\xff\"}\n", true,
       "!invalid utf-8 sequence of 1 bytes from index 10"},
      {"wrong, then silent before the line ends", "{\"id\" 1", false,
       "!timed out waiting for vesk-browser pipe response"},
      {"closed part-way", "{\"id\":\"a\",\"ok\":tr", true,
       "EOF while parsing a value at line 1 column 17"},
      {"closed inside a character", "{\"id\":\"\xE2\x82", true,
       "!incomplete utf-8 byte sequence from index 7"},
      {"closed before anything", "", true,
       "!PeekNamedPipe failed: The pipe has been ended. (os error 109)"},
  };
  for (const auto& c : cases) {
    // Each reading gets its own source with the same script, so both start from the same bytes.
    ScriptedSource streamed(c.bytes, SIZE_MAX, c.closes);
    const std::string got = verdict(read_rpc_response(streamed, 100ms));
    // Only 300 characters are compared, with the sizes, so a failure message for the 300 kB reply
    // stays short; equality in full is checked below without printing the whole text.
    EXPECT_EQ(got.substr(0, 300), c.want.substr(0, 300)) << c.name;
    EXPECT_EQ(got.size(), c.want.size()) << c.name;

    // The reference: the whole line read, then parsed.
    ScriptedSource whole(c.bytes, SIZE_MAX, c.closes);
    auto line = read_line_from(whole, 100ms);
    const std::string reference = line ? verdict(parse_rpc_response(*line))
                                       : "!" + line.error().to_string();
    EXPECT_TRUE(got == reference) << c.name << ": " << reference.substr(0, 300);
    // The streamed reading must end with the same consumed() count as the whole-line reading.
    EXPECT_EQ(streamed.consumed(), whole.consumed()) << c.name;
  }
}

// The many-values line is about 4.0 MB, so the bound of 1.25 times allows about 5 MB. Holding a
// whole copy of the line beside the 4 MB of parsed values would need about 8 MB and fail.
TEST(ReadRpcResponse, HoldsTheReplyOnlyOnceItIsParsed) {
  // A state export's shape: many storage values of some kilobytes each, 4 MB in all.
  std::string many = R"({"id":"a","ok":true,"result":{"localStorage":{)";
  // The first member gets no leading comma. The keys run k0 to k399, each with a 10,000-byte
  // value.
  for (int i = 0; i < 400; ++i) {
    many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"" + std::string(10'000, 'v') + "\"";
  }
  many += "}}}";
  // One value of 3 MB, which arrives in many pieces.
  const std::string one =
      R"({"id":"a","ok":true,"result":{"localStorage":{"k0":")" + std::string(3'000'000, 'v') + "\"}}}";
  struct Case {
    const char* name;
    const std::string& line;
    size_t keys;
    double most;  // allocated bytes per byte of the line
  };
  const Case cases[] = {
      // The values themselves are the line's size; reading the line whole beside them would
      // double it.
      {"many values", many, 400, 1.25},
      // Its room is moved as it grows: twice the text at most, beside the value itself.
      {"one long value", one, 1, 3.25},
  };
  for (const Case& c : cases) {
    ScriptedSource source(c.line + "\n", SIZE_MAX, true);
    // Since nothing is subtracted on free, the difference is the total allocated during the call,
    // not its peak.
    const size_t before = g_allocated;
    auto reply = read_rpc_response(source, 5s);
    const size_t allocated = g_allocated - before;
    ASSERT_TRUE(reply && *reply) << c.name;
    EXPECT_EQ((**reply).result->at("localStorage").size(), c.keys) << c.name;
    EXPECT_LT(allocated, static_cast<double>(c.line.size()) * c.most)
        << c.name << ": " << allocated << " bytes allocated for " << c.line.size();
  }
}

// params may be left out of either form, and the array form takes 2 or 3 elements.
TEST(RpcRequestReader, ParamsDefaultToNullAndMethodIsRequired) {
  auto bare = deserialize_rpc_request(R"({"id":"a","method":"command"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->params.is_null());
  auto array = deserialize_rpc_request(R"(["a","host_status"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->method, "host_status");
  auto full = deserialize_rpc_request(R"(["a","m",{"args":["x"]}])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->params, (nlohmann::json{{"args", {"x"}}}));

  const std::pair<std::string, std::string> bad[] = {
      {R"({"id":"a"})", "missing field `method`"},
      {R"(["a"])", "invalid length 1, expected struct RpcRequest with 3 elements"},
      {R"(["a","m",null,1])", "invalid length 4"},
      {"hello", "at line 1"},
  };
  for (const auto& [line, want] : bad) {
    auto got = deserialize_rpc_request(line);
    ASSERT_FALSE(got) << line;
    EXPECT_NE(got.error().to_string().find(want), std::string::npos) << got.error().to_string();
  }
}

// params' keys come out ascending (a before b), and a line feed inside a text is written as the
// escape \n, so the request stays on one pipe line.
TEST(RpcWriters, KeysInRecordOrderCompactAndNoRawLineFeed) {
  RpcRequest request{"i", "command", nlohmann::json::parse(R"({"b":"x\ny","a":[1]})")};
  EXPECT_EQ(write_rpc_request(request),
            R"({"id":"i","method":"command","params":{"a":[1],"b":"x\ny"}})");
  EXPECT_EQ(write_rpc_request(RpcRequest{"i", "m", nullptr}),
            R"({"id":"i","method":"m","params":null})");
  // Text that is not UTF-8 is written as U+FFFD; other text as it stands, escaped where JSON asks.
  nlohmann::json odd = {{"t", "\xff\u00e9\x01\\"}, {"n", {1.5, -2, 18446744073709551615u}}};
  EXPECT_EQ(write_rpc_request(RpcRequest{"\"", "m", odd}),
            R"({"id":"\"","method":"m","params":{"n":[1.5,-2,18446744073709551615],"t":")"
            "\xef\xbf\xbd\u00e9" R"(\u0001\\"}})");

  // A result or data that holds JSON null is left out on writing, just as when it is absent.
  RpcResponse response{"i", false, nlohmann::json(nullptr),
                       RpcError{"c", "m", nlohmann::json(nullptr)}};
  EXPECT_EQ(serialize_rpc_response(response).value(),
            R"({"id":"i","ok":false,"error":{"code":"c","message":"m"}})");
  response = {"i", true, nlohmann::json{{"z", 1}, {"a", 2}}, RpcError{"c", "m", 7}};
  EXPECT_EQ(serialize_rpc_response(response).value(),
            R"({"id":"i","ok":true,"result":{"a":2,"z":1},"error":{"code":"c","message":"m","data":7}})");
  // An id that is not UTF-8 makes the response writer fail, while the request writer puts U+FFFD
  // in its place.
  EXPECT_FALSE(serialize_rpc_response(RpcResponse{"\xff", true, std::nullopt, std::nullopt}));
}

TEST(NewCommandRequest, FreshIdsAndArgsInOrder) {
  auto empty = new_command_request({});
  auto two = new_command_request({"open", "https://a.test/"});
  ASSERT_TRUE(empty && two);
  EXPECT_EQ(empty->method, "command");
  EXPECT_EQ(empty->params, (nlohmann::json{{"args", nlohmann::json::array()}}));
  EXPECT_EQ(two->params, (nlohmann::json{{"args", {"open", "https://a.test/"}}}));
  EXPECT_NE(empty->id, two->id);
  // 36 characters is the textual UUID form: 32 hex digits and four hyphens.
  EXPECT_EQ(two->id.size(), 36u);
  // The written line reads back as the same request.
  EXPECT_EQ(deserialize_rpc_request(write_rpc_request(*two)).value(), *two);
}

}  // namespace
}  // namespace vesk
