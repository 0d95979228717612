/*
 * Turns JSON text into a tree of nodes, copies such trees into typed variables, and writes ordered
 * JSON values back as text. Reading has two stages: the parser checks the syntax and settles each
 * number's kind, then the decode functions check that kind against the wanted type and report
 * mismatches to a shared Decoder, which keeps the first. Writing is separate and works on the
 * nlohmann ordered type, not on the node tree. Both directions share one byte table that lets runs
 * of plain ASCII be copied in one go.
 */
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/text.h"

namespace vellomar::base::json {

namespace {

// The limit is tested before a bracket is consumed, so 10000 containers may be open and one more
// is refused, even if it would be empty.
constexpr int kMaxDepth = 10000;

// The ASCII bytes that stand for themselves in a string literal being read
// (neither a quote, a backslash nor a control byte) and in one being
// written (nor <, > or &). Bytes from 0x80 on go through the UTF-8 check.
struct PlainBytes {
  bool in[256] = {};
  bool out[256] = {};
  constexpr PlainBytes() {
    // Entries from 0x80 up stay false, which sends those bytes to the slower path that decodes
    // UTF-8. 0x7F counts as plain in both tables.
    for (int c = 0x20; c < 0x80; ++c) {
      in[c] = c != '"' && c != '\\';
      out[c] = in[c] && c != '<' && c != '>' && c != '&';
    }
  }
};
constexpr PlainBytes kPlain;
constexpr const bool* kPlainIn = kPlain.in;
constexpr const bool* kPlainOut = kPlain.out;

// Go's quoteChar: the byte as a rune, in single quotes.
std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string rune;
  appendRune(rune, c);
  // The double quotes that quote() puts round the text are cut off and single ones set in their
  // place. Both quote characters are handled earlier because their escaping differs between the
  // two styles.
  std::string q = quote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// The power of ten of a valid JSON number's first significant digit, the
// exponent saturated far beyond any double's range.
long long leadingPower(std::string_view lit) {
  // For "123.4e5" there are three integer digits, so the 1 has place 2 and the result is 2 + 5 =
  // 7. For "0.0012e5" the 1 has place -3, giving -3 + 5 = 2. A mantissa of zeros alone counts as
  // power 0.
  std::size_t i = lit.front() == '-' ? 1 : 0;
  const std::size_t end = lit.find_first_of("eE");
  const std::string_view mantissa = lit.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
  const std::size_t point = mantissa.find('.');
  const long long intDigits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
  long long power = 0;
  long long place = intDigits;
  for (char c : mantissa) {
    if (c == '.') continue;
    --place;
    if (c != '0') {
      power = place;
      break;
    }
  }
  long long exp = 0;
  if (end != std::string_view::npos) {
    std::size_t j = end + 1;
    const bool negative = lit[j] == '-';
    if (lit[j] == '-' || lit[j] == '+') ++j;
    // Capping at each digit keeps the sum within long long however many exponent digits the text
    // has.
    for (; j < lit.size(); ++j) exp = std::min(exp * 10 + (lit[j] - '0'), 1'000'000'000LL);
    if (negative) exp = -exp;
  }
  return power + exp;
}

// A valid JSON number as Go's strconv.ParseFloat reads it: a value too
// small for a double is zero (keeping its sign), one too large is an
// infinity of its sign, which the decoders then refuse.
double parseFloatLiteral(std::string_view lit) {
  double d = 0;
  const auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), d);
  (void)p;
  // from_chars reports the same error for too large and too small and leaves d untouched, so the
  // sign of the leading power tells them apart: 1e400 gives 400 and infinity, 1e-400 gives -400
  // and zero.
  if (ec != std::errc::result_out_of_range) return d;
  const bool negative = lit.front() == '-';
  if (leadingPower(lit) < 0) return negative ? -0.0 : 0.0;
  return negative ? -HUGE_VAL : HUGE_VAL;
}

// A cursor over the text. A method that succeeds leaves pos_ just after what it read; one that
// fails returns false with the message in err_, and the caller must stop there. The text is held
// as a view, so it has to outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view s, std::size_t pos = 0) : s_(s), pos_(pos) {}

