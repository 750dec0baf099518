// Stands in for GNOME Shell 43's imports.misc.extensionUtils.
/* exported getCurrentExtension */
var getCurrentExtension = () => globalThis.standInExtension;
