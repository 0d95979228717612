// A field of a decoded answer: binds a JSON key to the member it fills.
#pragma once

#include "base/json.h"

namespace vellomar::sidebar {

template <typename T>
base::json::FieldDecoder field(T& target) {
  return [&target](base::json::Decoder& d, const base::json::Node& n) {
    using base::json::decode;
    decode(d, n, target);  // unqualified: finds the answer records' own decoders too
  };
}

// Parses the text and decodes it into a fresh record.
template <typename T>
base::Result<T> decodeAnswer(std::string_view text) {
  auto node = base::json::parse(text);
  if (!node.ok()) return node.error();
  base::json::Decoder d;
  T out{};
  decode(d, *node, out);
  if (!d.ok()) return *d.error();
  return out;
}

}  // namespace vellomar::sidebar