  // The string literal at the position (its opening quote); the position
  // after it, or npos.
  std::size_t stringLiteral(std::string& out) {
    // `out` may already hold the beginning of the literal when this fails, since text is appended
    // as it is read.
    if (atEnd() || s_[pos_] != '"' || !string(out)) return std::string_view::npos;
    return pos_;
  }

  // Parses without recursion: the open arrays and objects live on an
  // explicit stack, so the nesting limit, not the thread's stack, bounds
  // how deep a document may go.
  Result<Node> document() {
    Node root;
    if (!values(root)) return error();
    skipSpace();
    if (pos_ < s_.size()) {
      setError(std::string("invalid character ") + quoteChar(byte()) + " after top-level value");
      return error();
    }
    return root;
  }

 private:
  // An open array or object, and the key of the member being read.
  struct Open {
    Node node;
    // The key waits here while its value is parsed, which may open and close many nested
    // containers first.
    std::string key;
  };

  unsigned char byte() const { return static_cast<unsigned char>(s_[pos_]); }
  bool atEnd() const { return pos_ >= s_.size(); }

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // The first message stays, so the error names the place where parsing broke off.
  void setError(std::string text) {
    if (err_.empty()) err_ = std::move(text);
  }
  Error error() const { return Error(err_.empty() ? "unexpected end of JSON input" : err_); }

  // Between tokens, the end of the input is "unexpected end of JSON input".
  bool unexpected(const char* context) {
    if (atEnd()) {
      setError("unexpected end of JSON input");
    } else {
      setError(std::string("invalid character ") + quoteChar(byte()) + " " + context);
    }
    return false;
  }

  // Inside a number, literal or escape, Go's scanner meets the end of the
  // input as a blank, so the text names the character ' '.
  bool badInToken(const std::string& context) {
    setError(std::string("invalid character ") + quoteChar(atEnd() ? ' ' : byte()) + " " + context);
    return false;
  }

