#include "shell/web_host.hpp"

#include <cstdio>
#include <cstring>
#include <optional>

#include "i18n/i18n.hpp"
#include "pageset/pageset.hpp"
#include "shell/bridge_script.hpp"
#include "shell/event_outbox.hpp"
#include "shell/pages.hpp"
#include "shell/platform.hpp"

namespace nappity::shell {

namespace {

constexpr char kHandlerName[] = "nappity";

Status fail(std::string message) { return Status::fail(std::move(message)); }
Status ok() { return Status::ok({}); }

}  // namespace

// The events on their way to one page.
struct PageEvents {
  WebKitWebView* view = nullptr;
  std::string label;
  EventOutbox box;
};

namespace {

void send_events(const std::shared_ptr<PageEvents>& events);

void on_event_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<PageEvents>> weak(static_cast<std::weak_ptr<PageEvents>*>(data));
  // A page that failed to take an event (reloading, gone) still makes room.
  g_autoptr(GError) error = nullptr;
  const auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  if (auto events = weak->lock()) {
    events->box.finished();
    send_events(events);
  }
}

// Hands the page what it can take now; each reply makes room for the next.
void send_events(const std::shared_ptr<PageEvents>& events) {
  while (auto next = events->box.take()) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(next->name.c_str()));
    g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(next->payload.c_str()));
    // WebKit neither takes nor sinks the floating reference: ours to release.
    const std::unique_ptr<GVariant, FreeWith<g_variant_unref>> arguments(
        g_variant_ref_sink(g_variant_builder_end(&args)));
    // Values travel as arguments, never spliced into code.
    webkit_web_view_call_async_javascript_function(events->view, kDispatchBody, -1, arguments.get(), nullptr, nullptr,
                                                   nullptr, on_event_done,
                                                   new std::weak_ptr<PageEvents>(events));
  }
  if (events->box.waiting() == 0 && events->box.in_flight() == 0) {
    if (const std::size_t dropped = events->box.take_dropped())
      std::fprintf(stderr, "nappity: the %s page was busy; %zu events for it were dropped\n", events->label.c_str(),
                   dropped);
  }
}

// A feature this WebKit does not know is left alone.
void set_feature(WebKitSettings* settings, const char* id, bool on) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* f = webkit_feature_list_get(all, i);
    if (std::strcmp(webkit_feature_get_identifier(f), id) == 0) webkit_settings_set_feature_enabled(settings, f, on);
  }
  webkit_feature_list_unref(all);
}

}  // namespace

void composite_view(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (webkit_settings_get_hardware_acceleration_policy(settings) == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS) return;
  // A small canvas is cheaper drawn on the CPU than through software GL.
  set_feature(settings, "CanvasUsesAcceleratedDrawing", false);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

PageChannel::PageChannel(std::string label, Handler handler)
    : label_(std::move(label)), handler_(std::move(handler)), events_(std::make_shared<PageEvents>()) {
  events_->label = label_;
}

PageChannel::~PageChannel() { stop(); }

void PageChannel::stop() {
  if (inbox_source_) g_source_remove(inbox_source_);
  inbox_source_ = 0;
  for (auto& m : inbox_) webkit_script_message_reply_unref(m.reply);
  inbox_.clear();
}

Status PageChannel::send(std::string event, std::string payload) {
  if (!events_->view) return fail("no page in window " + label_);
  if (!events_->box.push(std::move(event), std::move(payload)))
    return fail("the " + label_ + " page has too many events waiting");
  send_events(events_);
  return ok();
}

gboolean PageChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  // The sender is known from the web view the message came from, never from
  // anything the page says about itself; it is judged now, while the message
  // is the page's latest.
  const char* uri = webkit_web_view_get_uri(self->view_);
  // Taken out of the script value at once, so that a batch of large messages
  // does not hold the JavaScript heap.
  std::string text;
  if (jsc_value_is_string(value)) {
    const std::unique_ptr<GBytes, FreeWith<g_bytes_unref>> bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    text.assign(p ? p : "", size);
  }
  self->inbox_.push_back({std::move(text), GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)),
                          webkit_script_message_reply_ref(reply), uri && is_own_uri(uri)});
  if (!self->inbox_source_) self->inbox_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_inbox, self, nullptr);
  return TRUE;
}

