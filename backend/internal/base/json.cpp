/*
 * Turns JSON text into a Node tree, copies tree values into C++ variables and writes Ordered
 * values back as text, following the rules and error texts of Go's encoding/json. The parser
 * recurses over one shared position; a step that returns false has already recorded its error, and
 * callers just pass the false upwards. Decoding runs over the finished tree with a Decoder that
 * keeps the first mismatch while later fields are still filled, so callers must check status()
 * afterwards. Encoding works apart from the tree and appends to a single output string.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/text.h"

namespace vellomar::base::json {

namespace {

// Nested containers use the call stack, so this bounds stack use on input such as a long run of
// '['. The outermost value has depth 0 and the check is depth > kMaxDepth, so 10001 nested arrays
// pass and one more fails.
constexpr int kMaxDepth = 10000;

// Go's quoteChar: the byte as a rune, in single quotes.
std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  // The byte is taken as a code point of its own, so 0xEF, which starts a UTF-8 byte order mark,
  // is shown as 'ï'. The substr below swaps the double quotes from quote() for single ones.
  std::string rune;
  appendRune(rune, c);
  std::string q = quote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Single-use recursive descent parser. It only views the text, which must outlive it, while the
// nodes it builds own copies of their strings.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<Node> document() {
    skipSpace();
    Node n;
    if (!value(n, 0, "looking for beginning of value")) return error();
    skipSpace();
    // Exactly one value is allowed: trailing blanks pass, but "{} x" fails at the x.
    if (pos_ < s_.size()) {
      setError(std::string("invalid character ") + quoteChar(byte()) + " after top-level value");
      return error();
    }
    return n;
  }

 private:
  unsigned char byte() const { return static_cast<unsigned char>(s_[pos_]); }
  bool atEnd() const { return pos_ >= s_.size(); }

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // The first message wins, so nothing reported while the recursion unwinds can hide the original
  // cause.
  void setError(std::string text) {
    if (err_.empty()) err_ = std::move(text);
  }
  Error error() const { return Error(err_.empty() ? "unexpected end of JSON input" : err_); }

  // Returns false so that callers can fail in one statement. At the end of the input the context
  // is ignored, which is why some callers pass an empty one.
  bool unexpected(const char* context) {
    if (atEnd()) {
      setError("unexpected end of JSON input");
    } else {
      setError(std::string("invalid character ") + quoteChar(byte()) + " " + context);
    }
    return false;
  }

  // Matches the word byte by byte from pos_. "nul]" stops at the fourth byte with "invalid
  // character ']' in literal null (expecting 'l')". The message built for that case is a temporary
  // that lives until unexpected() has returned, so its c_str() must not be stored.
  bool literal(std::string_view word, const char* context) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (atEnd()) return unexpected(context);
      if (s_[pos_] != word[i]) {
        return unexpected(i == 0 ? context : (std::string("in literal ") + std::string(word) + " (expecting " +
                                              quoteChar(static_cast<unsigned char>(word[i])) + ")")
                                                 .c_str());
      }
    }
    return true;
  }

  // Chooses the parser from the first byte alone. Callers must have skipped blanks, since a space
  // here would be reported as an invalid character. The context is used when no value can start
  // here or a literal breaks at once.
  bool value(Node& out, int depth, const char* context) {
    if (depth > kMaxDepth) {
      setError("exceeded max depth");
      return false;
    }
    if (atEnd()) return unexpected(context);
    switch (s_[pos_]) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': out.kind = Node::Kind::String; return string(out.text);
      case 't': out.kind = Node::Kind::Bool; out.boolean = true; return literal("true", context);
      case 'f': out.kind = Node::Kind::Bool; out.boolean = false; return literal("false", context);
      case 'n': out.kind = Node::Kind::Null; return literal("null", context);
      default:
        if (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9')) return number(out);
        return unexpected(context);
    }
  }

  // Enters with pos_ on the opening brace and leaves it just past the closing one.
  bool object(Node& out, int depth) {
    out.kind = Node::Kind::Object;
    ++pos_;
    skipSpace();
    if (!atEnd() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      // The empty object was handled above, so a key is required here even after a comma; {"a":1,}
      // therefore fails at the brace.
      if (atEnd() || s_[pos_] != '"') return unexpected("looking for beginning of object key string");
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (atEnd() || s_[pos_] != ':') return unexpected("after object key");
      ++pos_;
      skipSpace();
      Node member;
      if (!value(member, depth + 1, "looking for beginning of value")) return false;
      // Duplicate keys are all kept in text order. Node::find and decodeFields depend on that
      // order to let the last one win.
      out.members.push_back(Member{std::move(key), std::move(member)});
      skipSpace();
      if (atEnd()) return unexpected("after object key:value pair");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return unexpected("after object key:value pair");
    }
  }

  bool array(Node& out, int depth) {
    out.kind = Node::Kind::Array;
    ++pos_;
    skipSpace();
    if (!atEnd() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      Node item;
      // A value must follow each comma, so "[1,]" fails at the bracket.
      if (!value(item, depth + 1, "looking for beginning of value")) return false;
      out.items.push_back(std::move(item));
      skipSpace();
      if (atEnd()) return unexpected("after array element");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return unexpected("after array element");
    }
  }

  // Reads four hex digits, most significant first, and leaves pos_ after them. "00e9" gives 0, 0,
  // 14 and then 14 * 16 + 9 = 233.
  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (atEnd()) return unexpected("");
      const char c = s_[pos_];
      std::uint32_t v;
      if (c >= '0' && c <= '9') v = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v = static_cast<std::uint32_t>(c - 'A' + 10);
      else return unexpected("in \\u hexadecimal character escape");
      out = out * 16 + v;
    }
    return true;
  }

  // Appends the decoded text to out, starting on the opening quote and ending past the closing
  // one. Bytes below 0x20 must be escaped in the input, while malformed UTF-8 is repaired and not
  // refused.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (atEnd()) return unexpected("");
      const unsigned char c = byte();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return unexpected("in string literal");
      if (c == '\\') {
        ++pos_;
        if (atEnd()) return unexpected("");
        const char e = s_[pos_++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            std::uint32_t cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp < 0xDC00) {
              // A high surrogate needs a low one right after it.
              if (pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                const std::size_t save = pos_;
                pos_ += 2;
                std::uint32_t lo;
                if (!hex4(lo)) return false;
                if (lo >= 0xDC00 && lo < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else {
                  pos_ = save;
                  cp = 0xFFFD;
                }
              } else {
                cp = 0xFFFD;
              }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
              cp = 0xFFFD;
            }
            appendRune(out, cp);
            break;
          }
          default:
            // The switch already moved past the escape letter; step back so that the error names
            // it.
            --pos_;
            return unexpected("in string escape code");
        }
        continue;
      }
      const auto [cp, n] = decodeRune(s_, pos_);
      // A bad byte becomes one U+FFFD and only that byte is skipped, so decoding resumes at the
      // very next one.
      if (cp < 0) {
        out += "\xEF\xBF\xBD";
        pos_ += 1;
      } else {
        out.append(s_.substr(pos_, static_cast<std::size_t>(n)));
        pos_ += static_cast<std::size_t>(n);
      }
    }
  }

  // Requires at least one digit, which refuses "1.", "1e" and a lone "-".
  bool digits() {
    if (atEnd() || s_[pos_] < '0' || s_[pos_] > '9') return unexpected("in numeric literal");
    while (!atEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return true;
  }

  // Checks the grammar first and converts afterwards, keeping the literal in out.text for error
  // messages. The kind depends on the spelling as well as the size: 180 is Int, but 180.0 and 1e2
  // are Float.
  bool number(Node& out) {
    const std::size_t start = pos_;
    bool isFloat = false;
    if (s_[pos_] == '-') ++pos_;
    if (atEnd()) return unexpected("in numeric literal");
    // A leading zero ends the integer part. In "01" the number is 0, and the caller then reports
    // the 1 as an unexpected character.
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (!atEnd() && s_[pos_] == '.') {
      isFloat = true;
      ++pos_;
      if (!digits()) return false;
    }
    if (!atEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      isFloat = true;
      ++pos_;
      if (!atEnd() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    const std::string_view lit = s_.substr(start, pos_ - start);
    out.text = std::string(lit);
    if (!isFloat) {
      if (auto v = parseInt64Strict(lit)) {
        out.kind = Node::Kind::Int;
        out.integer = *v;
        out.number = static_cast<double>(*v);
        return true;
      }
      // Reached by integers outside the int64 range. 18446744073709551615 still fits as Uint;
      // larger values and those below the int64 minimum go on to Float.
      std::uint64_t u = 0;
      const auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), u);
      if (ec == std::errc() && p == lit.data() + lit.size()) {
        out.kind = Node::Kind::Uint;
        out.unsignedInteger = u;
        out.number = static_cast<double>(u);
        return true;
      }
    }
    out.kind = Node::Kind::Float;
    double d = 0;
    const auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), d);
    (void)p;
    out.number = ec == std::errc::result_out_of_range ? HUGE_VAL : d;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string err_;
};

bool isNumber(const Node& n) {
  return n.kind == Node::Kind::Int || n.kind == Node::Kind::Uint || n.kind == Node::Kind::Float;
}

void writeString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, n] = decodeRune(s, i);
    if (cp < 0) {
      out += "\\ufffd";
      i += 1;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      // Escaping these keeps the text usable inside HTML and JavaScript. The loop below emits four
      // hex digits from the top: '<' is 0x3C and gives 0, 0, 3, c.
      case '<': case '>': case '&': case 0x2028: case 0x2029:
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 15]);
        break;
      default:
        if (cp < 0x20) {
          out += "\\u00";
          // Control characters are below 0x20, so the high digit is 0 or 1.
          out.push_back(hex[cp >> 4]);
          out.push_back(hex[cp & 15]);
        } else {
          out.append(s.substr(i, static_cast<std::size_t>(n)));
        }
    }
    i += static_cast<std::size_t>(n);
  }
  out.push_back('"');
}

// A negative indent means compact output, so nothing is written. With indent 2 and depth 3 the new
// line starts with six spaces.
void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// Recurses with depth + 1 for children and uses its own depth for the closing bracket, which lines
// it up with the line that opened it. Empty containers stay on one line even when indenting.
void writeValue(std::string& out, const Ordered& v, int indent, int depth) {
  switch (v.type()) {
    case Ordered::value_t::null:
    case Ordered::value_t::discarded:
      out += "null";
      return;
    case Ordered::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Ordered::value_t::number_integer:
      out += formatInt(v.get<std::int64_t>());
      return;
    case Ordered::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Ordered::value_t::number_float:
      out += formatNumber(v.get<double>());
      return;
    case Ordered::value_t::string:
      writeString(out, v.get_ref<const std::string&>());
      return;
    // Binary values have no JSON form.
    case Ordered::value_t::binary:
      out += "null";
      return;
    case Ordered::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        newline(out, indent, depth + 1);
        writeValue(out, item, indent, depth + 1);
      }
      newline(out, indent, depth);
      out.push_back(']');
      return;
    }
    case Ordered::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(out, indent, depth + 1);
        writeString(out, key);
        out += indent < 0 ? ":" : ": ";
        writeValue(out, item, indent, depth + 1);
      }
      newline(out, indent, depth);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

const char* Node::kindName() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int:
    case Kind::Uint:
    case Kind::Float: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

// Goes through all members without stopping, so the last match wins and an exact spelling has no
// priority over one that differs in case. The pointer refers into this node's members and dies
// with them; nullptr means that no key matched.
const Node* Node::find(std::string_view key) const {
  const Node* found = nullptr;
  for (const auto& [k, v] : members) {
    if (k == key || equalFold(k, key)) found = &v;
  }
  return found;
}

Result<Node> parse(std::string_view text) { return Parser(text).document(); }

// Numbers are quoted with their literal, as in "json: cannot unmarshal number 180.5 into Go value
// of type int".
void Decoder::typeError(const Node& found, std::string_view goType) {
  std::string what = found.kindName();
  if (isNumber(found)) what = "number " + found.text;
  fail(Error("json: cannot unmarshal " + what + " into Go value of type " + std::string(goType)));
}

// Later errors are dropped but decoding goes on, so one bad field does not cost the others.
void Decoder::fail(Error error) {
  if (!first_) first_ = std::move(error);
}

Status Decoder::status() const {
  if (first_) return *first_;
  return okStatus();
}

// Like the other scalar overloads below, it leaves out untouched on null and on a type mismatch,
// so defaults set beforehand survive. Only the mismatch is recorded as an error.
void decode(Decoder& d, const Node& n, std::string& out) {
  if (n.isNull()) return;
  if (!n.isString()) {
    d.typeError(n, "string");
    return;
  }
  out = n.text;
}

void decode(Decoder& d, const Node& n, bool& out) {
  if (n.isNull()) return;
  if (n.kind != Node::Kind::Bool) {
    d.typeError(n, "bool");
    return;
  }
  out = n.boolean;
}

void decode(Decoder& d, const Node& n, std::int64_t& out) {
  if (n.isNull()) return;
  // Uint and Float are refused even when the value is whole, so 1e2 is an error here.
  if (n.kind != Node::Kind::Int) {
    d.typeError(n, "int64");
    return;
  }
  out = n.integer;
}

void decode(Decoder& d, const Node& n, int& out) {
  if (n.isNull()) return;
  // Go's int is 64 bits wide; values beyond int's range are refused here.
  if (n.kind != Node::Kind::Int || n.integer < INT32_MIN || n.integer > INT32_MAX) {
    d.typeError(n, "int");
    return;
  }
  out = static_cast<int>(n.integer);
}

void decode(Decoder& d, const Node& n, double& out) {
  if (n.isNull()) return;
  // An infinite number marks a literal such as 1e999 that no double can hold.
  if (!isNumber(n) || std::isinf(n.number)) {
    d.typeError(n, "float64");
    return;
  }
  out = n.number;
}

// Walks the members in text order and hands each to its field decoder, so a repeated key is
// decoded again over the earlier result. Keys without a matching field are ignored, and fields
// without a key keep their value.
void decodeFields(Decoder& d, const Node& n, const Fields& fields, std::string_view goType) {
  if (n.isNull()) return;
  if (!n.isObject()) {
    d.typeError(n, goType);
    return;
  }
  for (const auto& [key, member] : n.members) {
    const FieldDecoder* target = nullptr;
    for (const auto& [name, fn] : fields) {
      if (name == key) {
        target = &fn;
        break;
      }
    }
    // Ignoring case is a second pass, so that two fields differing only in case still get their
    // exact keys.
    if (target == nullptr) {
      for (const auto& [name, fn] : fields) {
        if (equalFold(name, key)) {
          target = &fn;
          break;
        }
      }
    }
    if (target != nullptr) (*target)(d, member);
  }
}

std::string encode(const Ordered& value, int indent) {
  std::string out;
  writeValue(out, value, indent, 0);
  return out;
}

// NaN and infinities have no JSON form and become null. Zero is kept out of the exponent branch,
// as it would otherwise count as below 1e-6.
std::string formatNumber(double v) {
  if (std::isnan(v) || std::isinf(v)) return "null";
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // Go's encoder writes 'e' form with a two-digit exponent trimmed: 1e-07 → 1e-7.
    std::string s = formatFloat(v);
    const auto e = s.find('e');
    // The size check limits this to two-digit exponents: in "1e-07" e is 1 and the size 5, so the
    // zero at index 3 goes, while "1e+21" has no zero there.
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0' && s.size() == e + 4) s.erase(e + 2, 1);
    return s;
  }
  // Magnitudes here lie below 1e21 and, zero aside, from 1e-6 up, so the shortest fixed form fits
  // well within 64 bytes.
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  (void)ec;
  return std::string(buf, ptr);
}

}  // namespace vellomar::base::json
