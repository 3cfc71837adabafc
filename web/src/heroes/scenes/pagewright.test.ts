import { describe, expect, it } from "vitest";
import { layoutTitle, type WordMeasure } from "../layout";
import type { FrameContext } from "../types";
import { pagewright } from "./pagewright";

// A context that draws nothing and keeps the rounded rectangles asked for, in order.
function recordingContext() {
  const rects: { x: number; y: number; w: number; h: number }[] = [];
  const g = new Proxy({} as Record<string | symbol, unknown>, {
    get(target, key) {
      if (key === "roundRect") return (x: number, y: number, w: number, h: number) => rects.push({ x, y, w, h });
      if (key === "measureText") return () => ({ width: 40 });
      if (key in target) return target[key];
      return () => undefined;
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
  return { g: g as unknown as CanvasRenderingContext2D, rects };
}

// Wide letters, so the word fills its title box as it does on a 1420 × 900 window.
const wide: WordMeasure = {
  advance: (text, size, spacing) => [...text].length * (0.8 * size + spacing),
  ink: (_text, size) => ({ ascent: 0.72 * size, descent: 0 }),
};

describe("Pagewright's browser frame", () => {
  it.each([
    ["at rest", false],
    ["with the pointer at the box's right end", true],
  ])("keeps the whole word inside its outline, %s", (_what, active) => {
    const box = { x: 45, y: 300, w: 1010, h: 300 };
    const title = layoutTitle(pagewright.word, pagewright.split, box, wide);
    const { g, rects } = recordingContext();
    const mem = pagewright.memory!();
    pagewright.layout?.(mem, title);
    const f: FrameContext<typeof mem> = {
      g,
      w: 1100,
      h: 836,
      dpr: 1,
      t: pagewright.still,
      now: 0,
      still: !active,
      pointer: { x: box.x + box.w, y: 400, active, down: false, clicks: 0 },
      title,
      assets: {},
      mem,
      letters: () => undefined,
      scratch: () => g,
    };
    pagewright.draw(f);
    const frame = rects[0]!;
    const [left, right] = [title.edges[0]!, title.edges.at(-1)!];
    expect(right - left).toBeGreaterThan(box.w - 1);
    // The hero block sits 12 px inside the outline and the word inside that.
    expect(frame.x).toBeLessThanOrEqual(left - 12);
    expect(frame.x + frame.w).toBeGreaterThanOrEqual(right + 12);
  });
});
