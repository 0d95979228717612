// JSON with Go's encoding/json rules.
//
// Reading: parse() keeps object members in file order, duplicates included,
// so a decoder can match keys without regard to case and let the later one
// win. Invalid UTF-8 and lone surrogate escapes inside strings become U+FFFD;
// a leading byte-order mark is a syntax error. The decode helpers follow Go:
// null leaves a text, number or flag as it was and empties a list or an
// optional record; a value of the wrong type is a type error (the first one
// is kept, decoding goes on); a float is no integer.
//
// Writing: encode() writes the members in the order they were inserted,
// escapes <, >, &, U+2028 and U+2029, turns invalid UTF-8 into \ufffd and
// writes whole floats without a fraction, as Go's encoder does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vellomar::base::json {

using Ordered = nlohmann::ordered_json;

struct Member;

struct Node {
  enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

  Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;
  Node(Node&& other) noexcept;
  Node& operator=(Node&& other) noexcept;
  // Destroys a tree of any depth without recursion.
  ~Node();

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double number = 0;
  std::string text;  // the string value
  std::vector<Node> items;
  std::vector<Member> members;  // in file order, duplicates included

  bool isNull() const { return kind == Kind::Null; }
  bool isObject() const { return kind == Kind::Object; }
  bool isArray() const { return kind == Kind::Array; }
  bool isString() const { return kind == Kind::String; }
  // Go's name of the JSON kind ("string", "number", "object", ...).
  const char* kindName() const;
  // The last member whose key matches without regard to case (Go's rule),
  // or nullptr.
  const Node* find(std::string_view key) const;

 private:
  void releaseChildren() noexcept;
};

struct Member {
  std::string key;
  Node value;
};

// Parses a whole document; a syntax error gives Go's texts ("unexpected end
// of JSON input", "invalid character 'x' looking for beginning of value").
// Like Go, at most 10,000 arrays and objects may be open at once; the parse
// and the tree's destruction use no recursion, so any thread may parse.
Result<Node> parse(std::string_view text);

// Collects the first type error of a decode.
class Decoder {
 public:
  void typeError(const Node& found, std::string_view goType);
  void fail(Error error);
  bool ok() const { return !first_.has_value(); }
  const std::optional<Error>& error() const { return first_; }
  Status status() const;

 private:
  std::optional<Error> first_;
};

void decode(Decoder& d, const Node& n, std::string& out);
void decode(Decoder& d, const Node& n, bool& out);
void decode(Decoder& d, const Node& n, std::int64_t& out);
void decode(Decoder& d, const Node& n, int& out);
void decode(Decoder& d, const Node& n, double& out);

template <typename T>
void decode(Decoder& d, const Node& n, std::vector<T>& out);
template <typename T>
void decode(Decoder& d, const Node& n, std::optional<T>& out);

// A record's fields: key → how to decode the member into the record.
using FieldDecoder = std::function<void(Decoder&, const Node&)>;
using Fields = std::vector<std::pair<std::string, FieldDecoder>>;

// Decodes an object member by member in file order, each onto the field
// whose key matches exactly, else without regard to case; unknown keys are
// ignored; null does nothing; a non-object is a type error.
void decodeFields(Decoder& d, const Node& n, const Fields& fields, std::string_view goType = "struct");

template <typename T>
void decode(Decoder& d, const Node& n, std::vector<T>& out) {
  if (n.isNull()) {
    out.clear();
    return;
  }
  if (!n.isArray()) {
    d.typeError(n, "slice");
    return;
  }
  out.clear();
  out.reserve(n.items.size());
  for (const Node& item : n.items) {
    T value{};
    decode(d, item, value);
    out.push_back(std::move(value));
  }
}

template <typename T>
void decode(Decoder& d, const Node& n, std::optional<T>& out) {
  if (n.isNull()) {
    out.reset();
    return;
  }
  if (!out) out.emplace();
  decode(d, n, *out);
}

// Encodes with Go's rules; indent < 0 gives the compact form, otherwise the
// given number of blanks per level and ": " between key and value.
std::string encode(const Ordered& value, int indent = 2);

// Reads the string literal that starts at text[pos] (its opening quote) as
// parse() does, appending its value to `out`; the position after its
// closing quote, or npos when there is no valid literal.
std::size_t readString(std::string_view text, std::size_t pos, std::string& out);

// Appends `s` as encode() writes a string: appendString with the quotes,
// appendEscaped without them (for a string built of several pieces).
void appendString(std::string& out, std::string_view s);
void appendEscaped(std::string& out, std::string_view s);

// Go's text for a float64 in JSON ("116", "31.2304", "1e-7").
std::string formatNumber(double v);

}  // namespace vellomar::base::json
