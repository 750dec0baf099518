// Mean cost of PetBrain.update over a million simulated frames: a free pet
// with the pointer moving now and then, and a pet in the middle of reminders.
import { afterAll, bench, describe } from "vitest";
import { PetBrain } from "../src/pet/brain";

const FRAMES = 1_000_000;
const runs: Record<string, number[]> = {};

function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function simulate(name: string, remindEvery: number): () => void {
  return () => {
    const rnd = seeded(42);
    const b = new PetBrain({}, { random: seeded(7), hour: () => 14 });
    b.resize(1920, 1040);
    b.pet.y = b.floorY;
    b.setState("sleep", 20);
    // Frame steps of a 60 Hz display with some jitter, prepared outside the timing.
    const dts = new Float64Array(4096);
    for (let i = 0; i < dts.length; i++) dts[i] = 0.012 + rnd() * 0.01;
    const pointers = Array.from({ length: 64 }, () => ({ x: rnd() * 1920, y: rnd() * 1040 }));
    const t0 = performance.now();
    for (let i = 0; i < FRAMES; i++) {
      // The loop's own work (a pointer write every 30 frames, a reminder
      // now and then) is counted in: it is what a page does around update.
      if (i % 30 === 0) b.pointer = pointers[(i / 30) & 63];
      if (remindEvery && i % remindEvery === 0) {
        if (b.mode === "free") b.remind();
        else b.release(i & 1 ? "feed" : "key");
      }
      b.update(dts[i & 4095]);
    }
    const spent = performance.now() - t0;
    (runs[name] ??= []).push((spent / FRAMES) * 1e6);
  };
}

describe("PetBrain.update", () => {
  const opts = { iterations: 3, warmupIterations: 1, time: 0, warmupTime: 0 };
  bench("free life, pointer moving", simulate("free life", 0), opts);
  bench("a reminder every 5000 frames", simulate("reminders", 5000), opts);
});

afterAll(() => {
  for (const [name, ns] of Object.entries(runs)) {
    const mean = ns.reduce((a, b) => a + b, 0) / ns.length;
    console.log(
      `brain update, ${name}: mean ${mean.toFixed(1)} ns per frame, best run ${Math.min(...ns).toFixed(1)} ns ` +
        `(${FRAMES} frames per run, ${ns.length} runs incl. warm-up)`,
    );
  }
});
