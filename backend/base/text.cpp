/*
 * Decodes and encodes UTF-8 by hand and builds trimming, case mapping, quoting and repair on top
 * of it. The scanning loops call decodeRune at a byte index and advance by the length it returns;
 * a malformed byte comes back as -1 with length 1, so a scan moves on even through broken text.
 * Case mapping beyond ASCII uses GLib's character tables. Numbers go through std::from_chars and
 * std::to_chars, which ignore the locale, and floats are first split into digits and exponent,
 * then laid out. The functions keep no mutable state between calls.
 */
#include "base/text.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace vellomar::base {

namespace {

// The -1 of a malformed byte lands in the default branch and is no white space, so trimming stops
// there. The range ends at 0x200A, which leaves out the zero-width space 0x200B.
bool isWhiteSpace(std::int32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Length of the rune that ends at s[end-1], or 0 when the bytes before end do
// not end with a valid rune.
std::pair<std::int32_t, int> decodeLastRune(std::string_view s, std::size_t end) {
  // Tries start points one to four bytes back and accepts the one whose rune ends exactly at end.
  // For C3 A9 the first try sees A9 alone and fails; the second starts at C3 and yields U+00E9
  // with length 2.
  for (int len = 1; len <= 4 && static_cast<std::size_t>(len) <= end; ++len) {
    const std::size_t start = end - static_cast<std::size_t>(len);
    const auto [cp, n] = decodeRune(s, start);
    // A malformed byte also reports length 1, so the length match alone would accept it at len 1;
    // cp has to be checked too.
    if (cp >= 0 && static_cast<std::size_t>(n) == static_cast<std::size_t>(len)) return {cp, n};
    if (len == 1 && static_cast<unsigned char>(s[start]) < 0x80) break;
  }
  return {-1, 1};
}

}  // namespace

// The caller must keep i below s.size(), since the first byte is read unchecked. Example: E6 A1 8C
// starts with cp = 6, becomes 0x1A1 after the second byte and 0x684C after the third.
std::pair<std::int32_t, int> decodeRune(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  int len;
  std::uint32_t cp;
  std::uint32_t min;
  // Lead bytes C0 and C1 could only spell values below 0x80, and those from F5 on only values
  // above 0x10FFFF, so they fall through to the error. min is the smallest value that needs this
  // length.
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return {-1, 1};
  // A sequence cut off by the end of the text consumes one byte, so the bytes after it are
  // examined on their own.
  if (i + static_cast<std::size_t>(len) > s.size()) return {-1, 1};
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates, and values past the
  // Unicode limit (F4 90 80 80 gives 0x110000).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {static_cast<std::int32_t>(cp), len};
}

void appendRune(std::string& out, std::uint32_t cp) {
  // Surrogates and values past the limit have no UTF-8 form; writing U+FFFD instead keeps the
  // output valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The result points into the caller's text and must not outlive it. Text of white space alone is
// used up by the first loop, so the second does not run and the view is empty.
std::string_view trimView(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto [cp, n] = decodeRune(s, begin);
    if (!isWhiteSpace(cp)) break;
    begin += static_cast<std::size_t>(n);
  }
  std::size_t end = s.size();
  while (end > begin) {
    const auto [cp, n] = decodeLastRune(s, end);
    if (!isWhiteSpace(cp)) break;
    end -= static_cast<std::size_t>(n);
  }
  return s.substr(begin, end - begin);
}

std::string trim(std::string_view s) { return std::string(trimView(s)); }

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, n] = decodeRune(s, i);
    if (cp < 0) {
      // Copies a malformed byte unchanged; appendRune would turn its -1 into U+FFFD.
      out.push_back(s[i]);
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else {
      // The lower-case form can have another byte length: the Kelvin sign U+212A takes three
      // bytes, its "k" one. Offsets into s therefore do not carry over to the result.
      appendRune(out, g_unichar_tolower(static_cast<gunichar>(cp)));
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Going byte by byte is enough because the bytes of multi-byte UTF-8 characters lie outside
    // the ASCII range.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  // Each text has its own index because matching runes may differ in length, such as "k" and the
  // three-byte Kelvin sign.
  while (i < a.size() && j < b.size()) {
    const auto [ca, na] = decodeRune(a, i);
    const auto [cb, nb] = decodeRune(b, j);
    if (ca != cb) {
      if (ca < 0 || cb < 0) return false;
      // The dotted capital I and the dotless small i have upper and lower
      // case forms but no case folding: each matches only itself.
      if (ca == 0x130 || ca == 0x131 || cb == 0x130 || cb == 0x131) return false;
      const auto la = g_unichar_tolower(static_cast<gunichar>(ca));
      const auto lb = g_unichar_tolower(static_cast<gunichar>(cb));
      // One mapping is not enough: final and ordinary small sigma have different lower-case forms
      // but share a capital, so either match counts.
      if (la != lb && g_unichar_toupper(static_cast<gunichar>(ca)) != g_unichar_toupper(static_cast<gunichar>(cb))) {
        return false;
      }
    }
    i += static_cast<std::size_t>(na);
    j += static_cast<std::size_t>(nb);
  }
  return i == a.size() && j == b.size();
}

std::string quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, n] = decodeRune(s, i);
    if (cp < 0) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
      i += 1;
      continue;
    }
    // The index moves before the switch because its cases continue the outer loop directly.
    i += static_cast<std::size_t>(n);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    const auto ucp = static_cast<gunichar>(cp);
    // Go's IsPrint: letters, marks, numbers, punctuation, symbols and the
    // ASCII space; every other space and all controls are escaped.
    const bool printable = cp == ' ' ||
                           (g_unichar_isprint(ucp) && !g_unichar_isspace(ucp) &&
                            g_unichar_type(ucp) != G_UNICODE_FORMAT);
    if (printable) {
      appendRune(out, ucp);
    } else if (cp < 0x80) {
      out += "\\x";
      out.push_back(hex[(cp >> 4) & 15]);
      out.push_back(hex[cp & 15]);
    } else if (cp < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 15]);
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 15]);
    }
  }
  out += "\"";
  return out;
}

