// A page's address options: a time multiplier for trying things out quickly,
// and a reminder soon after start-up.

export interface PageQuery {
  speed: number;
  remind: boolean;
}

export function readQuery(search: string): PageQuery {
  const q = new URLSearchParams(search);
  const raw = q.get("speed");
  const n = raw === null || raw.trim() === "" ? NaN : Number(raw);
  // Time never runs slower than real time, and a word or an endless value runs it at 1.
  const speed = Number.isFinite(n) && n >= 1 ? n : 1;
  return { speed, remind: q.has("remind") };
}
