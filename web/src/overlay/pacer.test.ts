import { describe, expect, test, vi } from "vitest";
import { MISS_FADE_MS } from "../break/dismiss";
import { AHEAD_MS, BREATHING_FRAME_MS, LAYER_FRAME_MS, LOOP_PICTURE_MS, WALK_FRAME_MS } from "./pacer";
import { overlay } from "./testing";

describe("drawing loop", () => {
  test("a resting pet is drawn at most every 100 ms", () => {
    const o = overlay();
    o.c.brain.settle(o.c.brain.pet.x, 20);
    const update = vi.spyOn(o.c.brain, "update");
    o.t.now = 0;
    const times = [-5, 16, 50, 105.5, 120, 300];
    for (const t of times) o.c.pacer.frame(t);
    expect(update.mock.calls.map((c) => c[0])).toEqual([0, 0.1105, 0.15]);
    expect(o.page.drawn).toBe(3);
    expect(o.frames).toHaveLength(times.length);
  });

  test("a busy pet is drawn every frame, and a frame that throws still asks for the next", () => {
    const o = overlay();
    o.c.brain.begin("walk");
    const update = vi.spyOn(o.c.brain, "update");
    o.c.pacer.frame(10);
    o.c.pacer.frame(26);
    expect(update).toHaveBeenCalledTimes(2);
    update.mockImplementation(() => {
      throw new Error("broken");
    });
    expect(() => o.c.pacer.frame(42)).toThrow("broken");
    expect(o.frames).toHaveLength(3);
  });
});

