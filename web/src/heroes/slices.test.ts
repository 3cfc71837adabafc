import { describe, expect, it } from "vitest";
import { slicer } from "./slices";

// A slicer on a clock of its own, with its posted tasks held until the test runs them, over
// work whose every slice takes `sliceMs` and is logged.
function bench(slices: number, sliceMs = 3) {
  let clock = 0;
  let visible = true;
  const posted: (() => void)[] = [];
  const done: number[] = [];
  let begun = 0;
  const work = slicer(
    function* () {
      begun++;
      for (let i = 0; i < slices; i++) {
        clock += sliceMs;
        done.push(i);
        yield;
      }
    },
    { canRun: () => visible, budgetMs: 4, now: () => clock, post: (task) => posted.push(task) },
  );
  // Runs the next posted task; the slices it ran.
  const task = () => {
    const before = done.length;
    posted.shift()?.();
    return done.length - before;
  };
  const drain = () => {
    while (posted.length > 0) task();
  };
  return { work, posted, done, task, drain, hide: (on: boolean) => (visible = !on), begun: () => begun };
}

describe("work in slices", () => {
  it("runs nothing at once, then slices for at most the budget per task, each task posted after the last", () => {
    const b = bench(7);
    b.work.start();
    b.work.start();
    expect(b.done).toEqual([]);
    expect(b.posted).toHaveLength(1);
    // 3 ms a slice against 4 ms: the second slice goes past the budget and the task ends.
    expect([b.task(), b.task(), b.task(), b.task()]).toEqual([2, 2, 2, 1]);
    expect(b.done).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(b.posted).toHaveLength(0);
  });

  it("a slice longer than the budget has a task of its own", () => {
    const b = bench(3, 9);
    b.work.start();
    expect([b.task(), b.task(), b.task()]).toEqual([1, 1, 1]);
  });

  it("runs nothing while the page is hidden, and goes on where it stopped once started again", () => {
    const b = bench(6);
    b.work.start();
    b.task();
    b.hide(true);
    expect(b.task()).toBe(0);
    // Nothing posted while hidden: no task keeps coming back for nothing.
    expect(b.posted).toHaveLength(0);
    b.hide(false);
    b.work.start();
    b.drain();
    expect(b.done).toEqual([0, 1, 2, 3, 4, 5]);
    expect(b.begun()).toBe(1);
  });

  it("begins the work anew when started after it finished, and never after stop()", () => {
    const b = bench(2);
    b.work.start();
    b.drain();
    expect(b.begun()).toBe(1);
    b.work.start();
    b.drain();
    expect(b.begun()).toBe(2);
    expect(b.done).toEqual([0, 1, 0, 1]);
    b.work.start();
    b.work.stop();
    expect(b.task()).toBe(0);
    b.work.start();
    expect(b.posted).toHaveLength(0);
  });
});
