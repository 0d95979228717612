/*
 * Translates between WebKit's custom-scheme requests and the plain request and response values
 * that the answering code works with. One direction copies method, decoded path, full address and
 * headers out of a request; the other wraps an answer's bytes in a stream, adds status, type and
 * headers, and completes the request. No state is kept between calls.
 */
#include "windowshell/gtk_scheme_response.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace vellomar::windowshell {

// Releases no reference to the request: a caller that took one to answer later must drop it
// afterwards.
void finishSchemeRequest(WebKitURISchemeRequest* request, const SchemeResponse& response, const std::string& policy) {
  const std::string_view bytes = response.bytes();
  GInputStream* stream = nullptr;
  if (response.borrowedBody) {
    // Built-in data lives as long as the process: handed over without a copy.
    stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  } else {
    // Copies the body, because WebKit may still read the stream after the response is destroyed.
    GBytes* owned = g_bytes_new(bytes.data(), bytes.size());
    stream = g_memory_input_stream_new_from_bytes(owned);
    g_bytes_unref(owned);
  }
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status),
                                        soup_status_get_phrase(static_cast<guint>(response.status)));
  if (!response.contentType.empty()) webkit_uri_scheme_response_set_content_type(out, response.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers replace the response's own, so they carry the type as well.
  if (!response.contentType.empty()) soup_message_headers_append(headers, "Content-Type", response.contentType.c_str());
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Comes after the response's own headers and replaces, so a policy among them gives way to the
  // caller's.
  soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(out, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, out);
  g_object_unref(out);
  g_object_unref(stream);
}

SchemeRequest schemeRequestOf(WebKitURISchemeRequest* request) {
  SchemeRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method != nullptr ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  req.path = decodePath(path != nullptr ? path : "/");
  // Keeps the path rooted whatever the decoding gave: an empty path becomes "/", and "a/b" becomes
  // "/a/b".
  if (req.path.empty() || req.path.front() != '/') req.path.insert(req.path.begin(), '/');
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  req.uri = uri != nullptr ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // A repeated header name calls back once per value, so its values stay separate entries.
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(list)->emplace_back(name, value);
        },
        &req.headers);
  }
  return req;
}

}  // namespace vellomar::windowshell
