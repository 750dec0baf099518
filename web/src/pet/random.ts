// Chance and the clock hour, behind one small seam so tests can set both.
// The defaults read Math.random and the Date at call time, so a test that
// stubs Math.random or fakes the system time is honoured as well.

export interface RandomSource {
  /** A uniform number in [0, 1). */
  random(): number;
  /** The local clock hour, 0–23. */
  hour(): number;
}

export const systemSource: RandomSource = {
  random: () => Math.random(),
  hour: () => new Date().getHours(),
};

/** A uniform number in [a, b). */
export function randIn(source: RandomSource, a: number, b: number): number {
  return a + (b - a) * source.random();
}
