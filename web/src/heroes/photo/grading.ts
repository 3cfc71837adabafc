// A photo's ink colour, its graded copy in that ink, and colours turned around the hue circle.

// The ink when a photo has no strong colour of its own.
export const DEFAULT_INK = "#ff6c2f";
const SAMPLE_WIDTH = 64;
const SAMPLE_HEIGHT = 36;
const BINS = 24;
const MIN_VALUE = 0.18;
const MIN_SATURATION = 0.25;
const MIN_WEIGHT = 0.5;

const hex2 = (n: number) => n.toString(16).padStart(2, "0");

// The ink of RGBA pixels: the weighted mean colour of the strongest of 24 hue bins, pushed to
// a saturation of at least 0.62 and a touch darker than full.
export function inkOfPixels(data: ArrayLike<number>): string {
  const weight = new Float64Array(BINS);
  const sums = new Float64Array(BINS * 3);
  for (let i = 0; i + 3 < data.length; i += 4) {
    const r = data[i]! / 255, g = data[i + 1]! / 255, b = data[i + 2]! / 255;
    const max = Math.max(r, g, b), min = Math.min(r, g, b);
    const saturation = max === 0 ? 0 : (max - min) / max;
    if (max < MIN_VALUE || saturation < MIN_SATURATION) continue;
    const chroma = max - min;
    // The hue sector in [0, 6), as in HSV.
    let sector = max === r ? (g - b) / chroma : max === g ? (b - r) / chroma + 2 : (r - g) / chroma + 4;
    if (sector < 0) sector += 6;
    const bin = Math.floor((sector / 6) * BINS) % BINS;
    const w = saturation * saturation * max;
    weight[bin]! += w;
    sums[bin * 3]! += w * r;
    sums[bin * 3 + 1]! += w * g;
    sums[bin * 3 + 2]! += w * b;
  }
  let best = 0;
  for (let bin = 1; bin < BINS; bin++) if (weight[bin]! > weight[best]!) best = bin;
  const total = weight[best]!;
  if (total < MIN_WEIGHT) return DEFAULT_INK;
  const mean = [sums[best * 3]! / total, sums[best * 3 + 1]! / total, sums[best * 3 + 2]! / total];
  const m = Math.max(...mean), p = Math.min(...mean);
  const s = Math.max(0.62, (m - p) / m);
  const spread = Math.max(0.001, m - p);
  return `#${mean.map((x) => hex2(Math.round(255 * 0.96 * (1 - s * (1 - (x - p) / spread))))).join("")}`;
}

// A drawing surface the size given, or null where the page cannot make one.
function surface(width: number, height: number) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d", { willReadFrequently: true });
  return g ? { canvas, g } : null;
}

// The ink colour of a photo, from a 64 x 36 sample of it; the default ink when the sample
// cannot be drawn or read.
export function dominantInk(photo: CanvasImageSource): string {
  const s = surface(SAMPLE_WIDTH, SAMPLE_HEIGHT);
  if (!s) return DEFAULT_INK;
  try {
    s.g.drawImage(photo, 0, 0, SAMPLE_WIDTH, SAMPLE_HEIGHT);
    return inkOfPixels(s.g.getImageData(0, 0, SAMPLE_WIDTH, SAMPLE_HEIGHT).data);
  } catch {
    return DEFAULT_INK;
  }
}

export const parseColour = (colour: string): [number, number, number] => {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (hex) return [parseInt(hex[1]!, 16), parseInt(hex[2]!, 16), parseInt(hex[3]!, 16)];
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(colour);
  if (rgb) return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])];
  throw new Error(`not a colour: ${colour}`);
};

// The tone ramp from the red channel: a third of the ink in the shadows, the ink at 0.66,
// and up to 35 % of the way to white in the lights; one table per ink channel.
function toneTables(ink: string): Uint8ClampedArray[] {
  return parseColour(ink).map((k) => {
    const table = new Uint8ClampedArray(256);
    for (let red = 0; red < 256; red++) {
      const d = 0.22 + (0.56 * red) / 255;
      table[red] = d < 0.66 ? (k * d) / 0.66 : k + ((255 - k) * (d - 0.66)) / 0.34;
    }
    return table;
  });
}

// Grades RGBA pixels in place; alpha is kept.
export function gradePixels(data: Uint8ClampedArray, ink: string) {
  const [r, g, b] = toneTables(ink) as [Uint8ClampedArray, Uint8ClampedArray, Uint8ClampedArray];
  for (let i = 0; i + 3 < data.length; i += 4) {
    const red = data[i]!;
    data[i] = r[red]!;
    data[i + 1] = g[red]!;
    data[i + 2] = b[red]!;
  }
}

const naturalSize = (photo: HTMLImageElement | HTMLCanvasElement) =>
  photo instanceof HTMLImageElement ? { width: photo.naturalWidth, height: photo.naturalHeight } : { width: photo.width, height: photo.height };

// A full-size copy of the photo graded in the ink. Where its pixels cannot be read, the copy
// is the ink itself, so the letters still show the photo's colour.
export function gradePhoto(photo: HTMLImageElement | HTMLCanvasElement, ink: string): HTMLCanvasElement {
  const { width, height } = naturalSize(photo);
  const s = surface(Math.max(1, width), Math.max(1, height));
  if (!s) return document.createElement("canvas");
  try {
    s.g.drawImage(photo, 0, 0);
    const pixels = s.g.getImageData(0, 0, s.canvas.width, s.canvas.height);
    gradePixels(pixels.data, ink);
    s.g.putImageData(pixels, 0, 0);
  } catch {
    s.g.fillStyle = ink;
    s.g.fillRect(0, 0, s.canvas.width, s.canvas.height);
  }
  return s.canvas;
}

// The colour through the hue-rotate colour matrix that the canvas's own hue-rotate filter
// uses, each channel rounded and kept in 0 to 255.
export function hueRotateColor(colour: string, degrees: number): string {
  const [r, g, b] = parseColour(colour);
  const a = (degrees * Math.PI) / 180;
  const cos = Math.cos(a), sin = Math.sin(a);
  const m = [
    [0.213 + cos * 0.787 - sin * 0.213, 0.715 - cos * 0.715 - sin * 0.715, 0.072 - cos * 0.072 + sin * 0.928],
    [0.213 - cos * 0.213 + sin * 0.143, 0.715 + cos * 0.285 + sin * 0.14, 0.072 - cos * 0.072 - sin * 0.283],
    [0.213 - cos * 0.213 - sin * 0.787, 0.715 - cos * 0.715 + sin * 0.715, 0.072 + cos * 0.928 + sin * 0.072],
  ];
  const channel = (row: number[]) => Math.min(255, Math.max(0, Math.round(row[0]! * r + row[1]! * g + row[2]! * b)));
  return `rgb(${channel(m[0]!)}, ${channel(m[1]!)}, ${channel(m[2]!)})`;
}
