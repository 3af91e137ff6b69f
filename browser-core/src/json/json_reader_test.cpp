/*
 * Tests of the strict JSON reader, its outline and taken-value readings, the record reader and the
 * writers. Most checks compare strings: `verdict`, `shape` and `members_of` turn results or node
 * trees into text. Through `error_of`, every syntax case read whole is also read through `Pieces`
 * with a value taken straight, and both must give the same verdict. Later tests compare the taken
 * value with `to_value` of the whole tree's node, and the tree's shape with that of the whole
 * reading.
 */
#include "json/json_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/fuzz/text_pieces.h"

namespace vesk::json {
namespace {

// "ok", then the text of a top-level string; or the error.
std::string verdict(const Result<Node>& node) {
  // An error gives its full text, position included, so the case tables hold whole error texts.
  if (!node) return node.error().to_string();
  // Only a top-level string adds its decoded text after "ok ", which lets the tables check
  // decoding as well as acceptance.
  return "ok" + (node->kind == Kind::kString ? " " + node->text : std::string());
}

// The verdict on the whole text, which must also be the verdict on the text read in pieces with
// a value taken straight (the top-level member "a", or element 0).
std::string error_of(std::string_view text, const ReadOptions& options = {}) {
  // The verdict on the whole text is the reference and is what callers compare with their
  // expectation.
  const std::string whole = verdict(parse_document(text, options));
  // The same text read in pieces of 1, 3 and 4096 bytes must give the same verdict.
  for (size_t size : {size_t{1}, size_t{3}, size_t{4096}}) {
    // The taken value itself is not checked here; taking member "a" or element 0 only makes the
    // taking path run on the same inputs.
    nlohmann::json taken;
    Pieces pieces(text, size);
    EXPECT_EQ(verdict(parse_document(pieces, TakenValue{"a", 0, &taken}, options)), whole)
        << "in pieces of " << size << ": " << text.substr(0, 200);
  }
  return whole;
}

TEST(JsonReader, SyntaxErrors) {
  struct Case {
    std::string text;
    std::string expected;  // "ok" or the whole error text
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t\r\n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\r\n\t ", "ok"},
      {"{\n  \"a\": 1\n} x", "trailing characters at line 3 column 3"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {std::string(400, '9'), "number out of range at line 1 column 400"},
      {"1e-400", "ok"},
      {"0.0000e99999999999999999999", "ok"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
      {std::string("\0\x01\x02", 3), "expected value at line 1 column 1"},
      {"\"\xE2\x82\xAC \xF0\x9F\x98\x80\"", "ok \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"{\"a\":[1e400]}", "number out of range at line 1 column 11"},
      {"{\"a\":\"\xE2\x82\"}", "invalid unicode code point at line 1 column 9"},
      {"[\"\\ud800\\u0041\",1]", "lone leading surrogate in hex escape at line 1 column 14"},
  };
  // Each case goes through error_of, so it is checked in pieces too.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text), c.expected) << "input: " << c.text;
  }
}

// With kReplaceLoneSurrogates, each lone half reads as U+FFFD and the next escape is read on its
// own. Any other error stays exactly as strict.
TEST(JsonReader, LoneSurrogatesReadAsReplacementCharactersWhenAsked) {
  struct Case {
    std::string text;
    std::string strict;   // the verdict of the default reader
    std::string lenient;  // with kReplaceLoneSurrogates
  };
  // U+FFFD encoded as UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {R"("\ud83d")", "unexpected end of hex escape at line 1 column 8", "ok " + fffd},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7", "ok " + fffd},
      {R"("a\ud83dbc")", "unexpected end of hex escape at line 1 column 9", "ok a" + fffd + "bc"},
      {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 13",
       "ok " + fffd + "A"},
      {R"("\ud83d\n")", "unexpected end of hex escape at line 1 column 9", "ok " + fffd + "\n"},
      // The second escape may lead a pair of its own, or be a lone half too.
      {R"("\ud83d\ud83d\ude00")", "lone leading surrogate in hex escape at line 1 column 13",
       "ok " + fffd + "\xF0\x9F\x98\x80"},
      {R"("\udc00\ud83d")", "lone trailing surrogate in hex escape at line 1 column 7",
       "ok " + fffd + fffd},
      {R"("\ud83d\ude00")", "ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80"},
      // Everything else stays as strict as it was.
      {R"("\ud83d\x")", "unexpected end of hex escape at line 1 column 9",
       "invalid escape at line 1 column 9"},
      {R"("\ud83d\u12G4")", "invalid escape at line 1 column 12",
       "invalid escape at line 1 column 12"},
      {R"("\ud83d)", "EOF while parsing a string at line 1 column 7",
       "EOF while parsing a string at line 1 column 7"},
      {"\"\xED\xA0\xBD\"", "invalid unicode code point at line 1 column 3",
       "invalid unicode code point at line 1 column 3"},
  };
  // Both readings of each case also go through error_of, so they are checked in pieces.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text), c.strict) << c.text;
    EXPECT_EQ(error_of(c.text, kReplaceLoneSurrogates), c.lenient) << c.text;
  }
  // Keys, nested values and values taken straight alike.
  const std::string text = R"({"k\udc00":["\ud83d"],"a":{"t":"x\ud83d"}})";
  nlohmann::json taken;
  Pieces pieces(text, 2);
  auto node = parse_document(pieces, TakenValue{"a", 0, &taken}, kReplaceLoneSurrogates);
  ASSERT_TRUE(node) << node.error().to_string();
  // The replacement reaches the generic value built straight from the pieces.
  EXPECT_EQ(taken, (nlohmann::json{{"t", "x" + fffd}}));
  EXPECT_EQ(to_value(parse_document(text, kReplaceLoneSurrogates).value()),
            (nlohmann::json{{"k" + fffd, {fffd}}, {"a", {{"t", "x" + fffd}}}}));
  // parse_value with the same options agrees with to_value of the tree.
  EXPECT_EQ(parse_value(text, kReplaceLoneSurrogates).value(),
            to_value(*parse_document(text, kReplaceLoneSurrogates)));
  // With the default options the same text is rejected.
  EXPECT_FALSE(parse_value(text));
}

// Escapes are decoded. A number keeps its literal text. Repeated keys stay as separate members in
// document order.
TEST(JsonReader, DecodesEscapesAndKeepsMembers) {
  auto node = parse_document(R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","k":1,"k":2})");
  ASSERT_TRUE(node) << node.error().to_string();
  ASSERT_EQ(node->members.size(), 3u);
  EXPECT_EQ(node->members[0].value.text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(node->members[1].value.text, "1");
  EXPECT_EQ(node->members[2].value.text, "2");
  // find gives the first of two equal keys. The next line shows that keys match case-sensitively.
  EXPECT_EQ(node->find("k")->text, "1");
  EXPECT_EQ(node->find("K"), nullptr);
}

// 127 nested arrays pass. The 128th '[' fails at its own column.
TEST(JsonReader, NestingLimit) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_document(nested(127)));
  EXPECT_EQ(error_of(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The object counts as a level, so 127 arrays inside it make 128 levels. The last '[' is at
  // column 5 + 127 = 132.
  EXPECT_EQ(error_of("{\"a\":" + nested(127) + "}"), "recursion limit exceeded at line 1 column 132");
  // Deep input far beyond the limit fails fast without exhausting the stack.
  EXPECT_EQ(error_of(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

// A node tree as text: kinds, texts, keys and end positions; the top-level member "t" and
// element 1 show only their kind and end when `taken` (that is all a taken value's node keeps).
std::string shape(const Node& node, bool taken = false, int depth = 0) {
  std::string out = std::to_string(static_cast<int>(node.kind)) + "@" +
                    std::to_string(node.end.line) + ":" + std::to_string(node.end.column);
  // A taken node shows only its kind and end, because that is all it keeps.
  if (taken && depth == 1) return out;
  if (node.kind == Kind::kBool) out += node.boolean ? "=true" : "=false";
  // The text is always written, as '' for containers, so any leftover content would make the
  // shapes differ.
  out += "'" + node.text + "'";
  for (size_t i = 0; i < node.items.size(); ++i) {
    // Only element 1 of the top-level array is marked taken, matching TakenValue{"t", 1}.
    out += "[" + shape(node.items[i], taken && depth == 0 && i == 1, depth + 1) + "]";
  }
  for (const Member& m : node.members) {
    // Keys come with the column of their closing quote, so a shift in key positions shows up.
    out += "{" + m.key + "@" + std::to_string(m.key_end.column) + ":" +
           shape(m.value, taken && depth == 0 && m.key == "t", depth + 1) + "}";
  }
  return out;
}

// A value taken straight equals to_value of its node in the whole reading, and the rest of the
// tree is unchanged, in pieces of 1, 2 and 5 bytes and in one piece.
TEST(JsonReader, TakenValueIsWhatToValueGivesOfItsNode) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The cases cover a repeated "t" (the later is taken), an integer one above the u64 range,
  // arrays with element 1 taken, and 126 arrays inside "t", which reach exactly the nesting limit.
  const std::string cases[] = {
      R"({"u":[1,{"t":5}],"t":{"b":1,"a":[true,null,-5,1.5,"x\u00e9\"y"],"b":2},"v":3})",
      R"({"t":1,"t":"second"})",
      "{\"x\":[1,2],\"t\":null}",
      "{\"t\":false}",
      "{\"t\":18446744073709551616,\"w\":\"\\ud83d\\ude00 \\u00e9 \xC3\xA9 \xF0\x9F\x98\x80\"}",
      "[0,{\"k\":\"v\",\"t\":[]},2]",
      "[0,\"\xE2\x82\xAC\"]",
      "[1]",
      "\"t\"",
      "{\"t\":" + nested(126) + "}",
  };
  for (const std::string& text : cases) {
    auto whole = parse_document(text);
    ASSERT_TRUE(whole) << text;
    nlohmann::json want;
    // Element 1 is taken only when the top level is an array with more than one element.
    if (whole->kind == Kind::kArray && whole->items.size() > 1) want = to_value(whole->items[1]);
    // The loop leaves the last "t" in `want`, matching the rule that the later of two equal keys
    // is taken.
    for (const Member& m : whole->members) {
      if (m.key == "t") want = to_value(m.value);
    }
    for (size_t size : {size_t{1}, size_t{2}, size_t{5}, text.size()}) {
      nlohmann::json got;
      Pieces pieces(text, size);
      auto node = parse_document(pieces, TakenValue{"t", 1, &got});
      ASSERT_TRUE(node) << text << ": " << node.error().to_string();
      EXPECT_EQ(got, want) << "in pieces of " << size << ": " << text;
      // The trees must match everywhere except inside the taken node.
      EXPECT_EQ(shape(*node, true), shape(*whole, true)) << "in pieces of " << size << ": " << text;
      nlohmann::json from_text;
      // The overload reading the whole text must agree as well.
      EXPECT_EQ(shape(parse_document(text, TakenValue{"t", 1, &from_text}).value(), true),
                shape(*whole, true));
      EXPECT_EQ(from_text, want) << text;
    }
  }
}

