/*
 * Tests the record rules: display_url, validate_state_file and url_origin; reading bytes through
 * load_state_file_bytes in both StateFileContents modes; the counts; embedded_collection_bytes
 * measured against the carried compact form; the pretty and compact writers; and
 * state_file_from_export. Many tests are tables of input and exact expected text run in a loop
 * that streams the input on a mismatch. Expected parse errors carry line and column positions
 * inside the fixture text, so changing a fixture such as minimal_text shifts every column that
 * follows the change.
 */
#include "state_file/state_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/data_dir.h"
#include "state_file/display_url.h"
#include "state_file/state_file_io.h"
#include "json/json_writer.h"

namespace vesk {
namespace {

// Leaves schemaVersion, tool and kind at their defaults, which the "valid" case shows pass; each
// case then breaks one rule or more.
ActiveOriginStateFile valid_file() {
  ActiveOriginStateFile f;
  f.createdAt = 1700000000000;
  f.source.url = "https://example.com/app";
  f.source.origin = "https://example.com";
  return f;
}

// Success becomes "ok", so a table can hold one expected string per case.
std::string error_or_ok(const Result<void>& r) { return r ? "ok" : r.error().to_string(); }

// The cut is at whichever of '?' and '#' comes first: in "p#frag?x" the '#' wins. A string that
// starts with either gives "".
TEST(StateFile, DisplayUrlCutsAtTheFirstQueryOrFragment) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://a.example/p?q=1#f", "https://a.example/p"},
      {"https://a.example/p#frag?x", "https://a.example/p"},
      {"https://a.example/?", "https://a.example/"},
      {"https://a.example/p", "https://a.example/p"},
      {"?q", ""},
      {"#f", ""},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(display_url(url), shown) << url;
}

// The rules run in a fixed order (schemaVersion, tool, kind, url, origin, then the match) and only
// the first broken one is reported. Tool and kind are compared exactly, so "Vesk-browser" and a
// trailing space both fail.
TEST(StateFile, ValidationRulesRunInOrder) {
  struct Case {
    const char* what;
    void (*change)(ActiveOriginStateFile&);
    std::string expected;
  };
  const Case cases[] = {
      {"valid", [](ActiveOriginStateFile&) {}, "ok"},
      {"every rule broken, schema first",
       [](ActiveOriginStateFile& f) {
         f.schemaVersion = 2;
         f.tool = "x";
         f.kind = "y";
         f.source.url = "ftp://a";
         f.source.origin = "ftp://a";
       },
       "invalid_args: unsupported state file schemaVersion 2; expected 1"},
      {"schema 0", [](ActiveOriginStateFile& f) { f.schemaVersion = 0; },
       "invalid_args: unsupported state file schemaVersion 0; expected 1"},
      {"tool, then kind",
       [](ActiveOriginStateFile& f) {
         f.tool = "Vesk-browser";
         f.kind = "x";
       },
       "invalid_args: state file tool must be `vesk-browser`"},
      {"kind", [](ActiveOriginStateFile& f) { f.kind = "active-origin-state "; },
       "invalid_args: state file kind must be `active-origin-state`"},
      {"url before origin",
       [](ActiveOriginStateFile& f) {
         f.source.url = "HTTPS://example.com/";
         f.source.origin = "file://";
       },
       "invalid_args: state files require an http(s) source URL"},
      {"origin", [](ActiveOriginStateFile& f) { f.source.origin = "example.com"; },
       "invalid_args: state files require an http(s) source origin"},
      {"mismatch", [](ActiveOriginStateFile& f) { f.source.origin = "https://other.example"; },
       "invalid_args: state file source.origin must match source.url"},
  };
  for (const Case& c : cases) {
    ActiveOriginStateFile f = valid_file();
    c.change(f);
    EXPECT_EQ(error_or_ok(validate_state_file(f)), c.expected) << c.what;
  }
}

TEST(StateFile, OriginMustBeDerivedFromTheUrlByteForByte) {
  struct Case {
    std::string url;
    std::string origin;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/a/b?q#f", "https://example.com", true},
      {"http://example.com", "http://example.com", true},
      {"https://example.com?q=1", "https://example.com", true},
      {"https://example.com#x", "https://example.com", true},
      {"https://user:pw@example.com:8443/x", "https://user:pw@example.com:8443", true},
      {"https://Example.COM/", "https://Example.COM", true},
      {"https://example.com:443/", "https://example.com", false},  // ports are kept
      {"https://example.com/", "https://example.com/", false},
      {"https://Example.com/", "https://example.com", false},      // no case folding
      {"https://user@example.com/", "https://example.com", false},
      {"https:///path", "https://", false},                        // empty authority
      {"https://exa mple.com/", "https://exa mple.com", false},
      {"https://exa\u00a0mple.com/", "https://exa\u00a0mple.com", false},  // Unicode white space
      {"https://exa\u3000mple.com/", "https://exa\u3000mple.com", false},
      {"https://a/x://b", "https://a", true},
  };
  for (const Case& c : cases) {
    ActiveOriginStateFile f = valid_file();
    f.source.url = c.url;
    f.source.origin = c.origin;
    EXPECT_EQ(error_or_ok(validate_state_file(f)),
              c.ok ? "ok" : "invalid_args: state file source.origin must match source.url")
        << c.url << " / " << c.origin;
  }
  // No origin for an unknown scheme such as "httpx", or for a single slash after the colon.
  EXPECT_EQ(url_origin("httpx://a/"), std::nullopt);
  EXPECT_EQ(url_origin("https:/a"), std::nullopt);
}

// The shortest valid file, with `extra` spliced in before its closing brace.
std::string minimal_text(std::string_view extra = "") {
  // `extra` must start with a comma, since it is placed right after the source member.
  return R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
         R"("source":{"url":"https://a.example/p","origin":"https://a.example"})" +
         std::string(extra) + "}";
}

// The canonical path "c" and shown name "s.json" are fixed; only the UTF-8 error names the file,
// as s.json.
std::string load_outcome(std::string text, StateFileContents contents = StateFileContents::kAll) {
  auto loaded = load_state_file_bytes(std::move(text), "c", "s.json", contents);
  return loaded ? "ok" : loaded.error().to_string();
}

TEST(StateFile, ReadingRulesAndTheirMessages) {
  // Every failure at the JSON level carries this prefix, then the reader's message with its line
  // and column; the UTF-8 and validation errors do not.
  const std::string parse = "invalid_args: failed to parse state file JSON: ";
  // A source in array form, in the order url, origin, sessionId, profileName.
  const std::string source_array = R"(["https://a.example/p","https://a.example",null,null])";
  struct Case {
    std::string text;
    std::string expected;
  };
  // The array form is positional: it needs at least the source as its fifth element and at most
  // eight elements, and an array source must have exactly four. A byte order mark or a NUL byte
  // fails as "expected value". A schemaVersion over 255 or with a fraction, or a createdAt below
  // zero, with an exponent or past the u64 range, is refused. A known field given twice is
  // refused, while repeated storage keys and unknown members are read.
  const Case cases[] = {
      {minimal_text(), "ok"},
      {minimal_text(R"(,"unknown":{"deep":[1,2]},"cookies":[],"localStorage":{"k":"v","k":"w"})"), "ok"},
      {R"([1,"vesk-browser","active-origin-state",5,)" + source_array + "]", "ok"},
      {R"([1,"vesk-browser","active-origin-state",5,)" + source_array + R"(,[{"a":1}],{"k":"v"},{}])", "ok"},
      {R"([1,"vesk-browser","active-origin-state",5,)" + source_array + R"(,null])",
       parse + "invalid type: null, expected a sequence at line 1 column 100"},
      {R"([1,"vesk-browser","active-origin-state",5])",
       parse + "invalid length 4, expected struct ActiveOriginStateFile with 8 elements at line 1 column 42"},
      {R"([1,"vesk-browser","active-origin-state",5,["https://a.example/p","https://a.example"]])",
       parse + "invalid length 2, expected struct ActiveOriginStateSource with 4 elements at line 1 column 85"},
      {"\xEF\xBB\xBF" + minimal_text(), parse + "expected value at line 1 column 1"},
      {minimal_text().substr(0, 30), parse + "EOF while parsing a string at line 1 column 30"},
      {"", parse + "EOF while parsing a value at line 1 column 0"},
      {std::string("{\"a\":\"\xff\"}"),
       "invalid_args: state file is not valid UTF-8: s.json: invalid utf-8 sequence of 1 bytes from index 6"},
      {std::string("\0\x01\x02", 3), parse + "expected value at line 1 column 1"},
      {"null", parse + "invalid type: null, expected struct ActiveOriginStateFile at line 1 column 4"},
      {"\"state\"",
       parse + "invalid type: string \"state\", expected struct ActiveOriginStateFile at line 1 column 7"},
      {minimal_text(R"(,"tool":"vesk-browser")"), parse + "duplicate field `tool` at line 1 column 158"},
      {R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","source":{"url":"https://a.example","origin":"https://a.example"}})",
       parse + "missing field `createdAt` at line 1 column 136"},
      {R"({"schemaVersion":1.0,"tool":"vesk-browser"})",
       parse + "invalid type: floating point `1.0`, expected u8 at line 1 column 20"},
      {R"({"schemaVersion":256})", parse + "invalid value: integer `256`, expected u8 at line 1 column 20"},
      {R"({"schemaVersion":2,"tool":"x","kind":"y","createdAt":0,"source":{"url":"","origin":""}})",
       "invalid_args: unsupported state file schemaVersion 2; expected 1"},
      {R"({"createdAt":-1})", parse + "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {R"({"createdAt":1e3})", parse + "invalid type: floating point `1000.0`, expected u64 at line 1 column 16"},
      {R"({"createdAt":18446744073709551616})",
       parse + "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 33"},
      {R"({"createdAt":"5"})", parse + "invalid type: string \"5\", expected u64 at line 1 column 16"},
      {minimal_text(R"(,"cookies":null)"), parse + "invalid type: null, expected a sequence at line 1 column 166"},
      {minimal_text(R"(,"cookies":{})"), parse + "invalid type: map, expected a sequence at line 1 column 164"},
      {minimal_text(R"(,"cookies":"x\ty")"),
       parse + "invalid type: string \"x\\ty\", expected a sequence at line 1 column 168"},
      {minimal_text(R"(,"cookies":1e3)"),
       parse + "invalid type: floating point `1000.0`, expected a sequence at line 1 column 165"},
      {minimal_text(R"(,"cookies":[],"cookies":"x","cookies":5)"),
       parse + "duplicate field `cookies` at line 1 column 174"},
      {minimal_text(R"(,"localStorage":{"k":"v","k":1,"k":"w"})"),
       parse + "invalid type: integer `1`, expected a string at line 1 column 181"},
      {minimal_text(R"(,"localStorage":null)"), parse + "invalid type: null, expected a map at line 1 column 171"},
      {minimal_text(R"(,"sessionStorage":{"k":1})"),
       parse + "invalid type: integer `1`, expected a string at line 1 column 175"},
      {minimal_text(R"(,"sessionStorage":[])"), parse + "invalid type: sequence, expected a map at line 1 column 171"},
      {R"({"source":{"url":"https://a.example","origin":"https://a.example","sessionId":5}})",
       parse + "invalid type: integer `5`, expected a string at line 1 column 79"},
      {R"({"source":null})",
       parse + "invalid type: null, expected struct ActiveOriginStateSource at line 1 column 14"},
      {minimal_text() + " \n\t\r", "ok"},
      {minimal_text() + " {}", parse + "trailing characters at line 1 column 154"},
      {std::string(200, '[') + std::string(200, ']'), parse + "recursion limit exceeded at line 1 column 128"},
      {minimal_text(R"(,"cookies":[)" + std::string(130, '[') + std::string(130, ']') + "]"),
       parse + "recursion limit exceeded at line 1 column 289"},
      // What is only counted is checked all the same.
      {minimal_text(R"(,"localStorage":{"a":"1","b":"2","c":[],"d":5})"),
       parse + "invalid type: sequence, expected a string at line 1 column 190"},
      {minimal_text(R"(,"cookies":[{"a":[1,2,}]])"), parse + "expected value at line 1 column 174"},
      {minimal_text(R"(,"cookies":[{"a":[{"b":[1,]}],"a":1}])"),
       parse + "trailing comma at line 1 column 178"},
      {minimal_text(R"(,"unknown":{"a":1 "b":2})"), parse + "expected `,` or `}` at line 1 column 170"},
      {R"({"source":{"url":"https://a.example","origin":"https://a.example","x":{},"url":""}})",
       parse + "duplicate field `url` at line 1 column 78"},
      {R"([1,"vesk-browser","active-origin-state",5,)" + source_array + R"(,[],{},{},[[]]])",
       parse + "invalid length 9, expected struct ActiveOriginStateFile with 8 elements at line 1 column 110"},
      {R"([1,"vesk-browser","active-origin-state",5,["https://a.example/p","https://a.example",null,null,{}]])",
       parse + "invalid length 5, expected struct ActiveOriginStateSource with 4 elements at line 1 column 98"},
  };
  // Both modes must give the same outcome for every case, including the ones that only count
  // cookies and storage.
  for (const Case& c : cases) {
    EXPECT_EQ(load_outcome(c.text), c.expected) << c.text;
    EXPECT_EQ(load_outcome(c.text, StateFileContents::kCountsOnly), c.expected) << c.text;
  }
}

TEST(StateFile, CountsAreTheSameWhetherValuesAreKeptOrNot) {
  // Of two equal keys the later counts, however each is written.
  const std::string text = minimal_text(
      R"(,"cookies":[1,{"name":"a","value":"b"},[],"x"],"localStorage":{"a":"1","a":"2","b":"3"},)"
      R"("sessionStorage":{},"ignored":{"k":[1,2,3]})");
  // Four cookies of any JSON type, two distinct localStorage keys ("a" repeated counts once) and
  // no sessionStorage keys; the unknown "ignored" member adds nothing.
  const StateFileCounts expected{4, 2, 0};
  for (StateFileContents contents : {StateFileContents::kAll, StateFileContents::kCountsOnly}) {
    auto loaded = load_state_file_bytes(text, "c", "s.json", contents);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->counts, expected);
    EXPECT_EQ(loaded->file.source.url, "https://a.example/p");
  }
  // Counting only keeps no cookie or storage values, yet still builds the source with its display
  // url.
  auto summary = load_state_file_bytes(text, "c", "s.json", StateFileContents::kCountsOnly);
  EXPECT_TRUE(summary->file.cookies.empty());
  EXPECT_TRUE(summary->file.localStorage.empty());
}

// What a record takes in its compact form carried inside a JSON string, as an import carries it.
uint64_t carried_bytes(const ActiveOriginStateFile& file) {
  // Wrapping the write in begin_embedded and end_embedded counts the bytes as they would be inside
  // a JSON string, escapes included.
  json::TextSink sink;
  sink.begin_embedded();
  write_state_file_json(sink, file, file.source, false);
  sink.end_embedded();
  return sink.size();
}

// The walk over the text agrees with the record built from it, and that record with the generic
// reading: later keys win (however written), escapes and numbers take what they are written back
// as, and any form of the record is walked.
TEST(StateFile, CollectionBytesFromTheTextAgreeWithTheBuiltRecord) {
  const std::string source = R"({"url":"https://a.example/p?q","origin":"https://a.example"})";
  const std::string head =
      R"("schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)";
  // The texts cover repeated keys at every depth, escaped keys, string escapes, numbers beyond the
  // integer and double ranges, unknown members that contain "cookies", the array form and loose
  // white space. Reading them must succeed whole and as a summary.
  const std::string texts[] = {
      minimal_text(),
      minimal_text(R"(,"cookies":[],"localStorage":{},"sessionStorage":{})"),
      minimal_text(R"(,"cookies":[{"value":"v","name":"n","httpOnly":true,"expires":null},)"
                   R"(false,[],{},[[{"a":[1,{"b":2}]}]]],"localStorage":{"k":"v"})"),
      minimal_text(R"(,"localStorage":{"a":"1","b":"x","a":"22","\u0061":"333"},)"
                   R"("sessionStorage":{"s":"","s":""},"cookies":[{"x":1,"y":2,"x":[1,2,3]},)"
                   R"({"k":{"k":1,"k":{"z":"zz","z":"z"}},"\u006b":0}])"),
      // Cookie members replaced after long values.
      minimal_text(R"(,"cookies":[{"name":"a","value":[)" + std::string(70, '1') +
                   R"(,{"v":[]}],"value":"1"},{"value":{"x":[2],"x":{}},"name":"b",)"
                   R"("value":{"y":")" + std::string(70, 'y') + R"("}}])"),
      minimal_text(R"(,"cookies":["q\"uote","back\\slash","\/","\b\f\n\r\t","\u0001\u001f",)"
                   R"("\u00e9\u007f\u2028","\ud83d\ude00","é)" "\x7f" R"(",{"\"k\"":"\\"}],)"
                   R"("localStorage":{"\n":"\u0000"})"),
      minimal_text(R"(,"cookies":[0,-0,-5,7,1.0,-1.50,1e5,1E+2,2e-7,5e-324,1e-400,0.1,1e22,)"
                   R"(1.5e300,18446744073709551615,18446744073709551616,-9223372036854775808,)"
                   R"(-9223372036854775809,123456789012345678,1234567890123456789,)"
                   R"(123456789012345678901234567890,-0.0,0e0,1e15,1e16,123.456e-2])"),
      minimal_text(R"(,"cook\u0069es":[1,2],"unknown":{"a":[1,{"a":1,"a":2}],"cookies":[3]},)"
                   R"("localStorage":{"x":"y"})"),
      R"([1,"vesk-browser","active-origin-state",5,)" + source + R"(,[{"b":1,"a":2}],{"k":"v","k":"w"},{"s":"t"}])",
      R"( [1, "vesk-browser", "active-origin-state", 5, )" + source + " ]\n",
      "{\n  " + head + "\n  \"cookies\" : [ { \"a\" : 1 , \"b\" : [ ] } ] ,\n  \"source\" : " +
          source + "\n}",
  };
  for (const std::string& text : texts) {
    auto built = parse_state_file(text);
    ASSERT_TRUE(built) << text << "\n" << built.error().to_string();
    ASSERT_TRUE(parse_state_file_summary(text)) << text;
    // The same record with its collections emptied, so the size difference is what cookies and
    // storage add.
    ActiveOriginStateFile empty = *built;
    empty.cookies.clear();
    empty.localStorage.clear();
    empty.sessionStorage.clear();
    // Measuring the raw text must match what the built record adds when written, whatever spacing,
    // key order or repetition the text used.
    EXPECT_EQ(embedded_collection_bytes(text), carried_bytes(*built) - carried_bytes(empty))
        << text;
    // What is built is what the generic reading of the whole text holds.
    const nlohmann::json whole = json::parse_value(text).value();
    // Takes element 5, 6 or 7 of an array-form text, or the named member of an object, with the
    // empty default when absent.
    const auto member = [&](const std::string& key, size_t index, nlohmann::json absent) {
      if (whole.is_array()) return index < whole.size() ? whole[index] : absent;
      return whole.value(key, absent);
    };
    EXPECT_EQ(nlohmann::json(built->cookies), member("cookies", 5, nlohmann::json::array()));
    EXPECT_EQ(nlohmann::json(built->localStorage),
              member("localStorage", 6, nlohmann::json::object()));
    EXPECT_EQ(nlohmann::json(built->sessionStorage),
              member("sessionStorage", 7, nlohmann::json::object()));
  }
}

