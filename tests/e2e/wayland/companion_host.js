// Loads one layout of the companion extension the way its GNOME Shell does,
// with small stand-ins for the shell around it, and enables it on the session
// bus: the extension's own code answers, only the desktop is pretend.
//
//   gjs -m companion_host.js LAYOUT_DIR STANDINS_DIR CALLER_PID [RESOURCE]
//
// LAYOUT_DIR is an assembled extension folder (43: legacy imports, 45: ES
// modules, which then needs RESOURCE: the stand-ins compiled as GNOME Shell's
// resource:///org/gnome/shell). CALLER_PID owns two windows, "Nappity" and
// "Settings"; another process owns a "Nappity" too, and a fourth process a
// full-screen window in front. Lines on stdin drive the desktop:
// "move X Y", "unfullscreen", "focus ID" (the shell gives a window the
// focus, as on a click), "map" (a new "Nappity" of the caller appears below
// the top bar), "disable", "sync" (nothing: its "done" follows every line
// before it); lines on stdout tell what the extension did to it.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import System from 'system';

const [layoutDir, standIns, callerPid, resource] = ARGV;
const say = text => print(text);

class Signals {
    constructor() {
        this._handlers = new Map();
        this._next = 1;
    }

    connect(name, callback) {
        const id = this._next++;
        this._handlers.set(id, [name, callback]);
        return id;
    }

    disconnect(id) {
        if (!this._handlers.delete(id))
            throw new Error(`no handler ${id}`);
    }

    emit(name, ...args) {
        for (const [n, callback] of [...this._handlers.values()]) {
            if (n === name)
                callback(this, ...args);
        }
    }

    get handlers() {
        return this._handlers.size;
    }
}

const group = {
    set_child_above_sibling: actor => say(`raise ${actor.window.id}`),
};

class Window extends Signals {
    constructor(id, pid, title, fullscreen = false) {
        super();
        this.id = id;
        this.minimized = false;
        this._pid = pid;
        this._title = title;
        this._above = false;
        this.fullscreen = fullscreen;
        // Where the window manager puts an ordinary window: below the top bar.
        this.frame = { x: 0, y: 32, width: 1280, height: 800 };
        this.actor = { window: this, get_meta_window: () => this, get_parent: () => group };
    }

    get_monitor() { return 0; }
    get_frame_rect() { return { ...this.frame }; }
    get_maximized() { return 0; }
    move_frame(user, x, y) {
        this.frame.x = x;
        this.frame.y = y;
        say(`place ${this.id} ${x} ${y}${user ? '' : ' (constrained)'}`);
        this.emit('position-changed');
    }

    has_focus() { return display.focus_window === this; }
    focus() { giveFocus(this); }

    get_pid() { return this._pid; }
    get_title() { return this._title; }
    is_above() { return this._above; }
    make_above() { this._above = true; say(`above ${this.id}`); }
    unmake_above() { this._above = false; say(`unabove ${this.id}`); }
    stick() { say(`stick ${this.id}`); }
    showing_on_its_workspace() { return true; }
    get_window_type() { return Meta.WindowType.NORMAL; }
    is_fullscreen() { return this.fullscreen; }
    get_compositor_private() { return this.actor; }
}

const caller = Number(callerPid);
// Bottom to top.
const windows = [
    new Window(1, caller, 'Nappity'),
    new Window(2, caller, 'Settings'),
    new Window(3, caller + 100000, 'Nappity'),
    new Window(4, 4242, 'Film', true),
];
let pointer = [10, 20];

// As mutter: the window is told first, then the focus is the display's.
function giveFocus(win) {
    if (display.focus_window === win)
        return;
    display.focus_window = win;
    say(`focus ${win.id}`);
    win.emit('focus');
    display.emit('notify::focus-window');
}

class Display extends Signals {
    constructor() {
        super();
        this.focus_window = null;
    }

    get_size() { return [1280, 800]; }
    get_monitor_geometry() { return { x: 0, y: 0, width: 1280, height: 800 }; }
    list_all_windows() { return windows.slice(); }
    sort_windows_by_stacking(list) { return list.slice().sort((a, b) => windows.indexOf(a) - windows.indexOf(b)); }
}
const display = new Display();
display.focus_window = windows[3];

const seat = {
    warp_pointer(x, y) {
        pointer = [x, y];
        say(`warp ${x} ${y}`);
    },
};

globalThis.global = {
    display,
    window_group: group,
    stage: { context: { get_backend: () => ({ get_default_seat: () => seat }) } },
    get_pointer: () => [...pointer, 0],
    get_current_time: () => 1,
    get_window_actors: () => windows.map(w => w.actor),
};

const watches = new Set();
globalThis.standInPointerWatcher = {
    addWatch(interval, callback) {
        const watch = { interval, callback, remove: () => watches.delete(watch) };
        watches.add(watch);
        return watch;
    },
};

const metadata = JSON.parse(new TextDecoder().decode(GLib.file_get_contents(`${layoutDir}/metadata.json`)[1]));
let extension;
if (resource) {
    Gio.Resource.load(resource)._register();
    const module = await import(`file://${layoutDir}/extension.js`);
    extension = new module.default(metadata);
} else {
    // As GNOME Shell 43 does: the extension's folder as an importer, then init().
    imports.searchPath.unshift(standIns);
    const saved = imports.searchPath.slice();
    imports.searchPath = [GLib.path_get_dirname(layoutDir)];
    const importer = imports[GLib.path_get_basename(layoutDir)];
    imports.searchPath = saved;
    globalThis.standInExtension = { metadata, imports: importer };
    extension = importer.extension.init(metadata);
}
extension.enable();
say('enabled');

const input = new Gio.DataInputStream({ base_stream: new Gio.UnixInputStream({ fd: 0 }) });
const loop = new GLib.MainLoop(null, false);

function command(line) {
    const [word, ...args] = line.split(' ');
    if (word === 'move') {
        pointer = args.map(Number);
        for (const watch of watches)
            watch.callback(...pointer);
    } else if (word === 'focus') {
        giveFocus(windows.find(w => w.id === Number(args[0])));
    } else if (word === 'map') {
        // Made, then named, then shown with the focus, as mutter does with a new window.
        const win = new Window(windows.length + 1, caller, null);
        windows.push(win);
        display.emit('window-created', win);
        win._title = 'Nappity';
        win.emit('notify::title');
        giveFocus(win);
        win.emit('shown');
    } else if (word === 'unfullscreen') {
        windows[3].fullscreen = false;
        display.emit('in-fullscreen-changed');
    } else if (word === 'disable') {
        extension.disable();
        // Everything the extension connected is let go.
        say(`disabled, handlers ${display.handlers + windows.reduce((n, w) => n + w.handlers, 0)}, watches ${watches.size}`);
    }
    say(`done ${word}`);
}

function next() {
    input.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
        const [line] = stream.read_line_finish_utf8(result);
        if (line === null) {
            loop.quit();
            return;
        }
        try {
            command(line.trim());
        } catch (e) {
            say(`error ${e}`);
        }
        next();
    });
}
next();
loop.run();
System.exit(0);
