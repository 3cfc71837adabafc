import { describe, expect, it } from "vitest";
import { hueLabel, nextPhotoTime, photoLook } from "./schedule";

describe("the photo hero's clock", () => {
  it.each([
    { what: "time runs on", clock: { t: 1, photo: 2 }, still: false, held: false, photos: 8, next: { t: 1.05, photo: 2 } },
    { what: "the period's end brings the next photo", clock: { t: 8.98, photo: 2 }, still: false, held: false, photos: 8, next: { t: 0.03, photo: 3 } },
    { what: "after the last photo comes the first", clock: { t: 8.98, photo: 7 }, still: false, held: false, photos: 8, next: { t: 0.03, photo: 0 } },
    { what: "a single photo starts over", clock: { t: 8.98, photo: 0 }, still: false, held: false, photos: 1, next: { t: 0.03, photo: 0 } },
    { what: "a mouse pulls the time into its window", clock: { t: 0.5, photo: 1 }, still: false, held: true, photos: 8, next: { t: 2, photo: 1 } },
    { what: "and holds it there without advancing", clock: { t: 2.5, photo: 1 }, still: false, held: true, photos: 8, next: { t: 2.5, photo: 1 } },
    { what: "or back from after it", clock: { t: 6, photo: 1 }, still: false, held: true, photos: 8, next: { t: 3.9, photo: 1 } },
    { what: "still stands at 5.4", clock: { t: 5.4, photo: 0 }, still: true, held: false, photos: 8, next: { t: 5.4, photo: 0 } },
  ])("$what", ({ clock, still, held, photos, next }) => {
    const got = nextPhotoTime(clock, 0.05, still, held, photos);
    expect(got.photo).toBe(next.photo);
    expect(got.t).toBeCloseTo(next.t, 9);
  });
});

describe("what a moment shows", () => {
  it("the still frame: all of the edit, no hue turn, the frame and panel, a full mask and no brush", () => {
    expect(photoLook(5.4, true, false, 8)).toEqual({
      edit: 1,
      contrast: 56,
      exposure: 0.6,
      hue: 0,
      path: 1,
      painting: false,
      fullMask: true,
      selection: 1,
      panel: 1,
      next: 0,
    });
  });

  it("a mouse over the stage paints, shows the frame fully and hides the panel", () => {
    const look = photoLook(2.2, false, true, 8);
    expect([look.painting, look.fullMask, look.selection, look.panel]).toEqual([true, false, 1, 0]);
  });

  it("the next photo fades in over the last second, unless there is only one", () => {
    expect(photoLook(7.9, false, false, 8).next).toBe(0);
    expect(photoLook(8.5, false, false, 8).next).toBeCloseTo(0.5, 9);
    expect(photoLook(8.5, false, false, 1).next).toBe(0);
  });

  it("the hue turns to 60 degrees and the edit fades out at the end of the period", () => {
    expect(photoLook(6.9, false, false, 8).hue).toBeCloseTo(60, 9);
    expect(photoLook(8.6, false, false, 8).edit).toBe(0);
  });

  it.each([
    [0, "0°"],
    [60, "+60°"],
    [200, "-160°"],
    [-30.4, "-30°"],
  ])("a turn of %s degrees reads %s", (turn, label) => {
    expect(hueLabel(turn)).toBe(label);
  });
});
