#pragma once
// A record's fields listed once, in a function template that names each field's key and member,
// for instance
//
//   template <class Fields, class Record>
//   void launcher_fields(Fields& f, Record& r) {
//     f.required("profileName", r.profileName);
//     f.optional("sessionId", r.sessionId);
//   }
//
// The same list runs the strict reader (`FieldReader`, over a `RecordReader`) and the writer
// (`FieldWriter`), so the keys, their order and their presence cannot drift apart.

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "json/json_reader.h"

namespace vesk::json {

/// How a field that no leaf binder covers is read and written: `read(const Node&)` gives a
/// Result of the member's type, `write(member)` the JSON value written.
template <class Read, class Write>
struct Codec {
  Read read;
  Write write;
};
template <class Read, class Write>
Codec(Read, Write) -> Codec<Read, Write>;

/// The reading side: declares each listed field on `reader`, bound to the record being read.
class FieldReader {
 public:
  explicit FieldReader(RecordReader& reader) : reader_(reader) {}

  template <class T>
  void required(std::string key, T& out) {
    reader_.required(std::move(key), out);
  }
  template <class T>
  void optional(std::string key, std::optional<T>& out) {
    reader_.optional(std::move(key), out);
  }
  template <class T, class Read, class Write>
  void required(std::string key, T& out, const Codec<Read, Write>& codec) {
    reader_.required(std::move(key), assign(out, codec.read));
  }
  template <class T, class Read, class Write>
  void optional(std::string key, std::optional<T>& out, const Codec<Read, Write>& codec) {
    reader_.optional(std::move(key), assign(out, codec.read));
  }

 private:
  template <class T, class Read>
  static RecordReader::Decode assign(T& out, Read read) {
    return [&out, read](const Node& node) -> Result<void> {
      auto value = read(node);
      if (!value) return std::unexpected(std::move(value.error()));
      out = std::move(*value);
      return {};
    };
  }

  RecordReader& reader_;
};

/// How a writer writes an optional field that is absent.
enum class Absent { kNull, kLeftOut };

/// The writing side: sets each listed field on `out` in the order listed.
template <class Json>
class FieldWriter {
 public:
  FieldWriter(Json& out, Absent absent) : out_(out), absent_(absent) {}

  template <class T>
  void required(const std::string& key, const T& value) {
    out_[key] = value;
  }
  template <class T>
  void optional(const std::string& key, const std::optional<T>& value) {
    if (value) {
      out_[key] = *value;
    } else {
      absent(key);
    }
  }
  template <class T, class Read, class Write>
  void required(const std::string& key, const T& value, const Codec<Read, Write>& codec) {
    out_[key] = codec.write(value);
  }
  template <class T, class Read, class Write>
  void optional(const std::string& key, const std::optional<T>& value,
                const Codec<Read, Write>& codec) {
    if (value) {
      out_[key] = codec.write(*value);
    } else {
      absent(key);
    }
  }

 private:
  void absent(const std::string& key) {
    if (absent_ == Absent::kNull) out_[key] = nullptr;
  }

  Json& out_;
  Absent absent_;
};

/// Reads `node` as the record `Fields` lists, under the expectation text `name` (for instance
/// "struct LauncherMetadata").
template <class Record, class Fields>
Result<Record> read_fields(const Node& node, std::string name, Fields fields) {
  Record record;
  RecordReader reader(std::move(name));
  FieldReader bind(reader);
  fields(bind, record);
  if (auto read = reader.read(node); !read) return std::unexpected(std::move(read.error()));
  return record;
}

/// The record as a JSON object of `Json`'s kind, its members in the order `Fields` lists them.
template <class Json, class Record, class Fields>
Json write_fields(const Record& record, Absent absent, Fields fields) {
  Json out = Json::object();
  FieldWriter<Json> write(out, absent);
  fields(write, record);
  return out;
}

}  // namespace vesk::json
