// Makes Dotwright's pixel art for its hero: a portrait of 96 x 128 art pixels, each drawn as
// 8 x 8 image pixels (src/assets/dotwright-portrait.png, 768 x 1024), and a strip of four
// 32 x 32 sprite frames of a hopping dot (src/assets/dotwright-sprites.png, 128 x 32).
// Run: node art/make-dotwright.mjs
import { writeFileSync } from "node:fs";
import { encodePng, hex } from "./png.mjs";

class Pixels {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.rgba = new Uint8Array(width * height * 4);
  }
  set(x, y, colour) {
    x = Math.round(x);
    y = Math.round(y);
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    const i = (y * this.width + x) * 4;
    this.rgba.set(colour === null ? [0, 0, 0, 0] : [...hex(colour), 255], i);
  }
  fill(inside, colour) {
    for (let y = 0; y < this.height; y++) for (let x = 0; x < this.width; x++) if (inside(x + 0.5, y + 0.5)) this.set(x, y, colour);
  }
  scaled(factor) {
    const out = new Uint8Array(this.width * factor * this.height * factor * 4);
    for (let y = 0; y < this.height * factor; y++)
      for (let x = 0; x < this.width * factor; x++) {
        const from = (Math.floor(y / factor) * this.width + Math.floor(x / factor)) * 4;
        out.set(this.rgba.subarray(from, from + 4), (y * this.width * factor + x) * 4);
      }
    return out;
  }
}

const ellipse = (cx, cy, rx, ry) => (x, y) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
const box = (x0, y0, x1, y1) => (x, y) => x >= x0 && x < x1 && y >= y0 && y < y1;
// A 4 x 4 ordered-dither threshold in [0, 1).
const BAYER = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5].map((v) => (v + 0.5) / 16);
const dither = (x, y) => BAYER[(y % 4) * 4 + (x % 4)];

function portrait() {
  const p = new Pixels(96, 128);
  // A dusk sky in five bands, dithered where they meet.
  const sky = ["#1b1530", "#2d2150", "#4b2d6e", "#7a3b7e", "#c0587e"];
  for (let y = 0; y < 128; y++)
    for (let x = 0; x < 96; x++) {
      const level = (y / 128) * (sky.length - 1);
      const band = Math.min(sky.length - 1, Math.floor(level + dither(x, y)));
      p.set(x, y, sky[band]);
    }
  // A few stars, placed by a small fixed generator.
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let i = 0; i < 34; i++) {
    const x = Math.floor(next() * 96), y = Math.floor(next() * 60);
    p.set(x, y, next() > 0.7 ? "#ffd36e" : "#ede7ff");
  }

  // Shoulders and a striped jumper.
  const jumper = ellipse(48, 118, 46, 40), inner = ellipse(48, 118, 42, 37);
  p.fill(jumper, "#8d6ee0");
  p.fill(inner, "#B79CFF");
  for (const y of [94, 95, 102, 103, 110, 111]) p.fill((x, yy) => yy >= y && yy < y + 1 && inner(x, yy), "#ffd36e");
  // Neck.
  p.fill(box(41, 62, 55, 82), "#d99a78");
  p.fill(box(43, 62, 55, 80), "#f2c19a");

  // Hair behind the head.
  p.fill(ellipse(48, 36, 28, 31), "#c2266f");
  p.fill((x, y) => ellipse(48, 36, 28, 31)(x, y) && y > 50 && (x < 26 || x > 70), "#8a1a58");
  // Face.
  p.fill(ellipse(48, 40, 20, 25), "#f2c19a");
  p.fill((x, y) => ellipse(48, 40, 20, 25)(x, y) && x > 60, "#d99a78");
  // Fringe, cut in steps, with a shine.
  p.fill((x, y) => ellipse(48, 26, 24, 16)(x, y) && y < 26 + Math.abs(((x - 24) % 8) - 4), "#c2266f");
  p.fill((x, y) => ellipse(42, 14, 14, 5)(x, y), "#ff7aa8");
  p.fill((x, y) => ellipse(38, 13, 6, 2)(x, y), "#ffd1e0");
  // Eyes with a highlight, brows, cheeks and a smile.
  for (const cx of [40, 56]) {
    p.fill(box(cx - 3, 38, cx + 3, 43), "#ffffff");
    p.fill(box(cx - 2, 38, cx + 2, 43), "#1b1530");
    p.set(cx - 1, 39, "#ffffff");
    p.fill(box(cx - 4, 34, cx + 4, 35), "#8a1a58");
    p.fill(box(cx - 5, 47, cx - 1, 49), "#f08f8f");
  }
  p.fill(box(44, 54, 53, 55), "#b4506a");
  p.set(43, 53, "#b4506a");
  p.set(53, 53, "#b4506a");
  // A pencil behind the ear.
  for (let i = 0; i < 16; i++) {
    p.set(67 + i * 0.5, 40 - i, "#ffd36e");
    p.set(68 + i * 0.5, 40 - i, "#e0a030");
  }
  p.set(66, 41, "#1b1530");
  p.set(75, 24, "#f08f8f");
  return p;
}

// One frame of the hopping dot: squashed on the ground, rising, at the top, falling.
function spriteFrame(p, frame) {
  const x0 = frame * 32;
  const lift = [0, 7, 11, 6][frame];
  const [rx, ry] = [
    [11, 7],
    [8, 10],
    [9, 9],
    [8, 10],
  ][frame];
  const cx = x0 + 16, cy = 26 - ry - lift;
  // Shadow on the ground, smaller while the dot is up.
  p.fill(ellipse(cx, 29.5, 10 - lift / 2, 1.5), "#2d2150");
  p.fill(ellipse(cx, cy, rx + 1, ry + 1), "#1b1530");
  p.fill(ellipse(cx, cy, rx, ry), "#B79CFF");
  p.fill((x, y) => ellipse(cx, cy, rx, ry)(x, y) && y > cy + ry / 3, "#8d6ee0");
  p.fill(ellipse(cx - 3, cy - ry / 2, 2, 1.5), "#ede7ff");
  for (const dx of [-3, 3]) {
    p.set(cx + dx, cy - 1, "#1b1530");
    p.set(cx + dx, cy, "#1b1530");
  }
}

function sprites() {
  const p = new Pixels(128, 32);
  for (let frame = 0; frame < 4; frame++) spriteFrame(p, frame);
  return p;
}

const out = (name) => new URL(`../src/assets/${name}`, import.meta.url);
const face = portrait();
writeFileSync(out("dotwright-portrait.png"), encodePng(768, 1024, face.scaled(8)));
const strip = sprites();
writeFileSync(out("dotwright-sprites.png"), encodePng(128, 32, strip.rgba));
