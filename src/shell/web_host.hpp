#pragma once
// The web side of the shell: one web context for every page, our scheme served from the page
// set, the pages' views, and the messages between the shell and each page.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell_api.hpp"
#include "common/gobject.hpp"
#include "common/result.hpp"

namespace nappity::shell {

struct PageEvents;

// One page's way to and from the shell: the messages it sends, handled one per turn of the
// main loop, and the events the shell sends it, which wait while the page is busy.
class PageChannel {
 public:
  // Answers one message of the page with the reply text handed back to it. It may close the
  // window, and so end this channel: nothing of the channel is touched after it.
  using Handler = std::function<std::string(bool own_origin, std::string_view text)>;
  PageChannel(std::string label, Handler handler);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Queues an event for the page and hands it over as soon as the page can take it.
  Status send(std::string event, std::string payload);
  // The page's messages still waiting are not answered: WebKit fails their promises when
  // the last reference to each reply goes.
  void stop();

 private:
  friend class WebHost;
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_inbox(gpointer self);

  std::string label_;
  Handler handler_;
  WebKitWebView* view_ = nullptr;  // its window's child
  GObjectPtr<WebKitUserContentManager> content_;
  // Shared with the replies WebKit has yet to deliver, which may outlive the page.
  std::shared_ptr<PageEvents> events_;
  // WebKit hands over all messages that arrived at once, and the tray and the bus would wait
  // for the whole batch. Each keeps its reply until it is answered.
  struct Message {
    std::string text;
    GObjectPtr<JSCContext> context;
    WebKitScriptMessageReply* reply = nullptr;
    bool own_origin = false;
  };
  std::deque<Message> inbox_;
  guint inbox_source_ = 0;
  // Last, so the handler is gone before anything it uses.
  SignalConnection message_;
};

// From now on the view is drawn through compositing (software GL), as a page drawing the pet
// on its own canvas, which moves every frame, needs to leave no trail.
void composite_view(WebKitWebView* view);

class WebHost {
 public:
  // The web context, keeping its storage in the user's data folder; fails without one.
  static Result<std::unique_ptr<WebHost>> start();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // A view for a window of `spec`, loading nothing yet; its messages go through `page`.
  WebKitWebView* make_view(const app::WindowSpec& spec, PageChannel& page);
  // The view of a window that goes: later views no longer share its web process.
  void forget(WebKitWebView* view);
  // Web views not yet finalized: a closed window must not keep its own.
  int live_views() const { return live_views_; }

 private:
  WebHost() = default;
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer);

  GObjectPtr<WebKitWebContext> context_;
  WebKitWebView* first_view_ = nullptr;  // later views share its web process
  int live_views_ = 0;
};

}  // namespace nappity::shell
