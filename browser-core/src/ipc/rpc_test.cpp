#include "ipc/rpc.h"

#include <string>

#include <gtest/gtest.h>

namespace vesk {
namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(RpcResponseReader, AcceptsTheFormsTheHostAndOthersWrite) {
  struct Case {
    std::string line;
    RpcResponse want;
  };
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

  RpcResponse response{"i", false, nlohmann::json(nullptr),
                       RpcError{"c", "m", nlohmann::json(nullptr)}};
  EXPECT_EQ(serialize_rpc_response(response).value(),
            R"({"id":"i","ok":false,"error":{"code":"c","message":"m"}})");
  response = {"i", true, nlohmann::json{{"z", 1}, {"a", 2}}, RpcError{"c", "m", 7}};
  EXPECT_EQ(serialize_rpc_response(response).value(),
            R"({"id":"i","ok":true,"result":{"a":2,"z":1},"error":{"code":"c","message":"m","data":7}})");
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
  EXPECT_EQ(two->id.size(), 36u);
  // The written line reads back as the same request.
  EXPECT_EQ(deserialize_rpc_request(write_rpc_request(*two)).value(), *two);
}

}  // namespace
}  // namespace vesk
