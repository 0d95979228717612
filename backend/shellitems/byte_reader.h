// Bounds-checked little-endian reads from a byte range. Every read checks
// "size <= length - offset" so that an offset near the end never wraps, and
// loads go through memcpy, never through a cast of unaligned bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace vellomar::shellitems {

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::string_view bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  std::string_view bytes() const { return bytes_; }

  bool fits(std::size_t offset, std::size_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  // The sub-range [offset, offset + count), or nullopt when it does not fit.
  std::optional<ByteView> slice(std::size_t offset, std::size_t count) const {
    if (!fits(offset, count)) return std::nullopt;
    return ByteView(bytes_.substr(offset, count));
  }
  std::optional<std::uint16_t> u16(std::size_t offset) const { return load<std::uint16_t>(offset); }
  std::optional<std::uint32_t> u32(std::size_t offset) const { return load<std::uint32_t>(offset); }
  std::optional<std::int32_t> i32(std::size_t offset) const {
    const auto v = u32(offset);
    if (!v) return std::nullopt;
    std::int32_t out;
    std::memcpy(&out, &*v, sizeof out);
    return out;
  }

 private:
  template <typename T>
  std::optional<T> load(std::size_t offset) const {
    if (!fits(offset, sizeof(T))) return std::nullopt;
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, bytes_.data() + offset, sizeof(T));
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | raw[i]);
    return v;
  }

  std::string_view bytes_;
};

}  // namespace vellomar::shellitems
