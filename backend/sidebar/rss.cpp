#include "sidebar/rss.h"

#include <pugixml.hpp>

#include "base/text.h"

namespace vellomar::sidebar {

namespace {

// The element's own character data: its text and CDATA children joined
// (text inside nested elements is not part of it).
std::string ownText(const pugi::xml_node& element) {
  std::string out;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  }
  return out;
}

base::Status checkPrologue(const pugi::xml_document& doc) {
  for (const pugi::xml_node& node : doc.children()) {
    if (node.type() == pugi::node_doctype) {
      return base::Error("feed declares a document type, which is not accepted");
    }
    if (node.type() == pugi::node_declaration) {
      const std::string encoding = base::trim(node.attribute("encoding").value());
      if (!encoding.empty() && !base::equalFold(encoding, "utf-8") && !base::equalFold(encoding, "utf8")) {
        return base::Error("feed is not UTF-8 (encoding " + base::quote(encoding) + ")");
      }
    }
  }
  return base::okStatus();
}

RssItem readItem(const pugi::xml_node& item) {
  RssItem out;
  for (const pugi::xml_node& child : item.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    // A repeated element replaces the earlier one.
    if (name == "title") {
      out.title = ownText(child);
    } else if (name == "description") {
      out.description = ownText(child);
    } else if (name == "link") {
      out.link = ownText(child);
    } else if (name == "guid") {
      out.guid = ownText(child);
    } else if (name == "pubDate") {
      out.pubDate = ownText(child);
    } else if (name == "category") {
      out.categories.push_back(ownText(child));
    }
  }
  return out;
}

}  // namespace

base::Result<RssChannel> parseRSS(std::string_view body) {
  pugi::xml_document doc;
  // Only the five XML entities and numeric references are decoded; the
  // doctype is kept as a node so that it can be refused below. Text made of
  // blanks alone is kept: it separates the pieces of a mixed title.
  const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_declaration | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    return base::Error("parse feed: " + std::string(parsed.description()) + " at offset " +
                       base::formatInt(static_cast<std::int64_t>(parsed.offset)));
  }
  if (auto st = checkPrologue(doc); !st) return st.error();

  // Atom, RSS 1.0 and other formats are not read: the feed fails, naming
  // the element it has instead (the local name, without a prefix).
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "rss") {
    std::string_view name = root.name();
    if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return base::Error("expected element type <rss> but have <" + std::string(name) + ">");
  }

  RssChannel channel;
  const pugi::xml_node node = root.child("channel");
  if (!node) return channel;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "title") {
      channel.title = ownText(child);
    } else if (name == "item") {
      channel.items.push_back(readItem(child));
    }
  }
  return channel;
}

}  // namespace vellomar::sidebar