gboolean PageChannel::on_inbox(gpointer data) {
  auto* self = static_cast<PageChannel*>(data);
  Message message = std::move(self->inbox_.front());
  self->inbox_.pop_front();
  // The handler may close this window and end this channel: nothing of it is
  // touched after the call.
  const bool more = !self->inbox_.empty();
  if (!more) self->inbox_source_ = 0;
  const Handler handler = self->handler_;
  std::string answer =
      handler ? handler(message.own_origin, message.text) : std::string(R"({"err":"no command handler"})");
  message.text = {};
  const auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(message.context.get(), answer.c_str()));
  webkit_script_message_reply_return_value(message.reply, result.get());
  webkit_script_message_reply_unref(message.reply);
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

Result<std::unique_ptr<WebHost>> WebHost::start() {
  // One web context for every window: local storage and broadcast channels
  // are shared, and kept in the user's data folder.
  auto data = data_folder();
  if (!data) return Result<std::unique_ptr<WebHost>>::fail(data.error());
  std::unique_ptr<WebHost> host(new WebHost());
  const std::string base = data.value().string();
  const std::string cache = (data.value() / "cache").string();
  const auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  host->context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* context = host->context_.get();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web processes slow their allocator's scavenger as this one does.
  if (auto exe = executable_path()) {
    if (auto dir = web_extensions_directory(exe.value()))
      webkit_web_context_set_web_extensions_directory(context, dir->c_str());
  }
  // The pages read the language from the browser: give them the one the tray speaks.
  const std::string language(i18n::web_language_tag(i18n::ui_language()));
  const gchar* const languages[] = {language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_scheme_request, host.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
  return Result<std::unique_ptr<WebHost>>::ok(std::move(host));
}

WebKitWebView* WebHost::make_view(const app::WindowSpec& spec, PageChannel& page) {
  auto owned_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = owned_content.get();
  const std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>> script(
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  page.message_ = SignalConnection(content, "script-message-with-reply-received::nappity",
                                   G_CALLBACK(PageChannel::on_message), &page);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  page.content_ = std::move(owned_content);

  const auto owned_settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // The pet's voice sounds without a click first.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Our pages draw little and rarely (the pet has its own layer), so no GL:
  // compositing would load a GL driver and keep full-window buffers in both
  // processes: about 50 MB more with the overlay alone and 100 MB with both
  // windows at 1280x800, twice that at 2560x1440.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The setting above covers media elements only; an audio context made
  // without a click stays suspended unless the page's autoplay policy allows
  // sound (its default is "without sound"), so the call at a reminder the
  // countdown or the tray started was silent.
  const auto owned_policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  WebKitWebsitePolicies* policies = owned_policies.get();
  GObject* view = first_view_
                      ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "user-content-manager",
                                              content, "settings", settings, "website-policies", policies, nullptr))
                      : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content, "settings", settings,
                                              "website-policies", policies, nullptr));
  auto* web_view = WEBKIT_WEB_VIEW(view);
  if (!first_view_) first_view_ = web_view;
  ++live_views_;
  g_object_weak_ref(view, +[](gpointer self, GObject*) { --static_cast<WebHost*>(self)->live_views_; }, this);

  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view, &clear);
  }

  // Nothing outside our own pages is ever loaded, and no page opens windows.
  // These handlers carry no data, so they need no disconnecting.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       if (!uri || !is_own_uri(uri)) {
                         webkit_policy_decision_ignore(decision);
                         // Said aloud because a refusal leaves no other trace (the address stays
                         // out: it comes from the page).
                         std::fprintf(stderr, "nappity: a page tried to leave for another address; refused\n");
                         return TRUE;
                       }
                     }
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                  -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
  page.view_ = web_view;
  page.events_->view = web_view;
  return web_view;
}

void WebHost::forget(WebKitWebView* view) {
  if (first_view_ == view) first_view_ = nullptr;
}

void WebHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const pageset::PageFile* file = (uri && path && is_own_uri(uri)) ? pageset::find(path) : nullptr;
  std::optional<std::string> body = file ? pageset::decompress(*file) : std::nullopt;

  int status = 200;
  const char* reason = "OK";
  std::string content_type = "text/plain; charset=utf-8";
  if (!file) {
    status = 404;
    reason = "Not Found";
    body = "not found";
  } else if (!body) {
    status = 500;
    reason = "Internal Server Error";
    body = "damaged page file";
  } else {
    content_type = std::string(file->content_type);
  }

  const gsize size = body->size();
  const std::unique_ptr<GBytes, FreeWith<g_bytes_unref>> bytes(g_bytes_new(body->data(), size));
  const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto owned_response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  WebKitURISchemeResponse* response = owned_response.get();
  webkit_uri_scheme_response_set_status(response, status, reason);
  const std::string mime = content_type.substr(0, content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  const std::string policy = file ? pageset::content_security_policy(*file) : "default-src 'none'";
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace nappity::shell