TEST(StateFile, LoadedRecordHasDefaultsAndTheDisplayUrl) {
  const std::string text =
      R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
      R"("source":{"url":"https://a.example/p?token=secret#x","origin":"https://a.example","sessionId":null}})";
  // The canonical path is stored exactly as passed; load_state_file_bytes does not compute it.
  auto loaded = load_state_file_bytes(text, "//?/c:/s.json", "s.json");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->file.source.url, "https://a.example/p");
  // A null sessionId reads as absent, and absent collections read as empty.
  EXPECT_EQ(loaded->file.source.sessionId, std::nullopt);
  EXPECT_TRUE(loaded->file.cookies.empty());
  EXPECT_TRUE(loaded->file.localStorage.empty());
  EXPECT_TRUE(loaded->file.sessionStorage.empty());
  EXPECT_EQ(loaded->bytes, text.size());  // the bytes as stored, query included
  EXPECT_EQ(loaded->sha256.size(), 64u);
  EXPECT_EQ(loaded->canonicalPath, "//?/c:/s.json");
  // The compact form writes the three collections even when empty and leaves out the absent
  // sessionId; the url is in display form.
  EXPECT_EQ(state_file_compact_json(loaded->file),
            R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
            R"("source":{"url":"https://a.example/p","origin":"https://a.example"},"cookies":[],)"
            R"("localStorage":{},"sessionStorage":{}})");
}

