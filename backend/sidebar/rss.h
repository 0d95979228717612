// RSS documents, read with pugixml. A document type declaration is refused
// outright (no entity of a DTD is ever expanded), and a document must be
// UTF-8: one that declares another encoding is refused rather than
// misread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vellomar::sidebar {

struct RssItem {
  std::string title;
  std::string description;
  std::string link;
  std::string guid;
  std::string pubDate;
  std::vector<std::string> categories;  // read, not used
};

struct RssChannel {
  std::string title;
  std::vector<RssItem> items;
};

// The first channel of the document; a document without one has no items.
base::Result<RssChannel> parseRSS(std::string_view body);

}  // namespace vellomar::sidebar
