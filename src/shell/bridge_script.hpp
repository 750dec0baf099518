#pragma once
// The marker object injected at document start into every page of our windows.
// Commands travel as one JSON text per message and come back as {ok} or {err};
// events arrive through _dispatch, which the shell calls in every page.

namespace nappity::shell {

inline constexpr const char kBridgeScript[] = R"JS((() => {
  if (window.__NAPPITY__) return;
  const handler = window.webkit.messageHandlers.nappity;
  const post = (message) => new Promise((resolve) => resolve(handler.postMessage(JSON.stringify(message))));
  const unwrap = (text) => {
    const reply = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
    return reply.ok;
  };
  const listeners = new Map();
  let nextId = 1;
  const marker = {
    invoke(command, args) {
      return post({ cmd: command, args: args === undefined ? {} : args }).then(unwrap);
    },
    listen(event, callback) {
      const name = String(event);
      const id = nextId++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, callback);
      return () => {
        const set = listeners.get(name);
        if (set) set.delete(id);
      };
    },
    emit(event, payload) {
      post({ emit: String(event), payload: payload === undefined ? null : payload }).then(unwrap).catch(() => {});
    },
  };
  Object.defineProperty(marker, "_dispatch", {
    value: (event, payloadText) => {
      const set = listeners.get(event);
      if (!set) return;
      const payload = JSON.parse(payloadText);
      for (const callback of [...set.values()]) {
        try {
          callback(payload);
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
    },
  });
  Object.freeze(marker);
  Object.defineProperty(window, "__NAPPITY__", { value: marker, enumerable: false, writable: false, configurable: false });
})();)JS";

inline constexpr const char kDispatchBody[] =
    "const m = window.__NAPPITY__; if (m && m._dispatch) m._dispatch(e, p); return null;";

}  // namespace nappity::shell
