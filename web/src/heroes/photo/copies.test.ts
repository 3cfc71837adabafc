import { describe, expect, it } from "vitest";
import type { Rect } from "../letterColumns";
import { covering, coveringZoom, placed } from "./copies";

const covers = (r: Rect, t: Rect) => r.x <= t.x + 1e-9 && r.y <= t.y + 1e-9 && r.x + r.w >= t.x + t.w - 1e-9 && r.y + r.h >= t.y + t.h - 1e-9;

// The featured photos' size, and the part of one that a stage shows at the period's end (its
// least zoom): what a stage-wide copy made for that stage holds.
const photo = { naturalWidth: 1600, naturalHeight: 900 };
function shownOn(width: number, height: number): Rect {
  const k = Math.max(width / 1600, height / 900) * 1.02;
  const w = Math.min(1600, width / k), h = Math.min(900, height / k);
  return { x: (1600 - w) / 2, y: (900 - h) / 2, w, h };
}

describe("a stage-wide copy made for another stage", () => {
  it.each([
    { made: [780, 736], now: [1100, 836], raised: true },
    { made: [600, 586], now: [1100, 836], raised: true },
    { made: [1100, 836], now: [1100, 420], raised: true },
    // Made for a larger stage, or the same one: the period's zoom as it is.
    { made: [1100, 836], now: [780, 736], raised: false },
    { made: [1100, 836], now: [1100, 836], raised: false },
  ])("made for $made, drawn on $now: covers it", ({ made, now, raised }) => {
    const area = shownOn(made[0]!, made[1]!);
    const stage = { width: now[0]!, height: now[1]!, dpr: 1 };
    const zoom = coveringZoom(photo, area, stage, 1.05);
    expect(covers(placed(photo, area, stage, zoom), { x: 0, y: 0, w: stage.width, h: stage.height })).toBe(true);
    expect(zoom > 1.05).toBe(raised);
  });

  it("a part of the photo away from its centre leaves the zoom as it is", () => {
    expect(coveringZoom(photo, { x: 900, y: 0, w: 700, h: 900 }, { width: 1100, height: 836, dpr: 1 }, 1.05)).toBe(1.05);
  });
});

describe("a part's copy made for other letters", () => {
  const band: Rect = { x: 25, y: 324, w: 570, h: 125 };
  it.each([
    { name: "above the band", at: { x: 0, y: 267, w: 620, h: 140 } },
    { name: "narrower and lower", at: { x: 100, y: 400, w: 300, h: 80 } },
    { name: "beside it", at: { x: 700, y: 330, w: 600, h: 120 } },
  ])("$name: drawn over all of the band, its shape kept", ({ at }) => {
    const r = covering(at, band);
    expect(covers(r, band)).toBe(true);
    expect(r.w / r.h).toBeCloseTo(at.w / at.h, 9);
  });

  it("one that covers the band stays where it is", () => {
    const at = { x: -20, y: 316, w: 620, h: 137 };
    expect(covering(at, band)).toEqual(at);
  });
});
