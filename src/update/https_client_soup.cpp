/*
 * Fetches one address at a time over HTTPS with libsoup, presenting its asynchronous calls as a
 * blocking get. The client owns a main context, and each send or read starts an operation and then
 * runs that context until the callback reports back. The deadline timer sits on the same context,
 * so it can cancel whatever is being waited for. Redirects are followed by hand, and the body is
 * read in chunks under a size cap. Construction, use and destruction belong on one thread, because
 * the context is that thread's default in between.
 */
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>

#include "common/gobject.hpp"
#include "update/https_client.hpp"

namespace nappity::update {

namespace {

// Takes over the error and frees it, so the caller must not use its pointer afterwards. A null
// error gives the fallback text.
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
constexpr gsize kChunk = 64 * 1024;

// One download's deadline: when it passes, whatever is under way is cancelled.
class Deadline {
 public:
  // The context must be the one that wait_for runs, or the timer would never fire. The clock
  // starts here, not at the first request.
  Deadline(GMainContext* context, std::chrono::seconds limit)
      : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
        source_(g_timeout_source_new(static_cast<guint>(std::chrono::milliseconds(limit).count()))),
        seconds_(limit.count()) {
    // The callback gets a bare pointer to this object, which is why the object cannot be copied
    // and the destructor has to remove the source.
    g_source_set_callback(source_, &Deadline::expire, this, nullptr);
    g_source_attach(source_, context);
  }
  ~Deadline() {
    // Destroying detaches the timer so that it cannot call into a dead object, and the unref gives
    // back the reference from its creation. Both are also right after the timer has fired, since
    // that reference is still held.
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool passed() const { return passed_; }
  std::string error(const std::string& url) const {
    return "the download from " + url + " took longer than " + std::to_string(seconds_) + " s";
  }

 private:
  static gboolean expire(gpointer self) {
    auto* deadline = static_cast<Deadline*>(self);
    // Set before cancelling, so that whatever the cancellation sets off already sees why. get uses
    // the flag to tell a timeout from other failures.
    deadline->passed_ = true;
    g_cancellable_cancel(deadline->cancellable_.get());
    return G_SOURCE_REMOVE;
  }
  GObjectPtr<GCancellable> cancellable_;
  GSource* source_;
  long long seconds_;
  bool passed_ = false;
};

using Stream = GObjectPtr<GInputStream>;

class SoupHttpClient final : public HttpClient {
 public:
  SoupHttpClient(const std::string& user_agent, const std::optional<std::filesystem::path>& trusted_ca_file)
      : context_(g_main_context_new()) {
    // GIO delivers asynchronous results to the context that is the thread's default when a call
    // starts. Without this push they would go elsewhere and wait_for would not see them.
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
    // The session goes first, while its context still exists. The pop must happen on the thread
    // that did the push.
    session_.reset();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  Expected<HttpReply> get(const std::string& url, std::string_view accept, const DownloadLimits& limits) override {
    using R = Expected<HttpReply>;
    if (!setup_error_.empty()) return R::fail(setup_error_);
    const std::string accept_text(accept);
    // One deadline covers all hops and the body, so a chain of slow redirects does not get fresh
    // time at each step.
    Deadline deadline(context_, limits.deadline);
    std::string current = url;
    // Hop 0 is the first request, so up to 11 requests are sent and 10 redirects followed. If the
    // eleventh reply is a redirect too, the loop ends in the error below.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
      // Checked on every round, so an address taken from a redirect is tested before anything is
      // sent to it.
      if (!is_https_url(current)) return R::fail("refusing an address that is not https: " + current);
      const auto message = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", current.c_str()));
      if (!message) return R::fail("not a valid address: " + current);
      // Redirects are followed here, so that each hop is held to https.
      soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
      soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", accept_text.c_str());

      GError* error = nullptr;
      Stream stream = send(message.get(), deadline.cancellable(), &error);
      if (!stream) {
        if (deadline.passed()) {
          g_clear_error(&error);
          return R::fail(deadline.error(current));
        }
        return R::fail("request to " + current + " failed: " + take_error(error, "no reply"));
      }
      const guint status = soup_message_get_status(message.get());
      SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());

      if (is_followed_redirect(status)) {
        // The redirect's own body is never read.
        drop(std::move(stream));
        const char* location = soup_message_headers_get_one(headers, "Location");
        if (!location) return R::fail("redirect without a Location from " + current);
        // A Location may be relative, so it is resolved against the address just asked: a bare
        // path such as /b keeps the scheme and host.
        const std::unique_ptr<GUri, FreeWith<g_uri_unref>> next(g_uri_parse_relative(
            soup_message_get_uri(message.get()), location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error));
        if (!next) return R::fail("bad redirect from " + current + ": " + take_error(error, location));
        // The text is allocated by GLib. It is copied into current before it is freed.
        char* text = g_uri_to_string(next.get());
        current = text;
        g_free(text);
        continue;
      }

      HttpReply reply;
      reply.status = static_cast<int>(status);
      if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        const goffset declared = soup_message_headers_get_content_length(headers);
        // A declared size over the cap is refused before memory is reserved for it. Replies
        // without a declared length skip this test and are held to the cap in read_body.
        if (declared < 0 || static_cast<std::uint64_t>(declared) > limits.max_bytes) {
          drop(std::move(stream));
          return R::fail("the reply from " + current + " declares " + std::to_string(declared) +
                         " bytes, more than the " + std::to_string(limits.max_bytes) + " allowed");
        }
        reply.body.reserve(static_cast<std::size_t>(declared));
      }
      auto read = read_body(stream.get(), limits.max_bytes, deadline.cancellable(), reply.body);
      drop(std::move(stream));
      if (!read)
        return R::fail(deadline.passed() ? deadline.error(current) : "the reply from " + current + " " + read.error());
      return R::ok(std::move(reply));
    }
    return R::fail("too many redirects from " + url);
  }