// The members of an object node as "key=text" (kind and end of a value that is no string).
std::vector<std::string> members_of(const Node& node) {
  // Sorted, because a map of texts keeps its members in no particular order.
  std::vector<std::string> out;
  for (const Member& m : node.members) {
    out.push_back(m.key + "=" +
                  (m.value.kind == Kind::kString ? m.value.text : shape(m.value)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(JsonReader, OutlineKeepsMapsOfTextsAsReadAndARepeatedKeyOnlyWhereItRepeats) {
  // "m" is read as a map of texts. "r" and "t" are kept without an outline of their own.
  const Outline outline{{{"m", &kMapOfTexts}, {"r", nullptr}, {"t", nullptr}}, {}};
  const std::string text =
      R"({"m":{"a":"1","b":"2","\u0061":"3","b":"","a":"4"},"t":[1,{"k":0,"k":1}],)"
      R"("r":"x","r":[2],"r":3,"t":{}})";
  nlohmann::json taken;
  // The first "t" is taken. Its generic value keeps the later "k", so the value becomes {"k":1}.
  auto node = parse_outline(text, outline, TakenValue{"t", 0, &taken});
  ASSERT_TRUE(node) << node.error().to_string();
  ASSERT_EQ(node->members.size(), 5u);
  EXPECT_EQ(members_of(node->members[0].value), (std::vector<std::string>{"a=4", "b="}));
  // The first "t" is taken; the second, like the second "r", keeps its kind and end alone, and
  // the third "r" is dropped.
  EXPECT_EQ(taken, nlohmann::json::parse(R"([1,{"k":1}])"));
  std::vector<std::string> rest;
  for (size_t i = 1; i < node->members.size(); ++i) {
    rest.push_back(node->members[i].key + " " + shape(node->members[i].value));
  }
  // The taken first "t" shows only an array's kind and end. The first "r" keeps its text "x". The
  // second "r" and the second "t" keep kind and end alone.
  EXPECT_EQ(rest, (std::vector<std::string>{"t 4@1:72''", "r 3@1:80'x'", "r 4@1:88''",
                                            "t 5@1:101''"}));

  // Once a value is no text, that member alone is what the map keeps.
  auto failing = parse_outline(R"({"m":{"a":"1","b":[1,2],"c":5,"a":"2"}})", outline);
  ASSERT_TRUE(failing) << failing.error().to_string();
  // The array [1,2] ends at column 23.
  EXPECT_EQ(members_of(failing->members[0].value), (std::vector<std::string>{"b=4@1:23''"}));
  // Reading it all the same: its errors are parse_document's.
  EXPECT_EQ(parse_outline(R"({"m":{"a":"1","b":[1,2],"c":5,"a":})", outline).error().to_string(),
            parse_document(R"({"m":{"a":"1","b":[1,2],"c":5,"a":})").error().to_string());
}

// The value an outline takes is built without the long members that later ones of their keys
// replace, and is what the generic reading gives, errors and where they are found included.
TEST(JsonReader, OutlineTakesAValueAsTheGenericReadingDoes) {
  // "t" is taken, and "u" lets the test check that the reading after the taken value went on.
  const Outline outline{{{"t", nullptr}, {"u", nullptr}}, {}};
  // Values long enough not to be built when replaced; `a` and `b` alike.
  const std::string a = "[" + std::string(70, '1') + ",{\"b\":3}]";
  const std::string b = "{\"c\":\"" + std::string(70, 'c') + "\"}";
  // 130 nested arrays go past the limit, so the error must be found even inside a replaced value.
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const std::string texts[] = {
      // Replaced by a short value, by a long one, and (keys written apart) a short one replaced.
      R"({"t":{"a":)" + a + R"(,"b":1,"a":"x"}})",
      R"({"t":{"a":)" + b + R"(,"\u0061":)" + a + R"(,"b":"1","b":)" + b + R"(},"u":0})",
      // Replaced within a replaced value and within the last one; each object on its own.
      R"({"t":[{"k":{"k":)" + a + R"(,"k":{}},"j":1,"k":{"k":[)" + b + R"(,{"k":)" + a +
          R"(,"k":[]}],"k":2}},{"k":)" + b + "}]}",
      "{\n\"t\": {\"a\": [1,\n" + a + "],\n\"a\": {\"a\": " + b + ", \"a\": 5}},\n\"u\": [1]}",
      // Errors in a replaced value, in the last one, and after them on later lines.
      R"({"t":{"a":[)" + a + R"(,2,],"a":1}})",
      R"({"t":{"a":)" + a + R"(,"a":[tru]}})",
      R"({"t":{"a":{"b":"\ud800)" + std::string(70, 'd') + R"("},"a":1}})",
      "{\"t\":{\"a\":" + deep + ",\"a\":1}}",
      "{\"t\":{\"a\":" + a + ",\n\"a\":{},\n}}",
      "{\"t\":{\"a\":" + a + ",\n\"a\":" + b + "},\n\"u\":x}",
  };
  for (const std::string& text : texts) {
    const auto whole = parse_document(text);
    nlohmann::json taken;
    const auto node = parse_outline(text, outline, TakenValue{"t", 0, &taken});
    // When the whole reading fails, the outline reading must fail with the same text, position
    // included.
    if (!whole) {
      EXPECT_EQ(verdict(node), verdict(whole)) << text;
      continue;
    }
    ASSERT_TRUE(node) << text << ": " << node.error().to_string();
    // Each text has a single "t", so its node in the whole tree is the reference.
    EXPECT_EQ(taken, to_value(*whole->find("t"))) << text;
    // The values' kinds and ends: the reading went on from where the taken value ends.
    for (const char* key : {"t", "u"}) {
      const auto kind_and_end = [&](const Node& n) {
        const Node* v = n.find(key);
        // Depth 1 with `taken` set shows kind and end only.
        return v ? shape(*v, true, 1) : "";
      };
      EXPECT_EQ(kind_and_end(*node), kind_and_end(*whole)) << key << " of " << text;
    }
  }
}

// 18446744073709551615 fits u64 and stays unsigned. One more becomes a double. nlohmann::json
// keeps object keys sorted, so the compact dump writes "a" before "b".
TEST(JsonReader, GenericValues) {
  auto v = parse_value(R"({"b":1,"a":[true,null,-5,1.5,18446744073709551615,18446744073709551616],"b":2})");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ((*v)["b"], 2);  // the later of two equal keys wins
  const auto& a = (*v)["a"];
  EXPECT_TRUE(a[2].is_number_integer());
  EXPECT_EQ(a[2].get<int64_t>(), -5);
  EXPECT_TRUE(a[4].is_number_unsigned());
  EXPECT_EQ(a[4].get<uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_EQ(dump_compact(*v), R"({"a":[true,null,-5,1.5,18446744073709551615,1.8446744073709552e+19],"b":2})");
  // A second value after the first is rejected as trailing.
  EXPECT_FALSE(parse_value("{\"a\":1} 2"));
}

// A number out of the u64 range, a fraction or an exponent is "invalid type: floating point", even
// for 1e3. A negative integer, or one above `max`, is "invalid value: integer". The error points
// at the literal's last byte.
TEST(JsonReader, UnsignedLeaves) {
  struct Case {
    std::string text;
    int bits;
    std::string expected;  // value in decimal, or the error
  };
  const Case cases[] = {
      {"0", 64, "0"},
      {"18446744073709551615", 64, "18446744073709551615"},
      {"18446744073709551616", 64,
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 20"},
      {"-1", 64, "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"1.5", 64, "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
      {"1e3", 64, "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
      {"\"5\"", 64, "invalid type: string \"5\", expected u64 at line 1 column 3"},
      {R"("a\"\\\n\u0001")", 64,
       R"(invalid type: string "a\"\\\n\u{1}", expected u64 at line 1 column 15)"},
      {"null", 64, "invalid type: null, expected u64 at line 1 column 4"},
      {"[]", 64, "invalid type: sequence, expected u64 at line 1 column 2"},
      {"4294967295", 32, "4294967295"},
      {"4294967296", 32, "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"255", 8, "255"},
      {"256", 8, "invalid value: integer `256`, expected u8 at line 1 column 3"},
  };
  for (const Case& c : cases) {
    auto node = parse_document(c.text);
    ASSERT_TRUE(node) << c.text;
    // The maximum and the type name come from the case's width.
    uint64_t max = c.bits == 64 ? UINT64_MAX : c.bits == 32 ? UINT32_MAX : UINT8_MAX;
    Result<uint64_t> v = read_unsigned(*node, max, c.bits == 64 ? "u64" : c.bits == 32 ? "u32" : "u8");
    // read_u32 must accept and reject exactly what read_unsigned does with UINT32_MAX.
    if (c.bits == 32) {
      auto narrow = read_u32(*node);
      EXPECT_EQ(narrow.has_value(), v.has_value());
    }
    EXPECT_EQ(v ? std::to_string(*v) : v.error().to_string(), c.expected) << c.text;
  }
  // Leaves do not convert: a boolean read as a string is a type error.
  auto t = parse_document("true");
  EXPECT_EQ(read_string(*t).error().to_string(),
            "invalid type: boolean `true`, expected a string at line 1 column 4");
  EXPECT_EQ(*read_bool(*t), true);
}

// The declared field order (id, ok, note, count) is also the array form's element order.
struct Sample {
  std::string id;
  bool ok = false;
  std::optional<std::string> note;
  uint64_t count = 0;
};

// The binders hold references to the fields of `s`, so `s` must outlive every read through the
// returned reader.
RecordReader sample_reader(Sample& s) {
  RecordReader r("struct Sample");
  r.required("id", s.id).required("ok", s.ok).optional("note", s.note).required("count", s.count);
  return r;
}

// The default minimum of 4 equals the field count, so the array form must be complete unless a
// caller lowers it.
std::string read_sample(std::string_view text, Sample& s, size_t min = 4) {
  auto r = sample_reader(s).min_elements(min).read_text(text);
  return r ? "ok" : r.error().to_string();
}

TEST(RecordReader, ObjectAndArrayForms) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A repeated undeclared key "x" is skipped without a duplicate error. A missing field is
  // reported at the object's end, column 20 here. A duplicate is reported at the closing quote of
  // its second key, column 34. A syntax error is reported before any field is read.
  const Case cases[] = {
      {R"({"count":7,"x":{"deep":[1]},"x":1,"note":"n","ok":true,"id":"a"})", "ok"},
      {R"({"id":"a","ok":true,"note":null,"count":7})", "ok"},
      {R"(["a",true,null,7])", "ok"},
      {R"({"id":"a","ok":true,"count":7,"id":"a"})", "duplicate field `id` at line 1 column 34"},
      {R"({"id":"a","count":7})", "missing field `ok` at line 1 column 20"},
      {R"({"Id":"a","ok":true,"count":7})", "missing field `id` at line 1 column 30"},
      {R"({"id":null,"ok":true,"count":7})",
       "invalid type: null, expected a string at line 1 column 10"},
      {R"(["a",true,null])", "invalid length 3, expected struct Sample with 4 elements at line 1 column 15"},
      {R"(["a",true,null,7,8])", "invalid length 5, expected struct Sample with 4 elements at line 1 column 19"},
      {R"([])", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
      {R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Sample at line 1 column 4"},
      {R"({"id":"a","ok":true,"count":7} ,)", "trailing characters at line 1 column 32"},
  };
  for (const Case& c : cases) {
    Sample s;
    EXPECT_EQ(read_sample(c.text, s), c.expected) << c.text;
  }
}

// The u64 maximum reaches the bound count, and the optional note is filled.
TEST(RecordReader, FillsFieldsAndHonoursMinimumAndOffset) {
  Sample s;
  ASSERT_EQ(read_sample(R"({"id":"a","ok":true,"note":"hi","count":18446744073709551615})", s), "ok");
  EXPECT_EQ(s.id, "a");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.note, "hi");
  EXPECT_EQ(s.count, 18446744073709551615u);

  Sample shorter;
  // With a minimum of 2 the trailing fields may be left off, and note stays unset.
  EXPECT_EQ(read_sample(R"(["b",false])", shorter, 2), "ok");
  EXPECT_EQ(shorter.id, "b");
  EXPECT_EQ(shorter.note, std::nullopt);

  Sample tagged;
  auto node = parse_document(R"(["tag","c",true,"n",1])");
  // Offset 1 skips the "tag" element. The remaining four elements map onto the fields in order.
  ASSERT_TRUE(sample_reader(tagged).read(*node, 1));
  EXPECT_EQ(tagged.note, "n");
  auto short_tagged = parse_document(R"(["tag","c"])");
  // The length counts only the elements after the offset: 2 minus 1 gives 1.
  EXPECT_EQ(sample_reader(tagged).read(*short_tagged, 1).error().to_string(),
            "invalid length 1, expected struct Sample with 4 elements at line 1 column 11");
}

TEST(RecordReader, NestedRecordErrorsPropagate) {
  Sample inner;
  std::string name;
  RecordReader outer("struct Outer");
  // The nested reader runs only for a present, non-null "inner", so the null case succeeds without
  // calling it.
  outer.required("name", name).optional("inner", [&](const Node& n) {
    return sample_reader(inner).read(n);
  });
  EXPECT_TRUE(outer.read_text(R"({"name":"x","inner":null})"));
  // The inner error comes out unchanged, with the position of the `1` at column 36. Members are
  // read in document order, so "ok" fails before the missing "count" is seen.
  EXPECT_EQ(outer.read_text(R"({"name":"x","inner":{"id":"a","ok":1,"count":0}})").error().to_string(),
            "invalid type: integer `1`, expected a boolean at line 1 column 36");
  // With a single field, the expectation says "1 element".
  RecordReader single("struct One");
  single.required("a", name);
  EXPECT_EQ(single.read_text("[]").error().to_string(),
            "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

// A defaulted field may be left out and then keeps its value. When present, null is passed to the
// decoder, which rejects it here.
TEST(RecordReader, DefaultedFieldsMayBeLeftOutButNotNull) {
  std::string id;
  std::vector<std::string> tags{"default"};
  RecordReader r("struct Tagged");
  r.required("id", id)
      .defaulted("tags", [&](const Node& n) -> Result<void> {
        if (n.kind != Kind::kArray) return std::unexpected(invalid_type(n, "a sequence"));
        // The new size shows the decoder ran and how many elements it saw.
        tags.assign(n.items.size(), "x");
        return {};
      })
      .min_elements(1);
  struct Case {
    std::string text;
    std::string expected;
    size_t tags;
  };
  const Case cases[] = {
      {R"({"id":"a"})", "ok", 1},
      {R"(["a"])", "ok", 1},
      {R"({"id":"a","tags":[1,2]})", "ok", 2},
      {R"({"id":"a","tags":null})", "invalid type: null, expected a sequence at line 1 column 21", 1},
      {R"(["a",null])", "invalid type: null, expected a sequence at line 1 column 9", 1},
  };
  for (const Case& c : cases) {
    // The decoder writes the shared `tags`, so it is reset before each case. A failed case must
    // leave it at its single default.
    tags = {"default"};
    auto read = r.read_text(c.text);
    EXPECT_EQ(read ? "ok" : read.error().to_string(), c.expected) << c.text;
    EXPECT_EQ(tags.size(), c.tags) << c.text;
  }
}

// ordered_json keeps insertion order z, a, e. The pretty text has no trailing newline.
TEST(JsonWriters, PrettyCompactAndInvalidUtf8) {
  nlohmann::ordered_json o;
  o["z"] = 1;
  o["a"] = nlohmann::ordered_json::object({{"k", "v\n"}});
  o["e"] = nlohmann::ordered_json::array();
  EXPECT_EQ(dump_pretty(o), "{\n  \"z\": 1,\n  \"a\": {\n    \"k\": \"v\\n\"\n  },\n  \"e\": []\n}");
  EXPECT_EQ(dump_compact(o), R"({"z":1,"a":{"k":"v\n"},"e":[]})");

  nlohmann::ordered_json bad = {{"k", std::string("a\xFF")}};
  // The invalid byte 0xFF becomes U+FFFD in the compact dump. The strict dump fails on the same
  // value.
  EXPECT_EQ(dump_compact(bad), "{\"k\":\"a\xEF\xBF\xBD\"}");
  EXPECT_FALSE(dump_strict(bad, 2));
  // Indent -1 gives the same text as dump_compact.
  EXPECT_EQ(*dump_strict(o, -1), dump_compact(o));
}

// nlohmann::json sorts keys, so "a" comes before "b" in the appended text.
TEST(JsonWriters, StrictAppendFailsWithTheLibraryMessageAndLeavesTheText) {
  std::string out = "{\"k\":";
  ASSERT_TRUE(append_strict(out, nlohmann::json{{"b", 1}, {"a", "\xC3\xA9"}}));
  EXPECT_EQ(out, "{\"k\":{\"a\":\"\xC3\xA9\",\"b\":1}");

  auto failed = append_strict(out, nlohmann::json(std::string("a\xFF")));
  // A one-link chain means the error holds the library's message alone.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain().size(), 1u);
  EXPECT_NE(failed.error().to_string().find("invalid UTF-8 byte"), std::string::npos)
      << failed.error().to_string();
  // The failed append leaves `out` exactly as the first append made it.
  EXPECT_EQ(out, "{\"k\":{\"a\":\"\xC3\xA9\",\"b\":1}");
  // The strict dump gives the same message for the same value.
  EXPECT_EQ(dump_strict(nlohmann::json(std::string("a\xFF")), 2).error().to_string(),
            failed.error().to_string());
}

}  // namespace
}  // namespace vesk::json
