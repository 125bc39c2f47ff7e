/*
 * Serves the built-in scheme from the embedded page set. register_page_scheme hands WebKit
 * serve_page with a pointer to the pages. Each request looks its path up among the
 * brotli-compressed bodies, decompresses it and answers with a memory stream typed by
 * page_mime_type. A missing path or a failed decompression finishes the request with a GIO error
 * instead.
 */
#include "platform/gtk/page_scheme.h"

#include <gio/gio.h>

#include "platform/gtk/brotli.h"

namespace platform::gtk {

std::string page_url(const std::string& page) { return local_page_url(page); }

std::string page_mime_type(const std::string& path) {
  auto ends = [&](const char* ext) { return path.ends_with(ext); };
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  // Any other extension, or none, is served as raw bytes.
  return "application/octet-stream";
}

namespace {

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const EmbeddedPages*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto it = pages.brotli_by_path.find(path);
  if (it == pages.brotli_by_path.end()) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto body = brotli_decompress(it->second);
  if (!body) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "page %s: %s", path.c_str(), body.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the body, so the decompressed string may go when the function returns, and
  // the stream keeps its own reference to the bytes.
  auto size = static_cast<gssize>(body->size());
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, size, page_mime_type(path).c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const EmbeddedPages& pages) {
  // The pages are only read; the cast fits the callback's untyped data pointer, and no destroy
  // function is given since the caller owns them.
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page, const_cast<EmbeddedPages*>(&pages),
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_local(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
}

}  // namespace platform::gtk
