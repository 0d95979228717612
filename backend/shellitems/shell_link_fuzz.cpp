// libFuzzer entry of the shell-link reader: any bytes give a record or an
// error, never a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shellitems/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = vellomar::shellitems::parseShellLink(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.ok()) {
    // Touch every field so a bad string is noticed by the sanitizers.
    volatile std::size_t total = result->TargetPath.size() + result->Arguments.size() +
                                 result->WorkingDirectory.size() + result->IconLocation.size() +
                                 result->Description.size();
    (void)total;
  }
  return 0;
}
