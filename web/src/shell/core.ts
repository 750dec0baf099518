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

/**
 * Runs a shell command. Rejects with the shell's error text (a string), or
 * with an Error when there is no shell.
 */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const m = shellMarker();
  if (!m) return Promise.reject(new Error("not running in the shell"));
  return m.invoke(command, args ?? {}) as Promise<T>;
}

// The calling page's own window and the screen. Desktop positions and sizes
// are physical pixels.

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface Monitor {
  name: string;
  scaleFactor: number;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

export const cursorPosition = () => invoke<PhysicalPosition>("window_cursor_position");

/** The monitor that contains the point, or null when none does. */
export const monitorFromPoint = (x: number, y: number) =>
  invoke<Monitor | null>("window_monitor_from_point", { x, y });

export const primaryMonitor = () => invoke<Monitor | null>("window_primary_monitor");

export const setPosition = (p: PhysicalPosition) => invoke<null>("window_set_position", { x: p.x, y: p.y });

export const setSize = (s: PhysicalSize) =>
  invoke<null>("window_set_size", { width: s.width, height: s.height });

export const show = () => invoke<null>("window_show");

/** true: pointer input passes through the window to whatever lies below. */
export const setIgnoreCursorEvents = (ignore: boolean) =>
  invoke<null>("window_set_ignore_cursor_events", { ignore });

/** Moves the system cursor; the point is in logical pixels relative to the window's top-left corner. */
export const setCursorPosition = (x: number, y: number) => invoke<null>("window_set_cursor_position", { x, y });

/** A frame for the shell's native pet layer: page boxes as [x, y, w, h] and the display list. */
export interface PetFrameArgs {
  box: readonly number[] | null;
  card: readonly number[] | null;
  /** The pet is after the pointer (see `PetFrame` in overlay/layer.ts). */
  reach?: boolean;
  ops: readonly (readonly (string | number)[])[];
  /** Later pictures of the same frame, each shown `in` ms after it (see `LaterPicture` in overlay/layer.ts). */
  then?: readonly { in: number; box: readonly number[] | null; ops: readonly (readonly (string | number)[])[] }[];
  /** The frame and its later pictures start again every this many ms (see `PetFrame` in overlay/layer.ts). */
  loop?: number;
}

/** Draws the frame on the overlay's native pet layer (the overlay window only). */
export const petFrame = (f: PetFrameArgs) =>
  invoke<null>("pet_frame", {
    box: f.box,
    card: f.card,
    reach: f.reach === true,
    ops: f.ops,
    ...(f.then?.length ? { then: f.then } : {}),
    ...(f.then?.length && f.loop ? { loop: f.loop } : {}),
  });

/** Asks the shell to look at the cursor every `ms` milliseconds and report moves with the event "cursor-moved". */
export const cursorWatch = (ms: number) => invoke<null>("cursor_watch", { ms });
