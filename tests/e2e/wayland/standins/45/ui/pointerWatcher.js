// Stands in for GNOME Shell's resource:///org/gnome/shell/ui/pointerWatcher.js.
export function getPointerWatcher() {
    return globalThis.standInPointerWatcher;
}
