import { afterEach, describe, expect, test, vi } from "vitest";
import type { Species } from "./domain";

// Times are compared after rounding away float noise of t0 + offset.
const r = (t: number) => Math.round(t * 1e6) / 1e6;

// A recording stand-in for the browser's audio context.
class FakeParam {
  value = 0;
  events: [string, number, number][] = [];
  setValueAtTime(v: number, t: number) {
    this.events.push(["set", v, r(t)]);
  }
  linearRampToValueAtTime(v: number, t: number) {
    this.events.push(["linear", v, r(t)]);
  }
  exponentialRampToValueAtTime(v: number, t: number) {
    this.events.push(["exp", v, r(t)]);
  }
}

class FakeNode {
  targets: unknown[] = [];
  constructor(readonly kind: string) {}
  connect(n: unknown) {
    this.targets.push(n);
    return n;
  }
}

class FakeOscillator extends FakeNode {
  type = "sine";
  frequency = new FakeParam();
  runs: [string, number][] = [];
  onended: (() => void) | null = null;
  constructor() {
    super("osc");
  }
  start(t: number) {
    this.runs.push(["start", r(t)]);
  }
  stop(t: number) {
    this.runs.push(["stop", r(t)]);
  }
}

class FakeContext {
  static made: FakeContext[] = [];
  static failNext = 0;
  currentTime = 2.5;
  state = "running";
  destination = new FakeNode("out");
  oscillators: FakeOscillator[] = [];
  gains: (FakeNode & { gain: FakeParam })[] = [];
  filters: (FakeNode & { type: string; frequency: FakeParam })[] = [];
  resumed = 0;
  constructor() {
    if (FakeContext.failNext > 0) {
      FakeContext.failNext--;
      throw new Error("no audio device");
    }
    FakeContext.made.push(this);
  }
  createOscillator() {
    const o = new FakeOscillator();
    this.oscillators.push(o);
    return o;
  }
  createGain() {
    const g = Object.assign(new FakeNode("gain"), { gain: new FakeParam() });
    this.gains.push(g);
    return g;
  }
  createBiquadFilter() {
    const f = Object.assign(new FakeNode("filter"), { type: "", frequency: new FakeParam() });
    this.filters.push(f);
    return f;
  }
  resume() {
    this.resumed++;
    this.state = "running";
    return Promise.resolve();
  }
  suspend() {
    this.state = "suspended";
    return Promise.resolve();
  }
}

async function freshVoice() {
  vi.resetModules();
  FakeContext.made = [];
  FakeContext.failNext = 0;
  vi.stubGlobal("AudioContext", FakeContext);
  return import("./voice");
}

afterEach(() => vi.unstubAllGlobals());

const t0 = 2.5;
const cat = {
  type: "sawtooth",
  freq: [["set", 520, t0], ["linear", 820, r(t0 + 0.18)], ["linear", 480, r(t0 + 0.45)]],
  gain: [["set", 0, t0], ["linear", 0.12, r(t0 + 0.05)], ["linear", 0, r(t0 + 0.5)]],
  runs: [["start", t0], ["stop", r(t0 + 0.52)]],
};
const dog = {
  type: "square",
  freq: [["set", 320, t0], ["exp", 180, r(t0 + 0.12)]],
  gain: [["set", 0.1, t0], ["exp", 0.001, r(t0 + 0.14)]],
  runs: [["start", t0], ["stop", r(t0 + 0.15)]],
};

function played(c: FakeContext, i: number) {
  const o = c.oscillators[i];
  return { type: o.type, freq: o.frequency.events, gain: c.gains[i].gain.events, runs: o.runs };
}

describe("playCall", () => {
  test.each([
    ["cat", cat],
    ["dog", dog],
    ["Cat", dog],
    ["puppy", dog],
    ["", dog],
  ])("%s: schedule of the call", async (species, want) => {
    const { playCall } = await freshVoice();
    // Words from outside the type bark: a call is never lost.
    playCall(species as Species);
    const c = FakeContext.made[0];
    expect(played(c, 0)).toEqual(want);
  });

  test("oscillator → low-pass 1800 Hz → gain → output", async () => {
    const { playCall } = await freshVoice();
    playCall("cat");
    const c = FakeContext.made[0];
    const [osc, filter, gain] = [c.oscillators[0], c.filters[0], c.gains[0]];
    expect(filter.type).toBe("lowpass");
    expect(filter.frequency.value).toBe(1800);
    expect(osc.targets).toEqual([filter]);
    expect(filter.targets).toEqual([gain]);
    expect(gain.targets).toEqual([c.destination]);
  });

  test("calls share one context and each gets its own nodes", async () => {
    const { playCall } = await freshVoice();
    playCall("cat");
    playCall("dog");
    expect(FakeContext.made).toHaveLength(1);
    const c = FakeContext.made[0];
    expect(c.oscillators).toHaveLength(2);
    expect(played(c, 0).type).toBe("sawtooth");
    expect(played(c, 1)).toEqual(dog);
  });

  test("a context that cannot be made is silent and tried again next call", async () => {
    const { playCall } = await freshVoice();
    FakeContext.failNext = 1;
    expect(() => playCall("cat")).not.toThrow();
    expect(FakeContext.made).toHaveLength(0);
    playCall("cat");
    expect(FakeContext.made).toHaveLength(1);
    expect(FakeContext.made[0].oscillators).toHaveLength(1);
  });

  test("no audio facility, or a node that cannot be made, is silent", async () => {
    const { playCall } = await freshVoice();
    vi.stubGlobal("AudioContext", undefined);
    expect(() => playCall("dog")).not.toThrow();

    vi.stubGlobal("AudioContext", FakeContext);
    playCall("dog");
    const c = FakeContext.made[0];
    c.createGain = () => {
      throw new Error("closed");
    };
    expect(() => playCall("dog")).not.toThrow();
    expect(FakeContext.made).toHaveLength(1);
  });

  test("the context is suspended once the last call sounding has ended, and resumed for the next", async () => {
    const { playCall } = await freshVoice();
    playCall("cat");
    playCall("dog");
    const c = FakeContext.made[0];
    c.oscillators[0].onended!();
    expect(c.state).toBe("running");
    c.oscillators[1].onended!();
    expect(c.state).toBe("suspended");
    playCall("cat");
    expect([c.resumed, c.state]).toEqual([1, "running"]);
  });

  test("a suspended context is asked to resume", async () => {
    const { playCall } = await freshVoice();
    playCall("cat");
    const c = FakeContext.made[0];
    c.state = "suspended";
    playCall("cat");
    expect(c.resumed).toBe(1);
  });
});
