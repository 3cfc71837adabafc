import { describe, expect, it } from "vitest";
import { clamp, easeOutBack, fract, hash01, ramp } from "./easing";
import { nextSceneTime } from "./engine";
import { frameStep } from "./heroLoop";
import { letterPhase, windowSource } from "./letterColumns";
import { fallbackBox, layoutTitle, type WordMeasure } from "./layout";

// A font whose letters are as wide as given (in em, before spacing) and whose ink stands
// 0.7 em above the baseline and 0.05 em below it; spacing follows every letter.
const font = (widths: Record<string, number> = {}, ink = { ascent: 0.7, descent: 0.05 }): WordMeasure => ({
  advance: (text, size, spacing) => [...text].reduce((sum, ch) => sum + (widths[ch] ?? 0.6) * size + spacing, 0),
  ink: (_text, size) => ({ ascent: ink.ascent * size, descent: ink.descent * size }),
});

describe("fitting the word into the title box", () => {
  it.each([
    // 5 letters of 0.6 em with -2 px spacing: 290 px at 100 px; ink 75 px at 100 px.
    { what: "a wide, low box: the height decides", box: { x: 40, y: 100, w: 1000, h: 150 }, size: (100 * 150 * 0.8) / 75 },
    { what: "a narrow, tall box: the width decides", box: { x: 10, y: 0, w: 290, h: 600 }, size: 100 },
  ])("$what", ({ box, size }) => {
    const title = layoutTitle("WORDS", [], box, font());
    expect(title.size).toBeCloseTo(size, 9);
    const ink = 0.75 * title.size;
    // The ink is centred in the box, the baseline at the ink's top plus the ascent.
    expect(title.top).toBeCloseTo(box.y + (box.h - ink) / 2, 9);
    expect(title.bottom - title.top).toBeCloseTo(ink, 9);
    expect(title.baseline).toBeCloseTo(title.top + 0.7 * title.size, 9);
    // No wider than the box.
    expect(title.edges.at(-1)! - box.x).toBeLessThanOrEqual(box.w + 1e-9);
  });

  it("letter edges follow the advances of the word's first letters, with the spacing scaled to the size", () => {
    const title = layoutTitle("WIDE", [], { x: 20, y: 0, w: 1000, h: 200 }, font({ W: 1, I: 0.3, D: 0.7, E: 0.6 }));
    const s = title.size, gap = -0.02 * s;
    expect(title.edges.map((e) => e - 20)).toEqual([0, s + gap, 1.3 * s + 2 * gap, 2 * s + 3 * gap, 2.6 * s + 4 * gap].map((e) => expect.closeTo(e, 9)));
  });

  it.each([
    { split: [], parts: [[0, 9]] },
    { split: [3], parts: [[0, 3], [3, 9]] },
    { split: [3, 5], parts: [[0, 3], [3, 5], [5, 9]] },
  ])("split $split gives parts $parts", ({ split, parts }) => {
    const title = layoutTitle("DOTWRIGHT", split, { x: 0, y: 0, w: 900, h: 200 }, font());
    expect(title.parts.map((p) => [p.from, p.to])).toEqual(parts);
    for (const p of title.parts) expect([p.x0, p.x1]).toEqual([title.edges[p.from], title.edges[p.to]]);
  });

  it("glyphs that report no ink are taken as 72 px high at the probe size", () => {
    const title = layoutTitle("AB", [], { x: 0, y: 0, w: 10_000, h: 90 }, font({}, { ascent: 0, descent: 0 }));
    expect(title.size).toBeCloseTo((100 * 90 * 0.8) / 72, 9);
  });

  it("a box with no room still gives a drawable size", () => {
    const title = layoutTitle("AB", [], fallbackBox(60, 100), font());
    expect(title.size).toBe(1);
  });

  it("the stage without a title slot uses the fallback box", () => {
    expect(fallbackBox(1000, 500)).toEqual({ x: 40, y: 100, w: 920, h: 200 });
  });
});

