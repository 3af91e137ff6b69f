/*
 * Checks that the writer writes exactly what nlohmann's dump() writes, that a counting sink agrees
 * with an appending one, and that a piecewise sink stays bounded and stops after a failed put.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace vesk::json {
namespace {

// This is the reference output; the replace handler matches write_value, which write_string falls
// back to for invalid UTF-8.
std::string dump(const nlohmann::json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every text the writer writes is what dump() writes for the same value.
TEST(JsonWriter, WritesWhatDumpWrites) {
  // The list covers escapes, control bytes, DEL (left as is), multibyte text, and several byte
  // runs that are not valid UTF-8.
  const std::string texts[] = {
      "", "plain", "q\"b\\s/", "\b\f\n\r\t\x01\x1f\x7f", "\u00e9\u4e2d\U0001F600",
      "\xff", "a\xc3", "\xc3(", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80z", "\xc0\xaf",
  };
  for (const std::string& text : texts) {
    std::string out;
    TextSink sink(out);
    write_string(sink, text);
    EXPECT_EQ(out, dump(text)) << text;
    EXPECT_EQ(sink.size(), out.size());

    // sized_text reserves the counted size, so counting must match appending byte for byte.
    TextSink counter;
    write_string(counter, text);
    EXPECT_EQ(counter.size(), out.size()) << text;
  }

  const auto value = nlohmann::json::parse(R"({"b":[1,-2,1.5,{},[],{"x":null}],"a":{"k":"v\n"}})");
  for (int indent : {-1, 2}) {
    EXPECT_EQ(sized_text([&](TextSink& sink) { write_value(sink, value, indent); }),
              dump(value, indent));
  }
  // Nested two levels deep: inner lines indented as dump() indents them there.
  const std::string nested = sized_text([&](TextSink& sink) { write_value(sink, value, 2, 2); });
  // Under two keys at indent 2, value stands two levels deep, as write_value's level 2 assumes.
  const std::string outer = dump(nlohmann::json{{"o", {{"p", value}}}}, 2);
  EXPECT_NE(outer.find(nested), std::string::npos) << nested;
}

TEST(JsonWriter, EmbeddedTextIsTheContentOfOneJsonString) {
  const nlohmann::json value = {{"k", "say \"hi\"\\\n\u00e9"}, {"n", 1}};
  const std::string text = sized_text([&](TextSink& sink) {
    sink.write('[');
    sink.begin_embedded();
    write_value(sink, value);
    sink.end_embedded();
    sink.write(',');
    sink.fill(3, [](char* out) { out[0] = out[1] = out[2] = 'x'; });
    sink.write(']');
  });
  // The embedded part is the compact text quoted as one JSON string, and the fill bytes follow it
  // unescaped.
  EXPECT_EQ(text, "[" + dump(dump(value)) + ",xxx]");
}

// Handed on in pieces, a long text is never held whole, and a failed put stops the rest.
TEST(JsonWriter, PiecesStayBoundedAndAFailedPutEndsTheWriting) {
  // Five full pieces plus 17 bytes leaves a short last piece that only finish() hands on.
  const std::string text(5 * TextSink::kPieceBytes + 17, 'x');
  std::string joined;
  size_t largest = 0;
  const TextSink::Put keep = [&](std::string_view piece) {
    joined += piece;
    largest = std::max(largest, piece.size());
    return Result<void>();
  };
  TextSink sink(keep);
  write_string(sink, text);
  sink.fill(3, [](char* out) { out[0] = out[1] = out[2] = 'y'; });
  ASSERT_TRUE(sink.finish());
  EXPECT_EQ(joined, dump(text) + "yyy");
  EXPECT_LE(largest, 2 * TextSink::kPieceBytes);

  int puts = 0;
  const TextSink::Put broken = [&](std::string_view) -> Result<void> {
    // After the second put fails, hand_on skips every later put, so the count stays at 2.
    return ++puts == 2 ? fail("WriteFile failed") : Result<void>();
  };
  TextSink failing(broken);
  write_string(failing, text);
  auto finished = failing.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().to_string(), "WriteFile failed");
  EXPECT_EQ(puts, 2);
}

}  // namespace
}  // namespace vesk::json
