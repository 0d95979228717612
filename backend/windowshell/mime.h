// Content types of the files the window shell serves.
#pragma once

#include <string_view>

namespace vellomar::windowshell {

// The content type for a file name, from its extension without regard to
// case; text types carry "; charset=utf-8". Unknown extensions give
// "application/octet-stream".
std::string_view mimeTypeForPath(std::string_view path);

}  // namespace vellomar::windowshell
