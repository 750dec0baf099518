import "./float.css";
import { PetBrain } from "../pet/brain";
import { inShell } from "../shell/bridge";
import { DUE_KEY } from "../mobile/due";
import { nativeHost } from "../android/host";

(globalThis as Record<string, unknown>).nappity = { brain: new PetBrain(), inShell, DUE_KEY, nativeHost };