  // The caller has already matched the first letter, so checking starts at the second. For "trux"
  // the scan stops at x and the message says that 'e' was expected.
  bool literal(std::string_view word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      ++pos_;
      if (atEnd() || s_[pos_] != word[i]) {
        return badInToken("in literal " + std::string(word) + " (expecting " +
                          quoteChar(static_cast<unsigned char>(word[i])) + ")");
      }
    }
    ++pos_;
    return true;
  }

  // Reads an object's key and the colon after it.
  bool memberKey(std::string& key) {
    // Used after an opening brace and after a comma alike. A closing brace is no quote, so a
    // trailing comma as in {"a":1,} is refused here. The key is appended to, so it must come in
    // empty.
    skipSpace();
    if (atEnd() || s_[pos_] != '"') return unexpected("looking for beginning of object key string");
    if (!string(key)) return false;
    skipSpace();
    if (atEnd() || s_[pos_] != ':') return unexpected("after object key");
    ++pos_;
    return true;
  }

  // Needs a character at the position; values() checks for the end of the input before calling.
  bool scalar(Node& out) {
    switch (s_[pos_]) {
      case '"': out.kind = Node::Kind::String; return string(out.text);
      case 't': out.kind = Node::Kind::Bool; out.boolean = true; return literal("true");
      case 'f': out.kind = Node::Kind::Bool; out.boolean = false; return literal("false");
      case 'n': out.kind = Node::Kind::Null; return literal("null");
      default:
        if (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9')) return number(out);
        return unexpected("looking for beginning of value");
    }
  }

  // The outer loop starts a value, the inner one files finished values. For [[1]] both arrays are
  // pushed, then 1 goes into the inner array; its bracket makes that array the finished value,
  // which goes into the outer one, whose bracket leaves the stack empty and yields the root.
  bool values(Node& root) {
    std::vector<Open> open;
    for (;;) {
      // A value starts here.
      skipSpace();
      if (atEnd()) return unexpected("looking for beginning of value");
      Node done;
      const char c = s_[pos_];
      if (c == '{' || c == '[') {
        if (open.size() >= static_cast<std::size_t>(kMaxDepth)) return unexpected("exceeded max depth");
        ++pos_;
        skipSpace();
        const char closer = c == '{' ? '}' : ']';
        // An empty container is complete at once: it skips the stack and is filed below like a
        // scalar.
        if (!atEnd() && s_[pos_] == closer) {
          ++pos_;
          done.kind = c == '{' ? Node::Kind::Object : Node::Kind::Array;
        } else {
          Open o;
          o.node.kind = c == '{' ? Node::Kind::Object : Node::Kind::Array;
          // The first key is read before the push, so an object on the stack has its key ready
          // whenever a value starts.
          if (c == '{' && !memberKey(o.key)) return false;
          open.push_back(std::move(o));
          continue;
        }
      } else if (!scalar(done)) {
        return false;
      }
      // A value ended: store it in the innermost open value and close what
      // ends with it.
      for (;;) {
        if (open.empty()) {
          root = std::move(done);
          return true;
        }
        // This reference holds until the pop_back below; nothing in between changes the stack.
        Open& top = open.back();
        const bool isObject = top.node.isObject();
        if (isObject) {
          top.node.members.push_back(Member{std::move(top.key), std::move(done)});
        } else {
          top.node.items.push_back(std::move(done));
        }
        skipSpace();
        const char* after = isObject ? "after object key:value pair" : "after array element";
        if (atEnd()) return unexpected(after);
        if (s_[pos_] == ',') {
          ++pos_;
          if (isObject) {
            // The key was moved from, which leaves its content unspecified, and memberKey appends,
            // so it is cleared first.
            top.key.clear();
            if (!memberKey(top.key)) return false;
          }
          // Leaves the inner loop alone; the outer one then expects another value, so a bracket
          // right after a comma, as in [1,], is an error.
          break;
        }
        if (s_[pos_] != (isObject ? '}' : ']')) return unexpected(after);
        ++pos_;
        // The closed container becomes the finished value and the next round files it in its
        // parent. It is moved out before the pop destroys its slot.
        done = std::move(top.node);
        open.pop_back();
      }
    }
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (atEnd()) return badInToken("in \\u hexadecimal character escape");
      const char c = s_[pos_];
      std::uint32_t v;
      if (c >= '0' && c <= '9') v = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v = static_cast<std::uint32_t>(c - 'A' + 10);
      else return unexpected("in \\u hexadecimal character escape");
      // Each digit shifts the earlier ones up by four bits: 00e9 runs through 0, 0, 14 and 14 * 16
      // + 9 = 233.
      out = out * 16 + v;
    }
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      // The context may be empty because at the end of the input the message does not use it.
      if (atEnd()) return unexpected("");
      const unsigned char c = byte();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (kPlainIn[c]) {
        std::size_t plain = pos_ + 1;
        while (plain < s_.size() && kPlainIn[static_cast<unsigned char>(s_[plain])]) ++plain;
        out.append(s_.data() + pos_, plain - pos_);
        pos_ = plain;
        continue;
      }
      // Raw control bytes are refused, so a tab or line break has to be written as an escape.
      if (c < 0x20) return unexpected("in string literal");
      if (c == '\\') {
        ++pos_;
        if (atEnd()) return badInToken("in string escape code");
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
            // Steps back onto the character after the backslash, so that the message names it and
            // not the one following.
            --pos_;
            return unexpected("in string escape code");
        }
        continue;
      }
      const auto [cp, n] = decodeRune(s_, pos_);
      // One byte is skipped for each replacement character, so reading resumes at the very next
      // byte and valid text after a bad byte is kept.
      if (cp < 0) {
        out += "\xEF\xBF\xBD";
        pos_ += 1;
      } else {
        out.append(s_.substr(pos_, static_cast<std::size_t>(n)));
        pos_ += static_cast<std::size_t>(n);
      }
    }
  }

  bool digits(const char* context) {
    if (atEnd() || s_[pos_] < '0' || s_[pos_] > '9') return badInToken(context);
    while (!atEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return true;
  }

  // The spelling decides first: a point or an exponent makes a Float, even for 1.0 or 1e2. A plain
  // integer becomes Int if it fits int64, else Uint if it fits uint64, else Float. So
  // 9223372036854775808 is a Uint and 18446744073709551616 a Float.
  bool number(Node& out) {
    const std::size_t start = pos_;
    bool isFloat = false;
    if (s_[pos_] == '-') ++pos_;
    // A leading zero ends the integer part. In 01 the 1 is left over, and the caller reports it as
    // an invalid character.
    if (!atEnd() && s_[pos_] == '0') {
      ++pos_;
    } else if (!digits("in numeric literal")) {
      return false;
    }
    if (!atEnd() && s_[pos_] == '.') {
      isFloat = true;
      ++pos_;
      if (!digits("after decimal point in numeric literal")) return false;
    }
    if (!atEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      isFloat = true;
      ++pos_;
      if (!atEnd() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits("in exponent of numeric literal")) return false;
    }
    const std::string_view lit = s_.substr(start, pos_ - start);
    // The literal is kept as written so that a type error can quote it.
    out.text = std::string(lit);
    if (!isFloat) {
      if (auto v = parseInt64Strict(lit)) {
        out.kind = Node::Kind::Int;
        out.integer = *v;
        // The double is filled in for integers too, so decoding into a double needs no case for
        // each number kind.
        out.number = static_cast<double>(*v);
        return true;
      }
      std::uint64_t u = 0;
      // Reading into an unsigned type accepts no minus sign, so an integer below the int64 range
      // falls through to Float.
      const auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), u);
      if (ec == std::errc() && p == lit.data() + lit.size()) {
        out.kind = Node::Kind::Uint;
        out.unsignedInteger = u;
        out.number = static_cast<double>(u);
        return true;
      }
    }
    out.kind = Node::Kind::Float;
    out.number = parseFloatLiteral(lit);
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string err_;
};

