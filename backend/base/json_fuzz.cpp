// libFuzzer entry of the JSON reader and writer: any bytes parse or give a
// syntax error, never a crash, a hang or undefined behaviour; what parses
// decodes without a fault and its numbers and texts write back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace json = vellomar::base::json;

namespace {

// Decodes every member into every kind the program asks for and writes
// each scalar back, as the settings and bridge code would.
void exercise(const json::Node& root) {
  std::vector<const json::Node*> work{&root};
  json::Ordered out = json::Ordered::array();
  while (!work.empty()) {
    const json::Node* n = work.back();
    work.pop_back();
    json::Decoder d;
    std::string text;
    bool flag = false;
    std::int64_t wide = 0;
    int narrow = 0;
    double number = 0;
    json::decode(d, *n, text);
    json::decode(d, *n, flag);
    json::decode(d, *n, wide);
    json::decode(d, *n, narrow);
    json::decode(d, *n, number);
    if (out.size() < 64) {
      out.push_back(text);
      out.push_back(number);
      out.push_back(wide);
    }
    (void)n->find("themeMode");
    for (const json::Node& item : n->items) work.push_back(&item);
    for (const json::Member& m : n->members) work.push_back(&m.value);
  }
  (void)json::encode(out, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto node = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (node.ok()) exercise(*node);
  return 0;
}