describe("scene time", () => {
  const scene = { loop: 9, still: 5.5, hold: [1.4, 4.2] as const };
  it.each([
    { what: "still: always the still time", t: 2, dt: 0.05, still: true, held: true, next: 5.5 },
    { what: "running: real time", t: 2, dt: 0.04, still: false, held: false, next: 2.04 },
    { what: "running: wraps at the loop", t: 8.98, dt: 0.05, still: false, held: false, next: 0.03 },
    { what: "held after the window: jumps back to its end", t: 6, dt: 0.016, still: false, held: true, next: 4.2 },
    { what: "held before the window: jumps to its start", t: 0.2, dt: 0.016, still: false, held: true, next: 1.4 },
    { what: "held inside: creeps at a ten-thousandth", t: 2, dt: 0.05, still: false, held: true, next: 2.000005 },
  ])("$what", ({ t, dt, still, held, next }) => {
    expect(nextSceneTime(scene, t, dt, still, held)).toBeCloseTo(next, 9);
  });

  it("a scene without a hold window runs on under the pointer", () => {
    expect(nextSceneTime({ loop: 9, still: 5 }, 6, 0.05, false, true)).toBeCloseTo(6.05, 9);
  });

  it.each([
    { previous: null, now: 5000, dt: 0 },
    { previous: 1000, now: 1016, dt: 0.016 },
    // A stalled or throttled page steps at most 0.05 s.
    { previous: 1000, now: 4000, dt: 0.05 },
  ])("the step from $previous to $now is $dt s", ({ previous, now, dt }) => {
    expect(frameStep(now, previous)).toBeCloseTo(dt, 9);
  });
});

describe("the letter reveal", () => {
  it.each([
    { what: "before its entry", t: 0.99, i: 0, phase: null },
    { what: "the second letter, one stagger later", t: 1.05, i: 1, phase: null },
    { what: "in place", t: 2, i: 0, phase: { enter: 1, exit: 0 } },
    { what: "gone after its exit", t: 7.5, i: 2, phase: null },
    { what: "the third letter still sinking", t: 7.45, i: 2, phase: { enter: 1, exit: ramp(7.45, 7.1, 7.5) ** 2 } },
  ])("$what", ({ t, i, phase }) => {
    const got = letterPhase(t, i, 1, 7, 0.07);
    if (phase === null) expect(got).toBeNull();
    else expect(got).toEqual({ enter: expect.closeTo(phase.enter, 9), exit: expect.closeTo(phase.exit, 9) });
  });

  it("rises with a slight overshoot", () => {
    const path = Array.from({ length: 56 }, (_, k) => letterPhase(1 + k / 100, 0, 1, 7, 0.07)?.enter ?? 0);
    expect(Math.max(...path)).toBeGreaterThan(1);
    expect(Math.max(...path)).toBeLessThan(1.1);
  });
});

describe("the part of the letters a window shows", () => {
  const view = { x0: 100, y0: 50, x1: 160, y1: 250 };
  it("a letter only moved shows the window moved back", () => {
    expect(windowSource(view, 12, -30, 0, 130, 150)).toEqual({ x0: 88, y0: 80, x1: 148, y1: 280 });
  });

  it.each([0.3, -0.8, Math.PI / 2])("a letter turned by %d rad: all the window shows comes from the box", (r) => {
    const [dx, dy, cx, cy] = [7, 40, 115, 100];
    const box = windowSource(view, dx, dy, r, cx, cy);
    // Every point of the window, taken back through the move and the turn, lies in the box.
    for (let x = view.x0; x <= view.x1; x += 5)
      for (let y = view.y0; y <= view.y1; y += 5) {
        const ux = x - dx - cx, uy = y - dy - cy;
        const sx = cx + ux * Math.cos(r) + uy * Math.sin(r), sy = cy - ux * Math.sin(r) + uy * Math.cos(r);
        expect(sx).toBeGreaterThanOrEqual(box.x0 - 1e-9);
        expect(sx).toBeLessThanOrEqual(box.x1 + 1e-9);
        expect(sy).toBeGreaterThanOrEqual(box.y0 - 1e-9);
        expect(sy).toBeLessThanOrEqual(box.y1 + 1e-9);
      }
  });
});

describe("easing and noise", () => {
  it.each([
    [clamp(-1), 0],
    [clamp(2), 1],
    [clamp(5, 0, 3), 3],
    [ramp(1.5, 1, 2), 0.5],
    [ramp(0, 1, 2), 0],
    [easeOutBack(0), 0],
    [easeOutBack(1), 1],
  ])("%d is %d", (got, want) => expect(got).toBeCloseTo(want, 12));

  it("hash01 stays in [0, 1) for negative inputs too, and is fixed", () => {
    for (let n = -500; n <= 500; n += 0.37) {
      const v = hash01(n);
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThan(1);
    }
    expect(hash01(3)).toBe(hash01(3));
  });

  it.each([
    [2.25, 0.25],
    [-2.25, 0.75],
    [-1e-20, 0],
  ])("the fractional part of %d is %d", (x, want) => expect(fract(x)).toBe(want));
});
