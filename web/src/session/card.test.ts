import { describe, expect, test } from "vitest";
import { fillCard, type CardPart } from "./card";

const part = (): CardPart => ({ hidden: false, textContent: "" });

describe("fillCard", () => {
  test("shows the offered parts, hides the others and writes the note and the name", () => {
    const p = { bag: part(), hold: part(), later: part(), awayNote: part(), name: part() };
    fillCard(p, { bag: true, hold: false, away: true, awayText: "離開", later: false, name: "小黑" });
    expect([p.bag.hidden, p.hold.hidden, p.awayNote.hidden, p.later.hidden]).toEqual([false, true, false, true]);
    expect([p.awayNote.textContent, p.name.textContent]).toEqual(["離開", "小黑"]);
    fillCard(p, { bag: false, hold: true, away: false, awayText: "", later: true, name: "奶茶" });
    expect([p.bag.hidden, p.hold.hidden, p.awayNote.hidden, p.later.hidden]).toEqual([true, false, true, false]);
    expect(p.name.textContent).toBe("奶茶");
  });

  test("a card without a note or a name gets only its buttons filled", () => {
    const p = { bag: part(), hold: part(), later: part() };
    expect(() => fillCard(p, { bag: false, hold: true, away: true, awayText: "x", later: true, name: "n" })).not.toThrow();
    expect([p.bag.hidden, p.hold.hidden, p.later.hidden]).toEqual([true, false, false]);
  });
});
