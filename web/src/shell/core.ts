// Page-side access to the shell's command channel. The shell puts its marker
// object into every page it loads before any page script runs.

export interface ShellMarker {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
  emit(event: string, payload?: unknown): void;
}

export const MARKER_NAME = "__NAPPITY__";

export function shellMarker(): ShellMarker | undefined {
  const m = (globalThis as Record<string, unknown>)[MARKER_NAME] as ShellMarker | undefined;
  return m && typeof m.invoke === "function" ? m : undefined;
}

/** Runs a shell command; rejects with the shell's error text, or when there is no shell. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const m = shellMarker();
  if (!m) return Promise.reject(new Error("not running in the shell"));
  return m.invoke(command, args ?? {}) as Promise<T>;
}
