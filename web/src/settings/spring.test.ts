import { afterEach, describe, expect, it, vi } from "vitest";
import { advance, SpringValue, type Spring } from "./spring";

const THUMB: Spring = { stiffness: 300, damping: 25 };
// Its damping ratio (unit mass).
const Z = THUMB.damping / (2 * Math.sqrt(THUMB.stiffness));

// The path from `from` to 0 in 16 ms frames.
function path(spring: Spring, from: number, frames: number) {
  let state = { value: from, velocity: 0 };
  const seen: number[] = [];
  for (let i = 0; i < frames; i++) {
    state = advance(spring, state, 0, 0.016);
    seen.push(state.value);
  }
  return seen;
}

describe("a spring", () => {
  it.each([
    // Underdamped: it overshoots by exp(-pi z / sqrt(1 - z^2)) of the way.
    { what: "the thumb's spring", spring: THUMB, overshoot: 20 * Math.exp((-Math.PI * Z) / Math.sqrt(1 - Z ** 2)) },
    { what: "a critically damped one", spring: { stiffness: 100, damping: 20 }, overshoot: 0 },
    { what: "an overdamped one", spring: { stiffness: 100, damping: 30 }, overshoot: 0 },
  ])("$what overshoots as theory says and comes to rest exactly at its target", ({ spring, overshoot }) => {
    const seen = path(spring, 20, 200);
    expect(-Math.min(0, ...seen)).toBeCloseTo(overshoot, 1);
    expect(seen.at(-1)).toBe(0);
  });

  it("a stalled page's long gap ends the motion at its target", () => {
    expect(advance(THUMB, { value: 20, velocity: 300 }, 5, 3)).toEqual({ value: 5, velocity: 0, resting: true });
  });
});

describe("a spring value", () => {
  let time = 0;
  let frames: FrameRequestCallback[] = [];
  afterEach(() => vi.unstubAllGlobals());
  function stubFrames() {
    time = 0;
    frames = [];
    vi.stubGlobal("performance", { now: () => time });
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => (frames = []));
  }
  function frame() {
    time += 16;
    const due = frames;
    frames = [];
    for (const f of due) f(time);
  }

  it("turned round mid-way keeps its speed, so the value does not jump back", () => {
    stubFrames();
    const shown: number[] = [];
    const value = new SpringValue(0, (v) => shown.push(v));
    value.to(20, THUMB);
    for (let i = 0; i < 5; i++) frame();
    const [before, at] = shown.slice(-2) as [number, number];
    value.to(0, THUMB);
    frame();
    // Still moving up for a while at its old speed, slowed by the pull back.
    expect(shown.at(-1)!).toBeGreaterThan(at);
    expect(shown.at(-1)! - at).toBeLessThan(at - before);
  });

  it("an instant move shows the target at once and stops any motion", () => {
    stubFrames();
    const shown: number[] = [];
    const value = new SpringValue(0, (v) => shown.push(v));
    value.to(20, THUMB);
    frame();
    value.to(5, { duration: 0 });
    expect(shown.at(-1)).toBe(5);
    expect(frames).toHaveLength(0);
  });
});