std::optional<std::int64_t> parseInt64Strict(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // With one sign already removed, the next character must be a digit, so "+-5" fails here.
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  // Reading into an unsigned value leaves room for 2^63, the magnitude of the smallest int64.
  std::uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  // from_chars stops at the first non-digit without an error, so the end pointer is what rejects
  // "12x".
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > limit + 1) return std::nullopt;
    // 2^63 does not fit a positive int64, so the minimum is returned directly instead of by
    // negation.
    return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > limit) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// A result of 0 may be a real zero or a failed parse; parseInt64Strict tells them apart.
std::int64_t parseInt64(std::string_view s) { return parseInt64Strict(trimView(s)).value_or(0); }

std::string formatInt(std::int64_t v) {
  // The longest value, the int64 minimum, takes 20 characters, so to_chars cannot run out of room.
  char buf[32];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::string(buf, ptr);
}

namespace {

// A double's shortest round-trip digits and its decimal exponent
// (v = 0.d1d2... × 10^(exp+1)).
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exp = 0;
};

// Needs a finite v, as "inf" and "nan" have no exponent to split at. 31.2304 prints as
// "3.12304e+01" and yields digits "312304" with exp 1.
ShortestDigits shortestDigits(double v) {
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  const std::string_view sci(buf, static_cast<std::size_t>(ptr - buf));
  const auto epos = sci.find('e');
  ShortestDigits out;
  std::string_view mant = sci.substr(0, epos);
  out.negative = !mant.empty() && mant[0] == '-';
  if (out.negative) mant.remove_prefix(1);
  for (char c : mant) {
    if (c != '.') out.digits.push_back(c);
  }
  out.exp = std::stoi(std::string(sci.substr(epos + 1)));
  return out;
}

std::string layoutExponent(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += 'e';
  out += d.exp < 0 ? '-' : '+';
  const int a = d.exp < 0 ? -d.exp : d.exp;
  // Pads the exponent to at least two digits: 0.00001 gives "1e-05".
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

// The shortest digits laid out without an exponent, padded with zeros:
// 1.2345678901234567e20 gives "123456789012345670000", not the double's
// exact integer value.
std::string layoutFixed(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  if (d.exp < 0) {
    // For 0.0001 the digits are "1" and exp is -4, so three zeros go after the point.
    out += "0." + std::string(static_cast<std::size_t>(-d.exp - 1), '0') + d.digits;
    return out;
  }
  // Exponent 1 means two integer digits: "312304" splits into "31.2304". With too few digits,
  // zeros fill up the integer part.
  const auto intLen = static_cast<std::size_t>(d.exp + 1);
  if (d.digits.size() <= intLen) {
    out += d.digits + std::string(intLen - d.digits.size(), '0');
  } else {
    out += d.digits.substr(0, intLen) + "." + d.digits.substr(intLen);
  }
  return out;
}

}  // namespace

std::string formatFloat(double v, char format) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const ShortestDigits d = shortestDigits(v);
  switch (format) {
    case 'e': return layoutExponent(d);
    case 'f': return layoutFixed(d);
    default: return d.exp < -4 || d.exp >= 21 ? layoutExponent(d) : layoutFixed(d);
  }
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, n] = decodeRune(s, i);
    if (cp < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string replaceInvalidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, n] = decodeRune(s, i);
    if (cp < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a suffix longer than
  // s.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Gives one part more than there are separators, empty ones included: "a,,b" makes "a", "", "b",
// and empty text makes one empty part.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string plusV(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ' ';
    out += fields[i].first + ":" + fields[i].second;
  }
  return out + "}";
}

}  // namespace vellomar::base