bool isNumber(const Node& n) {
  return n.kind == Node::Kind::Int || n.kind == Node::Kind::Uint || n.kind == Node::Kind::Float;
}

// A negative indent means compact output, without line breaks or blanks.
void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// Recurses once per nesting level, with `depth` the level of the value itself: children are
// indented one level deeper and the closing bracket returns to this one. Binary and discarded
// values have no JSON form here and become null.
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
      appendString(out, v.get_ref<const std::string&>());
      return;
    case Ordered::value_t::binary:
      out += "null";
      return;
    case Ordered::value_t::array: {
      // Empty containers stay on one line in the indented form as well.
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
        appendString(out, key);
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

// Moving a vector leaves the source empty, so the node moved from has no children left to release.
Node::Node(Node&& other) noexcept = default;

// The old children are released before the vectors are assigned; otherwise the assignment would
// destroy them recursively. The source must not be a node inside this one's own tree, since that
// tree is gone before the source is read.
Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    releaseChildren();
    kind = other.kind;
    boolean = other.boolean;
    integer = other.integer;
    unsignedInteger = other.unsignedInteger;
    number = other.number;
    text = std::move(other.text);
    items = std::move(other.items);
    members = std::move(other.members);
  }
  return *this;
}

Node::~Node() { releaseChildren(); }

// Takes the tree apart level by level on a work list, so that every node
// is destroyed without children and no destructor recurses.
void Node::releaseChildren() noexcept {
  // This return also ends the recursion: the nodes destroyed below have already lost their
  // children, so their destructors stop here.
  if (items.empty() && members.empty()) return;
  std::vector<Node> work;
  auto detach = [&work](Node& n) {
    for (Node& item : n.items) work.push_back(std::move(item));
    for (Member& m : n.members) work.push_back(std::move(m.value));
    n.items.clear();
    n.members.clear();
  };
  detach(*this);
  while (!work.empty()) {
    // The node is moved out before it is detached, because detaching pushes onto the work list and
    // may move its storage.
    Node n = std::move(work.back());
    work.pop_back();
    detach(n);
  }
}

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

// The scan runs to the end, and an exact match gets no preference: with {"Name":1,"name":2},
// looking up "Name" finds 2. The pointer leads into this node's members and is good while they
// stay unchanged.
const Node* Node::find(std::string_view key) const {
  const Node* found = nullptr;
  for (const auto& [k, v] : members) {
    if (k == key || equalFold(k, key)) found = &v;
  }
  return found;
}

Result<Node> parse(std::string_view text) { return Parser(text).document(); }

// Numbers are quoted with their literal, as in "json: cannot unmarshal number 1.5 into Go value of
// type int64".
void Decoder::typeError(const Node& found, std::string_view goType) {
  std::string what = found.kindName();
  if (isNumber(found)) what = "number " + found.text;
  fail(Error("json: cannot unmarshal " + what + " into Go value of type " + std::string(goType)));
}

void Decoder::fail(Error error) {
  // Later errors are dropped, so callers can go on decoding and ask for the status once at the
  // end.
  if (!first_) first_ = std::move(error);
}

