#include <libsoup/soup.h>

#include "common/gobject.hpp"
#include "update/https_client.hpp"

namespace nappity::update {

namespace {

std::string take_error(GError* error, const std::string& fallback) {
  std::string message = error ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

bool is_followed_redirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int kMaxRedirects = 10;
// Seconds without progress on a connection before a request gives up, so a stalled
// server cannot hold the update thread for ever.
constexpr guint kIoTimeout = 60;

class SoupHttpClient final : public HttpClient {
 public:
  SoupHttpClient(const std::string& user_agent, const std::optional<std::filesystem::path>& trusted_ca_file)
      : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    session_ = GObjectPtr<SoupSession>::adopt(soup_session_new_with_options(
        "user-agent", user_agent.c_str(), "timeout", kIoTimeout, "idle-timeout", kIoTimeout, nullptr));
    if (trusted_ca_file) {
      GError* error = nullptr;
      const auto db = GObjectPtr<GTlsDatabase>::adopt(g_tls_file_database_new(trusted_ca_file->c_str(), &error));
      if (!db)
        setup_error_ = "cannot read the trusted certificate file: " + take_error(error, "unknown error");
      else
        soup_session_set_tls_database(session_.get(), db.get());
    }
  }

  ~SoupHttpClient() override {
    session_.reset();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  Expected<HttpReply> get(const std::string& url, std::string_view accept) override {
    using R = Expected<HttpReply>;
    if (!setup_error_.empty()) return R::fail(setup_error_);
    const std::string accept_text(accept);
    std::string current = url;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
      if (!is_https_url(current)) return R::fail("refusing an address that is not https: " + current);
      const auto message = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", current.c_str()));
      if (!message) return R::fail("not a valid address: " + current);
      // Redirects are followed here, so that each hop is held to https.
      soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
      soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", accept_text.c_str());

      GError* error = nullptr;
      const std::unique_ptr<GBytes, FreeWith<g_bytes_unref>> body(soup_session_send_and_read(session_.get(), message.get(), nullptr, &error));
      if (!body) return R::fail("request to " + current + " failed: " + take_error(error, "no reply"));
      const guint status = soup_message_get_status(message.get());

      if (is_followed_redirect(status)) {
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
        if (!location) return R::fail("redirect without a Location from " + current);
        const std::unique_ptr<GUri, FreeWith<g_uri_unref>> next(
            g_uri_parse_relative(soup_message_get_uri(message.get()), location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error));
        if (!next) return R::fail("bad redirect from " + current + ": " + take_error(error, location));
        char* text = g_uri_to_string(next.get());
        current = text;
        g_free(text);
        continue;
      }

      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(body.get(), &size));
      HttpReply reply;
      reply.status = static_cast<int>(status);
      if (size > 0) reply.body.assign(data, data + size);
      return R::ok(std::move(reply));
    }
    return R::fail("too many redirects from " + url);
  }

 private:
  GMainContext* context_;
  GObjectPtr<SoupSession> session_;
  std::string setup_error_;
};

}  // namespace

std::unique_ptr<HttpClient> make_https_client(const std::string& user_agent,
                                              const std::optional<std::filesystem::path>& trusted_ca_file) {
  return std::make_unique<SoupHttpClient>(user_agent, trusted_ca_file);
}

}  // namespace nappity::update
