// Stands in for GNOME Shell 43's imports.ui.pointerWatcher.
/* exported getPointerWatcher */
var getPointerWatcher = () => globalThis.standInPointerWatcher;