 private:
  // Runs this client's own main context until a callback sets done.
  void wait_for(const bool& done) {
    while (!done) g_main_context_iteration(context_, TRUE);
  }

  Stream send(SoupMessage* message, GCancellable* cancellable, GError** error) {
    // Lives on this stack frame while the callback writes to it. That works because the function
    // does not return before the callback has run, and a cancelled send ends in the callback too.
    struct Sent {
      bool done = false;
      GInputStream* stream = nullptr;
      GError* error = nullptr;
    } sent;
    soup_session_send_async(
        session_.get(), message, G_PRIORITY_DEFAULT, cancellable,
        [](GObject* session, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Sent*>(data);
          s->stream = soup_session_send_finish(SOUP_SESSION(session), result, &s->error);
          s->done = true;
        },
        &sent);
    wait_for(sent.done);
    // Passes ownership of the error to the caller, whose pointer must be null on entry. The null
    // stream returned with it is what get tests for.
    if (!sent.stream) g_propagate_error(error, sent.error);
    return Stream::adopt(sent.stream);
  }

  // Appends the body to out in chunks; a body longer than max_bytes is cut off there and refused.
  Step read_body(GInputStream* stream, std::size_t max_bytes, GCancellable* cancellable,
                 std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> chunk(kChunk);
    for (;;) {
      // One byte past the cap is enough to tell that the body is too long.
      const std::size_t room = max_bytes - out.size() + 1;
      struct Read {
        bool done = false;
        gssize size = -1;
        GError* error = nullptr;
      } read;
      g_input_stream_read_async(
          stream, chunk.data(), std::min(chunk.size(), room), G_PRIORITY_DEFAULT, cancellable,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<Read*>(data);
            r->size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &r->error);
            r->done = true;
          },
          &read);
      wait_for(read.done);
      if (read.size < 0) return Step::fail("broke off: " + take_error(read.error, "read failed"));
      // Zero bytes means the end of the body. A body of exactly max_bytes gets here too, after one
      // more read with room for a single byte.
      if (read.size == 0) return ok();
      const auto size = static_cast<std::size_t>(read.size);
      if (size >= room) return Step::fail("is longer than " + std::to_string(max_bytes) + " bytes");
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }

  // Lets go of a reply whether or not its body was read: libsoup closes an unfinished body by
  // dropping the connection, not by reading the rest.
  static void drop(Stream stream) { g_input_stream_close(stream.get(), nullptr, nullptr); }

  GMainContext* context_;
  GObjectPtr<SoupSession> session_;
  // Empty when construction went well. A constructor cannot return an error, so an unreadable
  // certificate file is remembered here and reported by each get, before any request is made.
  std::string setup_error_;
};

}  // namespace

std::unique_ptr<HttpClient> make_https_client(const std::string& user_agent,
                                              const std::optional<std::filesystem::path>& trusted_ca_file) {
  return std::make_unique<SoupHttpClient>(user_agent, trusted_ca_file);
}

}  // namespace nappity::update
