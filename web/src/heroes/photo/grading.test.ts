import { describe, expect, it } from "vitest";
import { DEFAULT_INK, dominantInk, gradePhoto, gradePixels, hueRotateColor, inkOfPixels } from "./grading";

// RGBA pixels: `count` copies of each colour given.
const pixels = (...runs: [rgb: [number, number, number], count: number][]) =>
  Uint8ClampedArray.from(runs.flatMap(([rgb, count]) => Array.from({ length: count }, () => [...rgb, 255]).flat()));

const SAMPLE = 64 * 36;

describe("the ink of a photo", () => {
  it.each([
    { what: "all grey", image: pixels([[128, 128, 128], SAMPLE]), ink: DEFAULT_INK },
    { what: "all black", image: pixels([[0, 0, 0], SAMPLE]), ink: DEFAULT_INK },
    { what: "a strong colour too dark to count", image: pixels([[40, 0, 0], SAMPLE]), ink: DEFAULT_INK },
    // Weight 0.3^2 x 0.5 = 0.045 a pixel: ten of them stay below 0.5.
    { what: "too little colour", image: pixels([[128, 90, 90], 10], [[128, 128, 128], SAMPLE - 10]), ink: DEFAULT_INK },
    { what: "one pure colour", image: pixels([[255, 0, 0], SAMPLE]), ink: "#f50000" },
    // Saturation 0.4 is pushed to 0.62: the smallest channel ends at 0.96 x 0.38 of full.
    { what: "one muted colour", image: pixels([[200, 120, 120], SAMPLE]), ink: "#f55d5d" },
    { what: "grey with one patch of colour", image: pixels([[0, 0, 255], 40], [[128, 128, 128], SAMPLE - 40]), ink: "#0000f5" },
    { what: "the heavier of two colours", image: pixels([[0, 200, 0], 100], [[255, 0, 0], 200], [[90, 90, 90], SAMPLE - 300]), ink: "#f50000" },
    { what: "a tie goes to the first hue bin", image: pixels([[0, 0, 255], 50], [[255, 0, 0], 50]), ink: "#f50000" },
  ])("$what: $ink", ({ image, ink }) => {
    expect(inkOfPixels(image)).toBe(ink);
  });

  it("a hue just short of red again falls in the last bin, not past it", () => {
    // Red with a trace of blue: hue sector 5.99, bin 23 of 24.
    expect(inkOfPixels(pixels([[255, 0, 3], SAMPLE]))).toBe("#f50003");
  });
});

describe("grading a photo in its ink", () => {
  it("the red channel alone sets the tone: a third of the ink in the shadows, past it towards white in the lights; alpha kept", () => {
    const data = Uint8ClampedArray.from([0, 255, 255, 77, 255, 0, 0, 255, 168, 10, 200, 0]);
    gradePixels(data, "#306090");
    // Red 0: tone 0.22, a third of (48, 96, 144). Red 255: tone 0.78, 12/34 of the way from
    // the ink to white. Red 168: tone 0.589, still below the ink.
    expect([...data]).toEqual([16, 32, 48, 77, 121, 152, 183, 255, 43, 86, 128, 0]);
  });
});

describe("turning a colour around the hue circle", () => {
  it.each([
    { colour: "#ff6c2f", degrees: 0, turned: "rgb(255, 108, 47)" },
    { colour: "#ff0000", degrees: 180, turned: "rgb(0, 109, 109)" },
    { colour: "#ff0000", degrees: 360, turned: "rgb(255, 0, 0)" },
    // A channel that leaves 0 to 255 is held at its end.
    { colour: "#00ff00", degrees: 90, turned: "rgb(0, 218, 255)" },
    { colour: "#808080", degrees: 60, turned: "rgb(128, 128, 128)" },
    { colour: "rgb(255, 0, 0)", degrees: -180, turned: "rgb(0, 109, 109)" },
  ])("$colour by $degrees degrees: $turned", ({ colour, degrees, turned }) => {
    expect(hueRotateColor(colour, degrees)).toBe(turned);
  });
});

describe("a photo whose pixels cannot be read", () => {
  // The test document has no 2D canvas: no sample can be drawn or read.
  it("gets the default ink, and a graded copy that is still a canvas", () => {
    const image = document.createElement("img");
    expect(dominantInk(image)).toBe(DEFAULT_INK);
    expect(gradePhoto(image, DEFAULT_INK)).toBeInstanceOf(HTMLCanvasElement);
  });
});
