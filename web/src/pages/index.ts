import "./index.css";
import { PetBrain } from "../pet/brain";
import { inShell } from "../shell/bridge";
import { playCall } from "../voice";
import { listen } from "../shell/event";

(globalThis as Record<string, unknown>).nappity = { brain: new PetBrain(), inShell, playCall, listen };