TEST(StateFile, SizeLimitAppliesToTheBytesRead) {
  std::string big = minimal_text();
  // The limit applies to the bytes passed in, not only to the file size reported before reading:
  // MAX_STATE_FILE_BYTES plus one is refused.
  big.resize(MAX_STATE_FILE_BYTES + 1, ' ');
  EXPECT_EQ(load_outcome(big),
            "invalid_args: state file is too large (52428801 bytes); maximum supported size is "
            "52428800 bytes");
  // At exactly the limit the padded record loads.
  big.pop_back();
  EXPECT_EQ(load_outcome(big), "ok");
}

TEST(StateFile, PrettyAndCompactFormsByteForByte) {
  ActiveOriginStateFile f = valid_file();
  f.source.profileName = "work";
  // A control character is escaped, DEL is not, and a byte that is not UTF-8 becomes U+FFFD.
  f.localStorage = {{"b", "\u00e9\t"}, {"a", "1"}, {"\u00e9", "x"}, {"B", "\"q\""}, {"c", "\x01\x7f\xff/"}};
  // The numbers show that 1e2 is written as 100.0 while 1.0 keeps its fraction, and the integer
  // range extremes survive unchanged.
  const std::string cookies_text =
      R"([{"value":"a\"b","name":"sid","expirationDate":1767225600.5,)"
      R"("n":[1,-2,1.0,1e2,0.1,18446744073709551615,-9223372036854775808],"e":{},"l":[]}])";
  auto cookies = json::parse_value(cookies_text);
  ASSERT_TRUE(cookies);
  for (auto& c : *cookies) f.cookies.push_back(c);

  EXPECT_EQ(state_file_pretty_json(f),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"tool\": \"vesk-browser\",\n"
            "  \"kind\": \"active-origin-state\",\n"
            "  \"createdAt\": 1700000000000,\n"
            "  \"source\": {\n"
            "    \"url\": \"https://example.com/app\",\n"
            "    \"origin\": \"https://example.com\",\n"
            "    \"profileName\": \"work\"\n"
            "  },\n"
            "  \"cookies\": [\n"
            "    {\n"
            "      \"e\": {},\n"
            "      \"expirationDate\": 1767225600.5,\n"
            "      \"l\": [],\n"
            "      \"n\": [\n"
            "        1,\n"
            "        -2,\n"
            "        1.0,\n"
            "        100.0,\n"
            "        0.1,\n"
            "        18446744073709551615,\n"
            "        -9223372036854775808\n"
            "      ],\n"
            "      \"name\": \"sid\",\n"
            "      \"value\": \"a\\\"b\"\n"
            "    }\n"
            "  ],\n"
            "  \"localStorage\": {\n"
            "    \"B\": \"\\\"q\\\"\",\n"
            "    \"a\": \"1\",\n"
            "    \"b\": \"\u00e9\\t\",\n"
            "    \"c\": \"\\u0001\x7f\xef\xbf\xbd/\",\n"
            "    \"\u00e9\": \"x\"\n"
            "  },\n"
            "  \"sessionStorage\": {}\n"
            "}");
  EXPECT_EQ(state_file_compact_json(f),
            R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":1700000000000,)"
            R"("source":{"url":"https://example.com/app","origin":"https://example.com","profileName":"work"},)"
            R"("cookies":[{"e":{},"expirationDate":1767225600.5,"l":[],)"
            R"("n":[1,-2,1.0,100.0,0.1,18446744073709551615,-9223372036854775808],"name":"sid","value":"a\"b"}],)"
            R"("localStorage":{"B":"\"q\"","a":"1","b":"é\t","c":"\u0001)" "\x7f\xef\xbf\xbd" R"(/","é":"x"},)"
            R"("sessionStorage":{}})");

  // What is written reads back to the same record and the same bytes.
  auto back = parse_state_file(state_file_pretty_json(f));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(state_file_pretty_json(*back), state_file_pretty_json(f));
}

