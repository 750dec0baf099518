import { describe, expect, test } from "vitest";
import { EMPTY_FRAME, LayerSender, REFUSALS_BEFORE_GIVING_UP, type LayerLoss, type PetFrame } from "./layer";

const frame = (x: number, card: PetFrame["card"] = null): PetFrame => ({
  box: [x - 5, 0, 10, 10],
  card,
  ops: [["beginPath"], ["rect", x, 0, 1, 1], ["fillStyle", 1, 2, 3, 1], ["fill"]],
});

/** A sender over a fake shell whose answers the test gives one by one. */
function sender() {
  const sent: PetFrame[] = [];
  const answers: { ok: () => void; fail: (e: unknown) => void }[] = [];
  const losses: LayerLoss[] = [];
  const s = new LayerSender(
    (f) => {
      sent.push(f);
      return new Promise((ok, fail) => answers.push({ ok: () => ok(null), fail }));
    },
    (why) => losses.push(why),
  );
  const settle = () => new Promise((r) => setTimeout(r, 0));
  /** Answers the oldest frame still on its way. */
  const answer = async (e?: unknown) => {
    const a = answers.shift()!;
    if (e === undefined) a.ok();
    else a.fail(e);
    await settle();
  };
  return { s, sent, losses, answer };
}

describe("sending frames to the layer", () => {
  test("a picture equal to the last one sent is not sent again; a new picture or card rectangle is", async () => {
    const o = sender();
    o.s.offer(frame(1));
    await o.answer();
    o.s.offer(frame(1));
    o.s.offer({ ...frame(1), ops: frame(1).ops.map((op) => [...op]) as PetFrame["ops"] });
    expect(o.sent).toHaveLength(1);
    o.s.offer(frame(2));
    await o.answer();
    o.s.offer(frame(2, [10, 20, 288, 200]));
    await o.answer();
    o.s.offer(frame(2, [10, 21, 288, 200]));
    expect(o.sent.map((f) => [f.ops[1][1], f.card?.[1]])).toEqual([[1, undefined], [2, undefined], [2, 20], [2, 21]]);
  });

  test("one frame on its way at a time: the newest picture waits, an older waiting one is dropped", async () => {
    const o = sender();
    o.s.offer(frame(1));
    o.s.offer(frame(2));
    o.s.offer(frame(3));
    expect(o.sent).toHaveLength(1);
    await o.answer();
    expect(o.sent.map((f) => f.ops[1][1])).toEqual([1, 3]);
    // Back to the picture on its way: nothing waits any more.
    o.s.offer(frame(4));
    o.s.offer(frame(3));
    await o.answer();
    expect(o.sent).toHaveLength(2);
  });

  test("a refused frame leaves the layer on the last frame it took and the same picture is offered again", async () => {
    const o = sender();
    o.s.offer(frame(1));
    await o.answer();
    o.s.offer(frame(2));
    await o.answer("frame refused: op 3 (arc): arguments must be finite numbers of at most 1e6");
    o.s.offer(frame(2));
    await o.answer();
    expect(o.sent.map((f) => f.ops[1][1])).toEqual([1, 2, 2]);
    expect([o.losses, o.s.active]).toEqual([[], true]);
  });

  test(`${REFUSALS_BEFORE_GIVING_UP} refusals in a row empty the layer and give it up`, async () => {
    const o = sender();
    for (let i = 0; i < REFUSALS_BEFORE_GIVING_UP; i++) {
      o.s.offer(frame(i));
      await o.answer("frame refused: too many ops: 9000, at most 8192");
    }
    expect(o.losses).toEqual(["refused"]);
    expect(o.sent.at(-1)).toEqual(EMPTY_FRAME);
    o.s.offer(frame(99));
    expect(o.sent).toHaveLength(REFUSALS_BEFORE_GIVING_UP + 1);
  });

  test.each([
    ["an older shell's unknown command", "unknown command `pet_frame`"],
    ["a window without a layer", "the window pet has no pet layer"],
    ["a bridge that is gone", new Error("not running in the shell")],
  ])("%s gives the layer up at once and sends nothing more", async (_name, error) => {
    const o = sender();
    o.s.offer(frame(1));
    o.s.offer(frame(2));
    await o.answer(error);
    expect([o.losses, o.s.active, o.sent.length]).toEqual([["unsupported"], false, 1]);
  });

  test("after a stop nothing is sent, even a frame that was waiting", async () => {
    const o = sender();
    o.s.offer(frame(1));
    o.s.offer(frame(2));
    o.s.stop();
    await o.answer();
    o.s.offer(frame(3));
    expect(o.sent).toHaveLength(1);
    expect(o.losses).toEqual([]);
  });
});
