// GNOME Shell 45 and later (ES modules).
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import * as PointerWatcher from 'resource:///org/gnome/shell/ui/pointerWatcher.js';

import {Companion} from './companion.js';

export default class NappityCompanion extends Extension {
    enable() {
        this._companion = new Companion({Clutter, Gio, GLib, Meta}, global, PointerWatcher.getPointerWatcher());
        this._companion.enable();
    }

    disable() {
        this._companion.disable();
        this._companion = null;
    }
}