Status Decoder::status() const {
  if (first_) return *first_;
  return okStatus();
}

// As in the other scalar decoders, a type error leaves `out` as it was, so a default set
// beforehand survives.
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
  // The test is on the kind, not the value: 1.0 is a Float and is refused, as is a Uint, which
  // lies above the int64 range.
  if (n.kind != Node::Kind::Int) {
    d.typeError(n, "int64");
    return;
  }
  out = n.integer;
}

void decode(Decoder& d, const Node& n, int& out) {
  if (n.isNull()) return;
  // Go's int is 64 bits wide: any int64 decodes. Beyond int's range the
  // value saturates, which the setters' and normalisers' clamps (all within
  // int's range) turn into what Go's would give.
  if (n.kind != Node::Kind::Int) {
    d.typeError(n, "int");
    return;
  }
  // 3000000000 becomes 2147483647 and raises no error.
  out = static_cast<int>(std::clamp<std::int64_t>(n.integer, INT32_MIN, INT32_MAX));
}

void decode(Decoder& d, const Node& n, double& out) {
  if (n.isNull()) return;
  // A number too large for a double was stored as infinity by the parser and is refused here; one
  // too small was stored as zero and is accepted.
  if (!isNumber(n) || std::isinf(n.number)) {
    d.typeError(n, "float64");
    return;
  }
  out = n.number;
}

void decodeFields(Decoder& d, const Node& n, const Fields& fields, std::string_view goType) {
  if (n.isNull()) return;
  if (!n.isObject()) {
    d.typeError(n, goType);
    return;
  }
  // Members drive the loop, not fields: a duplicate key runs its decoder again over the earlier
  // result, and a field without a member keeps its value. A type error in one member does not stop
  // the others.
  for (const auto& [key, member] : n.members) {
    const FieldDecoder* target = nullptr;
    // Exact names are tried across the whole field list before case is ignored, so a field
    // differing in case cannot take the key by standing earlier in the list.
    for (const auto& [name, fn] : fields) {
      if (name == key) {
        target = &fn;
        break;
      }
    }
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

void appendEscaped(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size();) {
    // Most bytes are plain ASCII and stand for themselves: copied a run at
    // a time.
    std::size_t plain = i;
    while (plain < s.size() && kPlainOut[static_cast<unsigned char>(s[plain])]) ++plain;
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      continue;
    }
    const auto [cp, n] = decodeRune(s, i);
    if (cp < 0) {
      // This writes the six characters of an escape, one for each bad byte, whereas the parser
      // stores the replacement character itself.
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
      case '<': case '>': case '&': case 0x2028: case 0x2029:
        out += "\\u";
        // Takes four bits at a time from the top: U+2028 gives 2, 0, 2, 8, and < (0x3C) gives
        // 003c.
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 15]);
        break;
      default:
        if (cp < 0x20) {
          out += "\\u00";
          out.push_back(hex[cp >> 4]);
          out.push_back(hex[cp & 15]);
        } else {
          out.append(s.substr(i, static_cast<std::size_t>(n)));
        }
    }
    i += static_cast<std::size_t>(n);
  }
}

// A start at or past the end of the text, or on a character other than a quote, gives npos. After
// a failure `out` may hold part of the literal.
std::size_t readString(std::string_view text, std::size_t pos, std::string& out) {
  return Parser(text, pos).stringLiteral(out);
}

void appendString(std::string& out, std::string_view s) {
  out.push_back('"');
  appendEscaped(out, s);
  out.push_back('"');
}

std::string encode(const Ordered& value, int indent) {
  std::string out;
  writeValue(out, value, indent, 0);
  return out;
}

std::string formatNumber(double v) {
  // JSON has no spelling for these values, so they are written as null.
  if (std::isnan(v) || std::isinf(v)) return "null";
  const double a = std::fabs(v);
  // Zero is below 1e-6 but must keep its plain form, hence the separate test.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // Go's encoder trims a two-digit negative exponent: 1e-07 → 1e-7.
    std::string s = formatFloat(v, 'e');
    const std::size_t n = s.size();
    // The positions count back from the end, so the mantissa's length does not matter. 1e-10 has
    // no zero to drop, and in 1e+21 the sign does not match, so both stay as they are.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  return formatFloat(v, 'f');
}

}  // namespace vellomar::base::json
