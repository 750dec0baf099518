import "./settings.css";
import { inShell } from "../shell/bridge";
import { isEnabled } from "../shell/autostart";
import { listen } from "../shell/event";

(globalThis as Record<string, unknown>).nappity = { inShell, isEnabled, listen };
