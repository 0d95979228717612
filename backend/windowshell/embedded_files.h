// Files built into the executable (see cmake/EmbedFiles.cmake).
#pragma once

#include <cstddef>
#include <span>

namespace vellomar::windowshell {

// One built-in file: its path inside the tree ("frontend/dist/index.html",
// "/" separators, no leading "/") and its bytes.
struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};

// The program's page tree: frontend/dist (paths under "frontend/dist/") when
// the pages were built, else the window shell's placeholder page (paths at
// the root of the tree).
std::span<const EmbeddedFile> programPageFiles();

// The page runtime that the shell injects into every page ("page_runtime.js").
std::span<const EmbeddedFile> pageRuntimeFiles();

}  // namespace vellomar::windowshell