TEST(StateFile, FromExportTakesWhatItNeedsAndTheCallersSession) {
  const auto reply = [](std::string_view text) { return json::parse_value(text).value(); };
  // sessionId "old" and profileName null must be replaced by the caller's values, and the url
  // query and fragment dropped.
  const std::string source = R"("source":{"url":"https://a.example/p?x#y","origin":"https://a.example","sessionId":"old","profileName":null})";
  const uint64_t before = now_ms();
  // Unknown reply members such as "extra" are ignored.
  auto built = state_file_from_export(
      reply("{" + source + R"(,"cookies":[{"b":2,"a":1.5}],"localStorage":{"z":"1","a":"2"},"extra":1})"),
      "s-1", "work");
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->source,
            (ActiveOriginStateSource{"https://a.example/p", "https://a.example", "s-1", "work"}));
  EXPECT_EQ(built->cookies.size(), 1u);
  // Cookie object members come back sorted by key, and localStorage starts at its smallest key.
  EXPECT_EQ(built->cookies[0].dump(), R"({"a":1.5,"b":2})");
  EXPECT_EQ(built->localStorage.begin()->first, "a");
  EXPECT_TRUE(built->sessionStorage.empty());
  // createdAt is taken from now_ms during the call, so it lies between the readings before and
  // after.
  EXPECT_GE(built->createdAt, before);
  EXPECT_LE(built->createdAt, now_ms());
  EXPECT_EQ(built->schemaVersion, 1);
  EXPECT_EQ(built->tool, "vesk-browser");
  EXPECT_EQ(built->kind, "active-origin-state");

  // A cookies member that is not an array gives no cookies rather than an error; a missing profile
  // stays absent.
  auto no_profile = state_file_from_export(reply("{" + source + R"(,"cookies":"text"})"), "s-2", std::nullopt);
  ASSERT_TRUE(no_profile);
  EXPECT_TRUE(no_profile->cookies.empty());
  EXPECT_EQ(no_profile->source.profileName, std::nullopt);

  struct Case {
    std::string reply;
    std::string expected;
  };
  // A reply that is not an object, or lacks source, gives "omitted source". A source or storage
  // member that is present but malformed gives "was invalid" with the reader's message at column
  // 0. A sessionId of the wrong type fails even though the caller's value would replace it.
  // Validation runs last, with its usual invalid_args message.
  const Case failures[] = {
      {"{}", "state export omitted source"},
      {"[1]", "state export omitted source"},
      {"null", "state export omitted source"},
      {R"({"source":null})",
       "state export source was invalid: invalid type: null, expected struct ActiveOriginStateSource at line 1 column 0"},
      {R"({"source":{"url":"https://a.example"}})",
       "state export source was invalid: missing field `origin` at line 1 column 0"},
      {R"({"source":{"url":"https://a.example","origin":"https://a.example","sessionId":7}})",
       "state export source was invalid: invalid type: integer `7`, expected a string at line 1 column 0"},
      {"{" + source + R"(,"localStorage":null})",
       "state export localStorage was invalid: invalid type: null, expected a map at line 1 column 0"},
      {"{" + source + R"(,"sessionStorage":{"k":false}})",
       "state export sessionStorage was invalid: invalid type: boolean `false`, expected a string at line 1 column 0"},
      {R"({"source":{"url":"about:blank","origin":"null"}})",
       "invalid_args: state files require an http(s) source URL"},
  };
  for (const Case& c : failures) {
    auto r = state_file_from_export(reply(c.reply), "s", std::nullopt);
    EXPECT_EQ(r ? "ok" : r.error().to_string(), c.expected) << c.reply;
  }
  // An array source in declaration order is a source too.
  EXPECT_TRUE(state_file_from_export(
      reply(R"({"source":["https://a.example/","https://a.example",null,null]})"), "s", std::nullopt));
}

}  // namespace
}  // namespace vesk
