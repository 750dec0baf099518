// Page-side shell events: listen to and emit events that reach every page.
import { shellMarker } from "./core";

export function listen<T = unknown>(event: string, callback: (payload: T) => void): () => void {
  const m = shellMarker();
  if (!m) return () => {};
  return m.listen(event, callback as (payload: unknown) => void);
}

export function emit(event: string, payload?: unknown): void {
  shellMarker()?.emit(event, payload);
}
