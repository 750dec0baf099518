// Placeholder until the shell bridge lands.
import { shellMarker } from "./core";
export const inShell = shellMarker() !== undefined;
