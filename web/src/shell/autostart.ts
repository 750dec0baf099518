// The launch-at-sign-in switch of the settings page.
import { invoke } from "./core";

export const isEnabled = () => invoke<boolean>("autostart_is_enabled");
export const enable = () => invoke<null>("autostart_enable");
export const disable = () => invoke<null>("autostart_disable");
