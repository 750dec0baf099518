// What the Nappity companion offers over the session bus, shared by both
// extension layouts. A Wayland client sees the pointer only over its own
// surfaces, cannot move it and cannot keep a window above the others; the
// shell can. Every window operation is held to windows of the calling process.
//
// Free of imports, so one file serves both module systems: the caller passes
// the GI modules and the shell's global. assemble.py adds the export line for
// the ES-module layout.

var BUS_NAME = 'app.nappity.Companion';
var OBJECT_PATH = '/app/nappity/Companion';
var INTERFACE_XML = `
<node>
  <interface name="app.nappity.Companion">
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
    <method name="KeepAbove">
      <arg type="s" name="title" direction="in"/>
      <arg type="u" name="windows" direction="out"/>
    </method>
    <property name="FullscreenPid" type="u" access="read"/>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>`;

var VERSION = 1;
const MAX_TITLE = 256;
const MIN_INTERVAL_MS = 16;
const MAX_INTERVAL_MS = 1000;
const INVALID_ARGS = 'org.freedesktop.DBus.Error.InvalidArgs';
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';

var Companion = class {
    // gi: { Gio, GLib, Meta, Clutter }; shell: the shell's `global`;
    // pointerWatcher: the shell's PointerWatcher (polls only while the user is active).
    constructor(gi, shell, pointerWatcher) {
        this._gi = gi;
        this._global = shell;
        this._watcher = pointerWatcher;
        this._watches = new Map(); // sender → { watch, nameWatch, last }
        this._held = new Map(); // MetaWindow → signal ids
        this._wanted = new Map(); // sender → { pid, titles, nameWatch }: windows to hold when they appear
        this._fullscreenPid = 0;
        this._signals = [];
    }

    enable() {
        const { Gio } = this._gi;
        this._bus = Gio.DBus.session;
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbus.export(this._bus, OBJECT_PATH);
        this._ownerId = Gio.bus_own_name_on_connection(this._bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
        const display = this._global.display;
        this._signals.push([display, display.connect('notify::focus-window', () => this._updateFullscreen())]);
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
        for (const [win, ids] of this._held) {
            for (const id of ids)
                win.disconnect(id);
            if (win.is_above())
                win.unmake_above();
        }
        this._held.clear();
        if (this._ownerId)
            Gio.bus_unown_name(this._ownerId);
        this._ownerId = 0;
        if (this._dbus)
            this._dbus.unexport();
        this._dbus = null;
    }

    get FullscreenPid() {
        return this._fullscreenPid;
    }

    get Version() {
        return VERSION;
    }

    GetPointer() {
        const [x, y] = this._global.get_pointer();
        return [x, y];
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
        const sender = invocation.get_sender();
        if (interval !== 0 && (interval < MIN_INTERVAL_MS || interval > MAX_INTERVAL_MS)) {
            invocation.return_dbus_error(INVALID_ARGS,
                `interval ${interval} ms is outside ${MIN_INTERVAL_MS} to ${MAX_INTERVAL_MS}`);
            return;
        }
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

    // Keeps the caller's windows with this title above all others (full-screen
    // ones too) on every workspace, also ones it maps later, for as long as
    // the caller is on the bus; answers how many there are now.
    KeepAboveAsync([title], invocation) {
        if (title.length === 0 || title.length > MAX_TITLE) {
            invocation.return_dbus_error(INVALID_ARGS, `a window title of 1 to ${MAX_TITLE} characters is needed`);
            return;
        }
        const sender = invocation.get_sender();
        this._callerWindows(invocation, title, (windows, pid) => {
            if (!this._wanted.has(sender)) {
                const nameWatch = this._gi.Gio.bus_watch_name_on_connection(this._bus, sender,
                    this._gi.Gio.BusNameWatcherFlags.NONE, null, () => this._forget(sender));
                this._wanted.set(sender, { pid, titles: new Set(), nameWatch });
            }
            this._wanted.get(sender).titles.add(title);
            for (const win of windows)
                this._hold(win);
            this._raiseHeld();
            invocation.return_value(new this._gi.GLib.Variant('(u)', [windows.length]));
        });
    }

    // The stage's context has the backend from GNOME Shell 45 on; Clutter's
    // default backend, all 43 and 44 have, is gone in later ones.
    _seat() {
        const context = this._global.stage?.context;
        const backend = context ? context.get_backend() : this._gi.Clutter.get_default_backend();
        return backend.get_default_seat();
    }

    _hold(win) {
        if (this._held.has(win))
            return;
        win.make_above();
        win.stick();
        this._held.set(win, [win.connect('unmanaged', () => this._held.delete(win))]);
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
        for (const actor of this._global.get_window_actors()) {
            const win = actor.get_meta_window();
            if (!win || this._held.has(win))
                continue;
            for (const { pid, titles } of this._wanted.values()) {
                if (win.get_pid() === pid && titles.has(win.get_title()))
                    this._hold(win);
            }
        }
    }

    _moved(sender, entry, x, y) {
        if (entry.last && entry.last[0] === x && entry.last[1] === y)
            return;
        entry.last = [x, y];
        this._bus.emit_signal(sender, OBJECT_PATH, 'app.nappity.Companion', 'PointerMoved',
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
    _updateFullscreen() {
        const { Meta } = this._gi;
        const display = this._global.display;
        const windows = display.sort_windows_by_stacking(display.list_all_windows()).reverse();
        const front = windows.find(w => !w.minimized && w.showing_on_its_workspace() && !w.is_above() &&
            w.get_window_type() === Meta.WindowType.NORMAL);
        const pid = front && front.is_fullscreen() ? Math.max(0, front.get_pid()) : 0;
        if (pid === this._fullscreenPid)
            return;
        this._fullscreenPid = pid;
        this._dbus.emit_property_changed('FullscreenPid', new this._gi.GLib.Variant('u', pid));
    }
};