describe("the shell's native pet layer", () => {
  const gaps = (times: number[]) => times.slice(1).map((t, i) => t - times[i]);

  test("a timer computes the frames, five a second for a pet that only breathes, ten for other still poses, twenty walking, thirty otherwise; the page paints nothing", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    expect([o.c.pacer.drawing, o.frames.length, o.page.drawn]).toEqual(["layer", 0, 0]);
    // Asleep on the floor.
    expect(o.layer.records.map((r) => r[0])).toEqual([0, 200, 400, 600, 800, 1000]);
    const b = o.c.brain;
    b.begin("zoom");
    o.layer.records.length = 0;
    await o.advance(500);
    expect(new Set(gaps(o.layer.records.map((r) => r[0])))).toEqual(new Set([LAYER_FRAME_MS]));
    b.begin("walk");
    b.go(b.pet.x < b.W / 2 ? b.W - 20 : 20, 0, b.S.walk);
    o.layer.records.length = 0;
    await o.advance(500);
    expect(b.pet.pose).toBe("walk");
    expect(new Set(gaps(o.layer.records.map((r) => r[0])).slice(1))).toEqual(new Set([WALK_FRAME_MS]));
    // Not resting, but in its place: one frame to see it stopped, then the slow pace of its pose.
    for (const [pose, gap] of [["sit", BREATHING_FRAME_MS], ["groom", 100]] as const) {
      Object.assign(b.pet, { state: "pause", t: 0, dur: 30, pose, jump: null, nav: null });
      o.layer.records.length = 0;
      await o.advance(1000);
      expect(b.resting).toBe(false);
      expect(gaps(o.layer.records.map((r) => r[0])).slice(2)).toEqual(Array(Math.round(1000 / gap) - 3).fill(gap));
    }
  });

  test("frames say when the pet is after the pointer: on its way, hanging on, not once it is fed", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(300);
    expect(o.layer.sent.at(-1)?.reach).toBe(false);
    o.c.remindNow();
    await o.advance(300);
    expect(o.c.brain.pet.state).toBe("approach");
    expect(o.layer.sent.at(-1)?.reach).toBe(true);
    o.grabbing();
    await o.advance(300);
    expect(o.layer.sent.at(-1)?.reach).toBe(true);
    o.c.brain.release("feed");
    await o.advance(300);
    expect(o.layer.sent.at(-1)?.reach).toBe(false);
  });

  test("only a changed picture is sent: a still pet once, then a new picture, a shown card and a moved card", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    const p = o.c.brain.pet;
    expect(o.layer.sent).toEqual([{ box: [p.x - 30, p.y - 60, 60, 62], card: null, reach: false, ops: [["rect", p.x, p.y, 1, 0]] }]);
    o.layer.picture = 1;
    await o.advance(300);
    o.cardState.hidden = false;
    await o.advance(300);
    o.cardState.left = 40;
    await o.advance(300);
    expect(o.layer.sent.map((f) => [f.ops[0][4], f.card])).toEqual([
      [0, null],
      [1, null],
      [1, [0, 0, 288, 220]],
      [1, [40, 0, 288, 220]],
    ]);
  });

  test("a pet fading out for full-screen work fades over 0.4 s, then nothing is drawn; it comes back the same way", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(100);
    o.page.hiding = true;
    o.layer.records.length = 0;
    await o.advance(600);
    const out = o.layer.records.map((r) => r[1]);
    expect(out.length).toBeGreaterThan(5);
    expect(out.every((a, i) => a > 0 && a < 1 && (i === 0 || a < out[i - 1]))).toBe(true);
    expect(o.layer.sent.at(-1)).toMatchObject({ box: null, ops: [] });
    const sent = o.layer.sent.length;
    await o.advance(1000);
    expect(o.layer.sent).toHaveLength(sent);
    o.page.hiding = false;
    o.layer.records.length = 0;
    await o.advance(600);
    const back = o.layer.records.map((r) => r[1]);
    expect(back.every((a, i) => i === 0 || a > back[i - 1] || a === 1)).toBe(true);
    expect(back.at(-1)).toBe(1);
  });

  test("a pet hidden for full-screen work leaves the frame timer asleep: the status tick lets it live on, and it comes back as soon as the status says so", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    o.status.value = { idleSecs: 0, fullscreen: true, inCall: false };
    await o.c.statusTick();
    await o.advance(1000);
    expect(o.layer.sent.at(-1)).toMatchObject({ box: null, ops: [] });
    const frames = vi.spyOn(o.c.pacer as unknown as { drawFrame: (now: number) => void }, "drawFrame");
    const update = vi.spyOn(o.c.brain, "update");
    for (let i = 0; i < 3; i++) {
      await o.advance(1000);
      await o.c.statusTick();
    }
    expect(frames).not.toHaveBeenCalled();
    expect(update.mock.calls.reduce((t, [dt]) => t + dt, 0)).toBeGreaterThan(2.5);
    o.status.value = { idleSecs: 0, fullscreen: false, inCall: false };
    o.layer.records.length = 0;
    await o.c.statusTick();
    await o.advance(1);
    // It fades in again from the first frame, by at most one frame's worth.
    const alphas = o.layer.records.map((r) => r[1]);
    expect(alphas).toHaveLength(1);
    expect(alphas[0]).toBeGreaterThan(0);
    expect(alphas[0]).toBeLessThanOrEqual(BREATHING_FRAME_MS / 400);
  });

  test("a pet that only breathes goes to the shell once as a loop; the status tick lets it live on, and a change or a pointer close by ends the loop", async () => {
    const o = overlay({ layer: true, loop: 3400, reports: true });
    o.layer.timed = true;
    await o.c.start();
    await o.advance(300);
    const b = o.c.brain;
    expect(b.pet.pose).toBe("sleep");
    const loop = o.layer.sent.at(-1)!;
    expect(loop.loop).toBe(3400);
    // One breath in pictures about LOOP_PICTURE_MS apart, every one inside the loop.
    const n = Math.round(3400 / LOOP_PICTURE_MS);
    expect(loop.then!.map((l) => l.in)).toEqual(Array.from({ length: n - 1 }, (_, i) => Math.round(((i + 1) * 3400) / n)));
    const sent = o.layer.sent.length;
    const update = vi.spyOn(b, "update");
    for (let i = 0; i < 10; i++) {
      await o.advance(1000);
      await o.c.statusTick();
    }
    expect(o.layer.sent).toHaveLength(sent);
    expect(update.mock.calls.reduce((t, [dt]) => t + dt, 0)).toBeCloseTo(10, 0);
    // The pet wakes: frames come again from the next status tick on.
    b.begin("walk");
    b.go(b.pet.x < b.W / 2 ? b.W - 20 : 20, 0, b.S.walk);
    await o.advance(1000);
    await o.c.statusTick();
    await o.advance(100);
    expect(o.layer.sent.length).toBeGreaterThan(sent);
    expect(o.layer.sent.at(-1)!.loop).toBeUndefined();
    // Asleep again in its place, then a pointer close by: frames one by one so that the pet notices it.
    Object.assign(b.pet, { state: "sleep", t: 0, dur: 600, pose: "sleep", jump: null, nav: null });
    await o.advance(1500);
    expect(o.layer.sent.at(-1)!.loop).toBe(3400);
    const looped = o.layer.sent.length;
    o.layer.moved!({ x: b.pet.x, y: b.pet.y - 10 });
    await o.advance(300);
    expect(o.layer.sent.length).toBeGreaterThan(looped);
  });

  test("a kibble dragged from the bag is drawn with the pet at thirty frames a second; a missed one sinks and fades, an eaten one goes", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    o.grabbing();
    await o.advance(300);
    const eaten = o.made.kibble!();
    const missed = o.made.kibble!();
    eaten.moveTo(500, 300);
    missed.moveTo(100, 200);
    o.layer.records.length = o.layer.kibbles.length = 0;
    await o.advance(200);
    expect(new Set(gaps(o.layer.records.map((r) => r[0])))).toEqual(new Set([LAYER_FRAME_MS]));
    expect(o.layer.kibbles.at(-1)).toEqual([{ x: 500, y: 300, alpha: 1 }, { x: 100, y: 200, alpha: 1 }]);
    eaten.eaten();
    missed.missed();
    o.layer.kibbles.length = 0;
    await o.advance(MISS_FADE_MS + 2 * LAYER_FRAME_MS);
    const fading = o.layer.kibbles.filter((k) => k.length > 0).map((k) => k[0]);
    expect(fading.length).toBeGreaterThan(5);
    expect(fading.every((k, i) => k.x === 100 && k.alpha < 1 && (i === 0 || (k.alpha < fading[i - 1].alpha && k.y > fading[i - 1].y)))).toBe(true);
    expect(o.layer.kibbles.at(-1)).toEqual([]);
  });

  test("a still pet's pictures go a second ahead: the page wakes once a second, and the shell shows the breathing", async () => {
    const o = overlay({ layer: true });
    o.layer.timed = true;
    await o.c.start();
    await o.advance(1000);
    expect(o.c.brain.pet.pose).toBe("sleep");
    o.layer.sent.length = 0;
    await o.advance(3000);
    expect(o.layer.sent.length).toBeGreaterThanOrEqual(2);
    expect(o.layer.sent.length).toBeLessThanOrEqual(4);
    for (const f of o.layer.sent) {
      expect(f.then?.map((p) => p.in)).toEqual([200, 400, 600, 800]);
      // Each later picture is the one the page would have drawn then.
      const at = f.ops[0][4] as number;
      expect(f.then?.map((p) => (p.ops[0][4] as number) - at)).toEqual([200, 400, 600, 800]);
    }
  });

  test("a page that slept an hour past its pictures (a suspended machine) moves the pet on by about a second, not an hour", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(1000);
    const update = vi.spyOn(o.c.brain, "update");
    o.t.now += 3600_000;
    await o.advance(AHEAD_MS);
    expect(update.mock.calls.reduce((t, [dt]) => t + dt, 0)).toBeLessThan(2.5);
  });

  test("a walking pet's pictures follow its walk a second ahead, until it arrives", async () => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(500);
    const b = o.c.brain;
    b.begin("walk");
    b.go(b.W - 20, 0, b.S.walk);
    await o.advance(WALK_FRAME_MS);
    o.layer.sent.length = 0;
    const from = b.pet.x;
    await o.advance(2000);
    expect(b.pet.x).toBeGreaterThan(from);
    const batches = o.layer.sent.filter((f) => f.then?.length);
    expect(batches.length).toBeGreaterThanOrEqual(1);
    expect(o.layer.sent.length).toBeLessThanOrEqual(4);
    const f = batches[0];
    expect(f.then?.[0].in).toBe(WALK_FRAME_MS);
    // The box moves on by the walking speed at every picture.
    const xs = [f.box![0], ...f.then!.map((p) => p.box![0])];
    for (let i = 1; i < xs.length; i++) expect(xs[i] - xs[i - 1]).toBeCloseTo(b.S.walk * (WALK_FRAME_MS / 1000), 6);
    // Where the page then finds the pet is where the pictures said it would be.
    const next = o.layer.sent[o.layer.sent.indexOf(f) + 1];
    expect(next.box![0]).toBeCloseTo(xs.at(-1)! + b.S.walk * (WALK_FRAME_MS / 1000), 6);
  });

  test("pictures sent ahead are replaced at once by a reminder, a settings change or a pointer by the pet", async () => {
    const o = overlay({ layer: true, reports: true });
    o.layer.timed = true;
    await o.c.start();
    await o.advance(1000);
    const p = o.c.brain.pet;
    const sentNow = async (act: () => void) => {
      o.layer.sent.length = 0;
      act();
      await o.advance(1);
      return o.layer.sent;
    };
    expect(await sentNow(() => o.c.applySettings({ ...o.c.settings, species: "dog" }))).toHaveLength(1);
    await o.advance(1000);
    const near = await sentNow(() => o.layer.moved!({ x: p.x, y: p.y - 20 }));
    expect(near).toHaveLength(1);
    // A pointer by the pet: frame by frame, so it is seen and clicks on it are taken.
    expect(near[0].then).toBeUndefined();
    o.layer.moved!({ x: p.x - 400, y: p.y - 20 });
    await o.advance(1000);
    const remind = await sentNow(() => o.c.remindNow());
    expect(remind).toHaveLength(1);
    expect(remind[0]).toMatchObject({ reach: true });
  });

  type Overlay = ReturnType<typeof overlay>;
  const unknownCommand = (o: Overlay): void => void (o.layer.answer = () => Promise.reject("unknown command `pet_frame`"));
  const layerLost = (o: Overlay): void => o.layer.lost!();
  test.each([
    ["an older shell answers an unknown command", unknownCommand, "unsupported"],
    ["the shell reports its layer lost", layerLost, "lost"],
  ] as const)("%s: the page paints its own canvas on animation frames from then on", async (_name, fail, why) => {
    const o = overlay({ layer: true });
    await o.c.start();
    await o.advance(200);
    fail(o);
    o.layer.picture = 1;
    // The sleeping pet's pictures go a second ahead: the next frame comes within one.
    await o.advance(AHEAD_MS);
    expect([o.c.pacer.drawing, o.c.pacer.layerLoss]).toEqual(["canvas", why]);
    const sent = o.layer.sent.length;
    await o.advance(1000);
    expect(o.layer.sent).toHaveLength(sent);
    expect(o.frames).toHaveLength(1);
    o.frames[0](o.t.now);
    expect(o.page.drawn).toBe(1);
  });
});
