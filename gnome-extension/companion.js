// What the Nappity companion offers over the session bus, shared by both
// extension layouts. A Wayland client sees the pointer only over its own
// surfaces, cannot move it, place itself or keep a window above the others
// without the focus; the shell can. Every answer and window operation is held
// to the calling process and its own windows.
//
// Free of imports, so one file serves both module systems: the caller passes
// the GI modules and the shell's global. assemble.py adds the export line for
// the ES-module layout.

// The program's side (src/status/companion.hpp) is checked against these two.
var BUS_NAME = 'app.nappity.Companion';
var OBJECT_PATH = '/app/nappity/Companion';
// The interface carries the bus name.
var INTERFACE_XML = `
<node>
  <interface name="${BUS_NAME}">
    <method name="GetPointer">
      <arg type="i" name="x" direction="out"/>
      <arg type="i" name="y" direction="out"/>
    </method>
    <method name="WarpPointer">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="WatchPointer">
      <arg type="u" name="interval_ms" direction="in"/>
    </method>
    <signal name="PointerMoved">
      <arg type="i" name="x"/>
      <arg type="i" name="y"/>
    </signal>
    <method name="HoldOverlay">
      <arg type="s" name="title" direction="in"/>
      <arg type="u" name="windows" direction="out"/>
    </method>
    <method name="FocusOverlay">
      <arg type="b" name="focus" direction="in"/>
    </method>
    <method name="FrontFullscreen">
      <arg type="b" name="fullscreen" direction="out"/>
    </method>
    <signal name="FullscreenChanged">
      <arg type="b" name="fullscreen"/>
    </signal>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

var VERSION = 2;
const MAX_TITLE = 256;
// A program has one overlay; a few titles leave room, and no more are kept.
const MAX_TITLES = 4;
const MIN_INTERVAL_MS = 16;
const MAX_INTERVAL_MS = 1000;
const INVALID_ARGS = 'org.freedesktop.DBus.Error.InvalidArgs';
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const LIMITS_EXCEEDED = 'org.freedesktop.DBus.Error.LimitsExceeded';

var Companion = class {
    // gi: { Gio, GLib, Meta, Clutter }; shell: the shell's `global`;
    // pointerWatcher: the shell's PointerWatcher (polls only while the user is active).
    constructor(gi, shell, pointerWatcher) {
        this._gi = gi;
        this._global = shell;
        this._watcher = pointerWatcher;
        this._watches = new Map(); // sender → { watch, nameWatch, last }
        this._held = new Map(); // MetaWindow → { ids, sender }: overlays held
        this._wanted = new Map(); // sender → { pid, titles, nameWatch, focus, fullscreen }: overlays to hold
        this._seen = new Map(); // MetaWindow → signal ids, until it is held or goes
        this._lastFocus = null; // the window the user works in, never an overlay
        this._signals = [];
    }

    enable() {
        const { Gio } = this._gi;
        this._bus = Gio.DBus.session;
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbus.export(this._bus, OBJECT_PATH);
        this._ownerId = Gio.bus_own_name_on_connection(this._bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
        const display = this._global.display;
        this._lastFocus = display.focus_window;
        this._signals.push([display, display.connect('window-created', (_d, win) => this._watchNew(win))]);
        this._signals.push([display, display.connect('notify::focus-window', () => {
            const win = display.focus_window;
            if (win && !this._held.has(win))
                this._lastFocus = win;
            this._updateFullscreen();
        })]);
        this._signals.push([display, display.connect('in-fullscreen-changed', () => this._updateFullscreen())]);
        this._signals.push([display, display.connect('restacked', () => {
            this._holdWanted();
            this._raiseHeld();
            this._updateFullscreen();
        })]);
        this._updateFullscreen();
    }

    disable() {
        const { Gio } = this._gi;
        for (const [obj, id] of this._signals)
            obj.disconnect(id);
        this._signals = [];
        for (const sender of [...this._watches.keys()])
            this._stopWatch(sender);
        for (const sender of [...this._wanted.keys()])
            this._forget(sender);
        for (const [win, ids] of this._seen) {
            for (const id of ids)
                win.disconnect(id);
        }
        this._seen.clear();
        for (const [win, {ids}] of this._held) {
            this._unplace(win);
            for (const id of ids)
                win.disconnect(id);
            if (win.is_above())
                win.unmake_above();
        }
        this._held.clear();
        this._lastFocus = null;
        if (this._ownerId)
            Gio.bus_unown_name(this._ownerId);
        this._ownerId = 0;
        if (this._dbus)
            this._dbus.unexport();
        this._dbus = null;
    }

    get Version() {
        return VERSION;
    }

    // The pointer is a program's business only while it has a window or an overlay.
    GetPointerAsync(_params, invocation) {
        this._callerWindows(invocation, null, windows => {
            if (!this._mayWatch(invocation, windows))
                return;
            const [x, y] = this._global.get_pointer();
            invocation.return_value(new this._gi.GLib.Variant('(ii)', [x, y]));
        });
    }

    // Whether a window of another program is full screen in front.
    FrontFullscreenAsync(_params, invocation) {
        this._callerWindows(invocation, null, (windows, pid) => {
            if (!this._mayWatch(invocation, windows))
                return;
            invocation.return_value(new this._gi.GLib.Variant('(b)', [this._frontFullscreen(pid)]));
        });
    }

    // Only a program with a window of its own may move the pointer.
    WarpPointerAsync([x, y], invocation) {
        const [w, h] = this._global.display.get_size();
        if (!Number.isInteger(x) || !Number.isInteger(y) || x < 0 || y < 0 || x >= w || y >= h) {
            invocation.return_dbus_error(INVALID_ARGS, `position ${x},${y} is outside the screen (${w} x ${h})`);
            return;
        }
        this._callerWindows(invocation, null, windows => {
            if (windows.length === 0) {
                invocation.return_dbus_error(ACCESS_DENIED, 'the caller has no window');
                return;
            }
            this._seat().warp_pointer(x, y);
            invocation.return_value(null);
            // A warp is no user activity: the pointer watcher may be asleep.
            const entry = this._watches.get(invocation.get_sender());
            if (entry)
                this._moved(invocation.get_sender(), entry, x, y);
        });
    }

    // PointerMoved goes to the caller alone, at most once per interval and
    // only when the pointer moved; 0 stops it. The watch ends with the caller.
    WatchPointerAsync([interval], invocation) {
        if (interval !== 0 && (interval < MIN_INTERVAL_MS || interval > MAX_INTERVAL_MS)) {
            invocation.return_dbus_error(INVALID_ARGS,
                `interval ${interval} ms is outside ${MIN_INTERVAL_MS} to ${MAX_INTERVAL_MS}`);
            return;
        }
        this._callerWindows(invocation, null, windows => {
            if (interval === 0 || this._mayWatch(invocation, windows))
                this._watch(invocation, interval);
        });
    }

    // Answers about the desktop go only to a program with a window or an overlay of its own.
    _mayWatch(invocation, windows) {
        if (windows.length > 0 || this._wanted.has(invocation.get_sender()))
            return true;
        invocation.return_dbus_error(ACCESS_DENIED, 'the caller has no window');
        return false;
    }

    _watch(invocation, interval) {
        const sender = invocation.get_sender();
        const old = this._watches.get(sender);
        if (old) {
            old.watch.remove();
            old.watch = null;
        }
        if (interval === 0) {
            this._stopWatch(sender);
            invocation.return_value(null);
            return;
        }
        const entry = old || { watch: null, nameWatch: 0, last: null };
        if (!old) {
            entry.nameWatch = this._gi.Gio.bus_watch_name_on_connection(this._bus, sender,
                this._gi.Gio.BusNameWatcherFlags.NONE, null, () => this._stopWatch(sender));
            this._watches.set(sender, entry);
        }
        entry.watch = this._watcher.addWatch(interval, (x, y) => this._moved(sender, entry, x, y));
        invocation.return_value(null);
        // The position now, so the caller need not ask.
        const [x, y] = this._global.get_pointer();
        this._moved(sender, entry, x, y);
    }

    // The caller's windows with this title are its overlay, now and mapped
    // later while the caller is on the bus: above all others (full-screen ones
    // too) on every workspace, at their monitor's corner over the whole
    // monitor (the top bar's strut left out of it), and never given the focus
    // unless the caller asks for it. Answers how many there are now.
    HoldOverlayAsync([title], invocation) {
        if (title.length === 0 || title.length > MAX_TITLE) {
            invocation.return_dbus_error(INVALID_ARGS, `a window title of 1 to ${MAX_TITLE} characters is needed`);
            return;
        }
        const sender = invocation.get_sender();
        this._callerWindows(invocation, title, (windows, pid) => {
            let wanted = this._wanted.get(sender);
            if (wanted && !wanted.titles.has(title) && wanted.titles.size >= MAX_TITLES) {
                invocation.return_dbus_error(LIMITS_EXCEEDED, `at most ${MAX_TITLES} overlay titles are kept`);
                return;
            }
            if (!wanted) {
                const nameWatch = this._gi.Gio.bus_watch_name_on_connection(this._bus, sender,
                    this._gi.Gio.BusNameWatcherFlags.NONE, null, () => this._forget(sender));
                wanted = { pid, titles: new Set(), nameWatch, focus: false, fullscreen: null };
                this._wanted.set(sender, wanted);
            }
            wanted.titles.add(title);
            for (const win of windows)
                this._hold(win, sender);
            this._raiseHeld();
            invocation.return_value(new this._gi.GLib.Variant('(u)', [windows.length]));
            this._updateFullscreen();
        });
    }

    // The user pressed into the caller's overlay where it takes the keyboard
    // (its reminder card): it may have the focus until the caller says no more.
    FocusOverlayAsync([focus], invocation) {
        const sender = invocation.get_sender();
        const wanted = this._wanted.get(sender);
        if (!wanted) {
            invocation.return_dbus_error(ACCESS_DENIED, 'the caller holds no overlay');
            return;
        }
        wanted.focus = focus;
        for (const [win, held] of this._held) {
            if (held.sender !== sender)
                continue;
            if (focus)
                win.focus(this._global.get_current_time());
            else if (win.has_focus())
                this._giveBackFocus(win);
        }
        invocation.return_value(null);
    }

    // The stage's context has the backend from GNOME Shell 45 on; Clutter's
    // default backend, all 43 and 44 have, is gone in later ones.
    _seat() {
        const context = this._global.stage?.context;
        const backend = context ? context.get_backend() : this._gi.Clutter.get_default_backend();
        return backend.get_default_seat();
    }

    // Every new window until it is held or goes: its title comes after it
    // is made, and the focus right after that, when it is first shown.
    _watchNew(win) {
        const ids = [
            win.connect('notify::title', () => this._holdWanted()),
            win.connect('unmanaged', () => this._unsee(win)),
        ];
        this._seen.set(win, ids);
        this._holdWanted();
    }

    _unsee(win) {
        const ids = this._seen.get(win);
        if (!ids)
            return;
        for (const id of ids)
            win.disconnect(id);
        this._seen.delete(win);
    }

    _hold(win, sender) {
        if (this._held.has(win))
            return;
        this._unsee(win);
        win.make_above();
        win.stick();
        const ids = [
            win.connect('unmanaged', () => {
                this._unplace(win);
                this._held.delete(win);
                if (this._lastFocus === win)
                    this._lastFocus = null;
            }),
            // The shell gives a window the focus when it is shown and when it is clicked.
            win.connect('focus', () => this._giveBackFocus(win)),
            // The window manager places ordinary windows below the top bar when
            // they are shown, and again on each resize by the program.
            win.connect('shown', () => this._placeSoon(win)),
            win.connect('position-changed', () => this._placeSoon(win)),
            win.connect('size-changed', () => this._placeSoon(win)),
        ];
        this._held.set(win, { ids, sender, place: 0 });
        this._placeSoon(win);
        if (win.has_focus())
            this._giveBackFocus(win);
    }

    // Once the window manager is done with the move at hand.
    _placeSoon(win) {
        const held = this._held.get(win);
        if (!held || held.place)
            return;
        const { GLib } = this._gi;
        held.place = GLib.idle_add(GLib.PRIORITY_HIGH, () => {
            held.place = 0;
            this._place(win);
            return GLib.SOURCE_REMOVE;
        });
    }

    _unplace(win) {
        const held = this._held.get(win);
        if (held?.place)
            this._gi.GLib.source_remove(held.place);
        if (held)
            held.place = 0;
    }

    _place(win) {
        if (!this._held.has(win))
            return;
        if (win.get_maximized())
            win.unmaximize(this._gi.Meta.MaximizeFlags.BOTH);
        const monitor = this._global.display.get_monitor_geometry(win.get_monitor());
        const frame = win.get_frame_rect();
        // A move as the user's own is not held below the top bar.
        if (frame.x !== monitor.x || frame.y !== monitor.y)
            win.move_frame(true, monitor.x, monitor.y);
    }

    // Handing the focus straight back while it is being given means the
    // user's window never hears that it lost it.
    _giveBackFocus(win) {
        const held = this._held.get(win);
        if (!held || this._wanted.get(held.sender)?.focus)
            return;
        const back = this._lastFocus;
        if (back && back !== win && !this._held.has(back) && back.get_compositor_private())
            back.focus(this._global.get_current_time());
    }

    _forget(sender) {
        const wanted = this._wanted.get(sender);
        if (!wanted)
            return;
        this._gi.Gio.bus_unwatch_name(wanted.nameWatch);
        this._wanted.delete(sender);
    }

    // Windows mapped after the request.
    _holdWanted() {
        if (this._wanted.size === 0)
            return;
        for (const win of [...this._seen.keys()]) {
            for (const [sender, { pid, titles }] of this._wanted) {
                if (win.get_pid() === pid && titles.has(win.get_title())) {
                    this._hold(win, sender);
                    break;
                }
            }
        }
    }

    _moved(sender, entry, x, y) {
        if (entry.last && entry.last[0] === x && entry.last[1] === y)
            return;
        entry.last = [x, y];
        this._bus.emit_signal(sender, OBJECT_PATH, BUS_NAME, 'PointerMoved',
            new this._gi.GLib.Variant('(ii)', [x, y]));
    }

    _stopWatch(sender) {
        const entry = this._watches.get(sender);
        if (!entry)
            return;
        if (entry.watch)
            entry.watch.remove();
        if (entry.nameWatch)
            this._gi.Gio.bus_unwatch_name(entry.nameWatch);
        this._watches.delete(sender);
    }

    // The caller's process from the bus, never from anything it says.
    _callerWindows(invocation, title, then) {
        const { Gio, GLib } = this._gi;
        this._bus.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [invocation.get_sender()]),
            new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 1000, null, (bus, result) => {
                let pid;
                try {
                    [pid] = bus.call_finish(result).deepUnpack();
                } catch (e) {
                    invocation.return_dbus_error(ACCESS_DENIED, 'the caller\'s process is not known');
                    return;
                }
                const windows = this._global.get_window_actors()
                    .map(a => a.get_meta_window())
                    .filter(w => w && w.get_pid() === pid && (title === null || w.get_title() === title));
                then(windows, pid);
            });
    }

    // Above-windows share their layer with a focused full-screen window;
    // their actors go to the top of the window group after every restack.
    _raiseHeld() {
        const group = this._global.window_group;
        for (const win of this._held.keys()) {
            const actor = win.get_compositor_private();
            if (actor && actor.get_parent() === group)
                group.set_child_above_sibling(actor, null);
        }
    }

    // What the user sees in front: the top window of the stack, leaving out
    // windows kept above (such as the pet's own overlay) and hidden ones.
    _front() {
        const { Meta } = this._gi;
        const display = this._global.display;
        const windows = display.sort_windows_by_stacking(display.list_all_windows()).reverse();
        return windows.find(w => !w.minimized && w.showing_on_its_workspace() && !w.is_above() &&
            w.get_window_type() === Meta.WindowType.NORMAL);
    }

    // Another program's full-screen window in front: the caller's own does not count.
    _frontFullscreen(pid) {
        const front = this._front();
        return Boolean(front && front.is_fullscreen() && front.get_pid() !== pid);
    }

    // Each program holding an overlay hears of its own answer when it changes.
    _updateFullscreen() {
        for (const [sender, wanted] of this._wanted) {
            const now = this._frontFullscreen(wanted.pid);
            if (now === wanted.fullscreen)
                continue;
            wanted.fullscreen = now;
            this._bus.emit_signal(sender, OBJECT_PATH, BUS_NAME, 'FullscreenChanged',
                new this._gi.GLib.Variant('(b)', [now]));
        }
    }
};
