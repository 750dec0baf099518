// The phone page's address options.

/** Time factor for trying the page out; anything unusable runs at real speed. */
export function speedFrom(search: string): number {
  const raw = new URLSearchParams(search).get("speed");
  if (raw === null || raw.trim() === "") return 1;
  const v = Number(raw);
  return Number.isFinite(v) && v >= 1 ? v : 1;
}

export function wantsRemind(search: string): boolean {
  return new URLSearchParams(search).has("remind");
}
