// libFuzzer target: any bytes through the reader, strict and with lone surrogates replaced, the
// generic value and the writers; the same bytes read in pieces with one value taken straight must
// give the same verdict, and what the strict reader accepts the other reads the same. Under an
// outline the value taken straight (of a repeated key the first) must be the same too.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "json/fuzz/text_pieces.h"

namespace {

std::string verdict(const vesk::Result<vesk::json::Node>& node) {
  return node ? std::string("ok") : node.error().to_string();
}

// The text read whole and in pieces, which must agree; the whole reading, and the value taken
// straight from the pieces.
vesk::Result<vesk::json::Node> read_both_ways(std::string_view text,
                                              const vesk::json::ReadOptions& options,
                                              nlohmann::json& taken) {
  auto node = vesk::json::parse_document(text, options);
  vesk::json::Pieces pieces(text, 1 + text.size() % 13);
  auto in_pieces =
      vesk::json::parse_document(pieces, vesk::json::TakenValue{"result", 2, &taken}, options);
  if (verdict(in_pieces) != verdict(node)) __builtin_trap();
  return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json strict_taken;
  auto strict = read_both_ways(text, {}, strict_taken);
  nlohmann::json taken;
  auto node = read_both_ways(text, vesk::json::kReplaceLoneSurrogates, taken);
  if (strict && (!node || vesk::json::to_value(*strict) != vesk::json::to_value(*node) ||
                 strict_taken != taken)) {
    __builtin_trap();
  }

  static const vesk::json::Outline kResult{{{"result", nullptr}}, {nullptr, nullptr, nullptr}};
  nlohmann::json outlined;
  auto outline =
      vesk::json::parse_outline(text, kResult, vesk::json::TakenValue{"result", 2, &outlined});
  if (verdict(outline) != verdict(strict)) __builtin_trap();
  if (strict) {
    nlohmann::json first;
    if (strict->kind == vesk::json::Kind::kArray && strict->items.size() > 2) {
      first = vesk::json::to_value(strict->items[2]);
    }
    if (const vesk::json::Node* result = strict->find("result")) {
      first = vesk::json::to_value(*result);
    }
    if (outlined != first) __builtin_trap();
  }

  if (!node) return 0;
  nlohmann::json want;
  if (node->kind == vesk::json::Kind::kArray && node->items.size() > 2) {
    want = vesk::json::to_value(node->items[2]);
  }
  if (const vesk::json::Member* last = nullptr; node->kind == vesk::json::Kind::kObject) {
    for (const auto& m : node->members) {
      if (m.key == "result") last = &m;
    }
    if (last) want = vesk::json::to_value(last->value);
  }
  if (taken != want) __builtin_trap();

  nlohmann::json value = vesk::json::to_value(*node);
  // Whatever was accepted must print and read back to the same value.
  auto again = vesk::json::parse_value(vesk::json::dump_compact(value));
  if (!again || *again != value) __builtin_trap();
  (void)vesk::json::dump_pretty(value);
  std::string s;
  std::optional<uint64_t> n;
  vesk::json::RecordReader reader("struct Fuzz");
  reader.required("a", s).optional("b", n).min_elements(1);
  (void)reader.read(*node);
  return 0;
}
