// GNOME Shell 43 and 44 (legacy imports).
const { Clutter, Gio, GLib, Meta } = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const PointerWatcher = imports.ui.pointerWatcher;

const Me = ExtensionUtils.getCurrentExtension();
const { Companion } = Me.imports.companion;

class Extension {
    enable() {
        this._companion = new Companion({ Clutter, Gio, GLib, Meta }, global, PointerWatcher.getPointerWatcher());
        this._companion.enable();
    }

    disable() {
        this._companion.disable();
        this._companion = null;
    }
}

/* exported init */
function init() {
    return new Extension();
}
