import "./mobile.css";
import { PetBrain } from "../pet/brain";
import { inShell } from "../shell/bridge";
import { playCall } from "../voice";
import { DUE_KEY } from "../mobile/due";

(globalThis as Record<string, unknown>).nappity = { brain: new PetBrain(), inShell, playCall, DUE_KEY };
