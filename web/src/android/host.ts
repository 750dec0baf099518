// Placeholder until the Android pages land.
export function nativeHost(): unknown {
  return (globalThis as Record<string, unknown>).NappityNative;
}
