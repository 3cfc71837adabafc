// Makes Lumenframe's eight featured photographs for its hero, 1600 x 900 WebP, from our own
// procedural scenes: src/assets/photos/photo-01.webp to photo-08.webp, in the order the hero
// shows them. Each scene has its own strong hue, so the hero finds an ink colour in it.
// Needs cwebp (Debian's webp package). Run: node art/make-photos.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { encodePng, hex } from "./png.mjs";

const W = 1600;
const H = 900;
const QUALITY = "82";

// ---- noise and colour ----

function hash(x, y, seed) {
  let h = Math.imul(x, 374761393) + Math.imul(y, 668265263) + Math.imul(seed, 982451653);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}
const smooth = (t) => t * t * (3 - 2 * t);
function noise(x, y, seed) {
  const xi = Math.floor(x), yi = Math.floor(y);
  const u = smooth(x - xi), v = smooth(y - yi);
  const a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed), c = hash(xi, yi + 1, seed), d = hash(xi + 1, yi + 1, seed);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}
// Fractal noise in [0, 1).
function fbm(x, y, seed, octaves = 5) {
  let sum = 0, amp = 0.5, norm = 0;
  for (let o = 0; o < octaves; o++) {
    sum += amp * noise(x, y, seed + o * 17);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}
const clamp = (n, lo = 0, hi = 1) => Math.min(hi, Math.max(lo, n));
const step = (a, b, n) => smooth(clamp((n - a) / (b - a)));
const rgb = (h) => hex(h).map((c) => c / 255);
const mix = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
// A colour ramp over [0, 1] through evenly spaced stops.
function ramp(stops) {
  const colours = stops.map(rgb);
  return (t) => {
    const at = clamp(t) * (colours.length - 1);
    const i = Math.min(colours.length - 2, Math.floor(at));
    return mix(colours[i], colours[i + 1], at - i);
  };
}
// A ridge line across the width: its height (0 top, 1 bottom) at each column.
function ridge(seed, base, amplitude, scale, octaves = 6) {
  return Float64Array.from({ length: W }, (_, x) => base - amplitude * (fbm(x / scale, 0.5, seed, octaves) - 0.5) * 2);
}
// The coverage of a pixel row y by the area below a ridge, softened over a pixel.
const below = (line, x, y) => clamp(y + 0.5 - line[x] * H);

// ---- the scenes: each maps a pixel to r, g, b in [0, 1] ----

// 01: sunset over the sea, a headland on the left.
function sunset() {
  const sky = ramp(["#240845", "#7a1a78", "#d6306e", "#ff6b2b", "#ffb347"]);
  const sea = ramp(["#5a1650", "#2a0c3a", "#12061f"]);
  const headland = ridge(11, 0.52, 0.16, 260);
  const sun = { x: 0.64 * W, y: 0.48 * H, r: 0.055 * H };
  return (x, y) => {
    const v = y / H;
    const horizon = 0.56;
    let c;
    if (v < horizon) {
      c = sky(v / horizon);
      const d = Math.hypot(x - sun.x, y - sun.y);
      c = mix(c, [1, 0.86, 0.55], 0.55 * Math.exp(-d / (3.5 * sun.r)));
      c = mix(c, [1, 0.95, 0.75], clamp(sun.r + 0.5 - d));
      // Long clouds, lit from below.
      const cloud = step(0.55, 0.75, fbm(x / 420, y / 45, 3));
      c = mix(c, mix([0.45, 0.08, 0.35], [1, 0.55, 0.35], v / horizon), 0.7 * cloud);
    } else {
      c = sea((v - horizon) / (1 - horizon));
      // The sun's road: broken horizontal glints under it.
      const road = Math.exp(-(((x - sun.x) / (0.09 * W + (y - horizon * H) * 0.5)) ** 2));
      const glint = step(0.5, 0.8, fbm(x / 90, y / 4, 7, 3));
      c = mix(c, [1, 0.62, 0.3], 0.85 * road * glint);
      c = mix(c, [0.85, 0.25, 0.4], 0.25 * step(0.6, 0.85, fbm(x / 200, y / 6, 9, 3)));
    }
    if (x < 0.5 * W) c = mix(c, [0.09, 0.02, 0.1], below(headland, x, y) * step(0.5 * W, 0.3 * W, x));
    return c;
  };
}

// 02: a mountain lake under a deep blue sky, the ranges mirrored in the water.
function lake() {
  const sky = ramp(["#06286e", "#1560d8", "#63b4ff", "#c6e8ff"]);
  const ranges = [
    { line: ridge(21, 0.38, 0.2, 380), colour: rgb("#5d8fd6"), snow: true },
    { line: ridge(22, 0.5, 0.13, 300), colour: rgb("#1f57b0"), snow: false },
    { line: ridge(23, 0.58, 0.07, 220), colour: rgb("#0b2e6e"), snow: false },
  ];
  const shore = 0.64;
  const land = (x, y) => {
    let c = sky(y / (shore * H));
    for (const { line, colour, snow } of ranges) {
      const cover = below(line, x, y);
      if (cover <= 0) continue;
      let rock = mix(colour, [0.02, 0.08, 0.2], 0.35 * fbm(x / 60, y / 60, 31));
      if (snow) rock = mix(rock, [0.93, 0.97, 1], step(line[x] * H + 40, line[x] * H + 5, y) * step(0.4, 0.6, fbm(x / 30, y / 30, 33)));
      c = mix(c, rock, cover);
    }
    return c;
  };
  return (x, y) => {
    if (y < shore * H) return land(x, y);
    // The mirror, rippled and darker.
    const depth = (y - shore * H) / ((1 - shore) * H);
    const ripple = (fbm(x / 300, y / 3, 41, 3) - 0.5) * 30 * (0.3 + depth);
    const my = clamp(2 * shore * H - y + ripple, 0, shore * H - 1);
    return mix(land(clamp(Math.round(x + ripple * 0.3), 0, W - 1), my), [0.0, 0.09, 0.3], 0.35 + 0.4 * depth);
  };
}

// 03: a pine forest in green morning mist.
function forest() {
  const haze = ramp(["#bff5b0", "#6fd36a", "#2d9a3e"]);
  const layers = [0.42, 0.55, 0.7, 0.88].map((base, i) => {
    const seed = 51 + i;
    const spacing = 34 + 22 * (3 - i);
    const tops = Float64Array.from({ length: W }, (_, x) => {
      const cell = Math.floor(x / spacing);
      let top = 1;
      for (let k = cell - 1; k <= cell + 1; k++) {
        const cx = (k + 0.5 + (hash(k, i, seed) - 0.5) * 0.6) * spacing;
        const height = (0.16 + 0.12 * hash(k, i + 9, seed)) * (1.2 - 0.15 * i);
        const width = spacing * (0.55 + 0.2 * hash(k, i + 3, seed));
        const peak = base - height;
        const dx = Math.abs(x - cx) / width;
        if (dx < 1) top = Math.min(top, peak + dx * height * 1.3 + 0.01 * Math.sin(x * 0.9));
      }
      return Math.min(top, base + 0.02 * (fbm(x / 120, i, seed) - 0.5));
    });
    const colour = mix(rgb("#58c45a"), rgb("#062a10"), i / 3);
    return { tops, colour };
  });
  return (x, y) => {
    const v = y / H;
    let c = haze(v * 1.3);
    // Rays through the mist from the upper right.
    const ray = step(0.55, 0.9, noise((x + y * 0.7) / 55, 0.5, 61));
    c = mix(c, [0.95, 1, 0.8], 0.25 * ray * (1 - v));
    for (const { tops, colour } of layers) {
      const cover = clamp(y + 0.5 - tops[x] * H);
      if (cover > 0) c = mix(c, mix(colour, [0.01, 0.1, 0.03], 0.3 * fbm(x / 14, y / 40, 71, 3)), cover);
    }
    return c;
  };
}

// 04: golden dunes under a hot sky, wind ripples on the slopes.
function dunes() {
  const sky = ramp(["#1f7fbf", "#7cc6e8", "#ffe1a0"]);
  const crests = [0.44, 0.56, 0.72].map((base, i) => ridge(81 + i, base, 0.12 - 0.025 * i, 520 - 90 * i, 3));
  const light = rgb("#ffc233"), shadow = rgb("#a34000");
  return (x, y) => {
    let c = sky(y / (0.46 * H));
    crests.forEach((line, i) => {
      const cover = below(line, x, y);
      if (cover <= 0) return;
      // The sun is on the left: slopes that fall to the right lie in shadow, fading with depth
      // below the crest.
      const slope = (line[Math.min(W - 1, x + 30)] - line[Math.max(0, x - 30)]) * H / 60;
      const lit = clamp(0.55 - 1.6 * slope);
      const depth = clamp((y - line[x] * H) / 220);
      const ripples = 0.5 + 0.5 * Math.sin(y * 0.3 + x * 0.05 + 10 * fbm(x / 200, y / 90, 91 + i, 3));
      let sand = mix(shadow, light, clamp(0.2 + 0.65 * lit * (1 - 0.5 * depth) + 0.1 * ripples));
      sand = mix(sand, rgb("#ff9a1f"), 0.2 * (1 - i / 2));
      c = mix(c, sand, cover);
    });
    return c;
  };
}

// 05: a city at night in magenta neon, reflected in the harbour.
function city() {
  const sky = ramp(["#0a0220", "#3a0a6e", "#a3128f", "#ff3d9a"]);
  const waterline = 0.72;
  const towers = [];
  for (let x = 0; x < W; ) {
    const width = 40 + Math.floor(hash(x, 1, 101) * 90);
    const height = 0.18 + 0.38 * hash(x, 2, 101) ** 1.5;
    towers.push({ x0: x, x1: x + width - 4, top: waterline - height, seed: x });
    x += width;
  }
  const towerAt = new Int32Array(W).fill(-1);
  towers.forEach((t, i) => {
    for (let x = t.x0; x < Math.min(W, t.x1); x++) towerAt[x] = i;
  });
  const skyline = (x, y) => {
    const v = y / H;
    let c = sky(v / waterline);
    c = mix(c, [1, 0.35, 0.7], 0.35 * step(0.5, 0.75, fbm(x / 500, y / 70, 103)) * v);
    const t = towers[towerAt[x]];
    if (t && v >= t.top) {
      c = mix(rgb("#16082e"), rgb("#2a0b4a"), hash(t.seed, 3, 101));
      // Lit windows on a grid, some cyan, most warm.
      const wx = (x - t.x0) % 12, wy = (y - Math.round(t.top * H)) % 16;
      const col = Math.floor((x - t.x0) / 12), row = Math.floor((y - t.top * H) / 16);
      if (wx >= 4 && wx < 9 && wy >= 5 && wy < 11 && hash(col, row, t.seed) > 0.55)
        c = hash(col, row + 77, t.seed) > 0.8 ? rgb("#35e6ff") : rgb("#ff5fb8");
    }
    return c;
  };
  return (x, y) => {
    if (y < waterline * H) return skyline(x, y);
    const depth = (y - waterline * H) / ((1 - waterline) * H);
    const wobble = (noise(x / 40, y / 2.5, 107) - 0.5) * 24 * (0.4 + depth);
    const my = clamp(2 * waterline * H - y, 0, waterline * H - 1);
    return mix(skyline(clamp(Math.round(x + wobble), 0, W - 1), my), [0.05, 0, 0.1], 0.3 + 0.45 * depth);
  };
}

// 06: an aurora over snowy hills and a line of pines.
function aurora() {
  const hills = ridge(121, 0.74, 0.08, 500, 4);
  const pines = Float64Array.from({ length: W }, (_, x) => {
    const k = Math.floor(x / 18);
    const cx = (k + 0.5) * 18, h = 0.05 + 0.07 * hash(k, 0, 123);
    return hills[x] - Math.max(0, h - (Math.abs(x - cx) / 9) * h);
  });
  const stars = (x, y) => (hash(x, y, 125) > 0.9993 ? 0.9 : 0);
  return (x, y) => {
    const v = y / H;
    let c = mix(rgb("#02061a"), rgb("#06244a"), v);
    c = mix(c, [1, 1, 1], stars(x, y));
    // Curtains: a wavy band whose rays hang down from it.
    const centre = 0.28 + 0.1 * Math.sin(x / 260 + 1.3) + 0.06 * (fbm(x / 400, 0.2, 127) - 0.5);
    const rays = 0.5 + 0.5 * fbm(x / 18, 0.5, 129, 3);
    const drop = v - centre;
    const curtain = drop > 0 ? Math.exp(-drop / (0.22 * rays)) : Math.exp(-((drop / 0.03) ** 2));
    const glow = curtain * (0.55 + 0.45 * fbm(x / 120, v * 3, 131));
    c = mix(c, mix(rgb("#19ffa0"), rgb("#8a4dff"), clamp(-drop * 8)), clamp(glow * 1.3));
    c = mix(c, rgb("#c8ffe6"), 0.35 * clamp(glow - 0.6));
    const snow = mix(rgb("#6f8fd0"), rgb("#d9e8ff"), clamp((y - hills[x] * H) / 160) * 0.6 + 0.4 * fbm(x / 80, y / 30, 133, 3));
    c = mix(c, snow, below(hills, x, y));
    c = mix(c, rgb("#01130f"), clamp(y + 0.5 - pines[x] * H) * (1 - below(hills, x, y - 6)));
    return c;
  };
}

// 07: rows of red tulips running to the horizon under a summer sky.
function tulips() {
  const sky = ramp(["#2f7de1", "#8cc3ff", "#dff0ff"]);
  const horizon = 0.38 * H;
  const vanish = 0.55 * W;
  return (x, y) => {
    if (y < horizon) {
      let c = sky(y / horizon);
      c = mix(c, [1, 1, 1], 0.7 * step(0.55, 0.8, fbm(x / 260, y / 60, 141)));
      return c;
    }
    const depth = (y - horizon) / (H - horizon);
    // Rows converge on the vanishing point: the row index from the angle to it.
    const row = ((x - vanish) / Math.max(1, y - horizon + 4)) * 2.2;
    const inRow = row - Math.floor(row);
    const flower = step(0.18, 0.3, inRow) * step(0.82, 0.7, inRow);
    const which = Math.floor(row);
    const petals = hash(which, 0, 143) > 0.82 ? rgb("#ffd21f") : hash(which, 1, 143) > 0.8 ? rgb("#ff4fa0") : rgb("#e8102a");
    const texture = fbm(x / (6 + 40 * depth), y / (3 + 20 * depth), 145, 3);
    const bloom = mix(mix(petals, [0.35, 0, 0.02], 0.5 * texture), [1, 0.8, 0.8], 0.15 * step(0.7, 0.9, texture));
    const leaves = mix(rgb("#2f8a22"), rgb("#0f3d0c"), texture);
    const haze = mix(bloom, rgb("#ff6a6a"), 0.4 * (1 - depth) ** 3);
    return mix(leaves, haze, flower * (0.6 + 0.4 * depth) + (1 - depth) ** 4 * 0.5);
  };
}

// 08: a reef in clear cyan water, light falling in rays from the surface.
function reef() {
  const water = ramp(["#8ff3ff", "#17c3e0", "#0a6f9e", "#04314f"]);
  const corals = ridge(161, 0.8, 0.14, 120, 5);
  const bubbles = [];
  for (let i = 0; i < 60; i++) bubbles.push({ x: hash(i, 0, 163) * W, y: hash(i, 1, 163) * H * 0.8, r: 3 + 9 * hash(i, 2, 163) });
  return (x, y) => {
    const v = y / H;
    let c = water(v);
    const ray = step(0.55, 0.85, noise((x - y * 0.35) / 70, 0.5, 165)) * (1 - v);
    c = mix(c, [0.85, 1, 1], 0.45 * ray);
    const caustic = step(0.62, 0.8, fbm(x / 40, y / 40, 167, 3));
    c = mix(c, [0.8, 1, 1], 0.15 * caustic * (1 - v));
    for (const b of bubbles) {
      const d = Math.hypot(x - b.x, y - b.y);
      if (d < b.r + 1) c = mix(c, [0.9, 1, 1], 0.6 * clamp(b.r + 0.5 - d) * (d > b.r - 2 ? 1 : 0.25));
    }
    const cover = below(corals, x, y);
    if (cover > 0) {
      const kind = fbm(x / 70, y / 70, 169, 4);
      const coral = kind > 0.55 ? rgb("#ff6f61") : kind > 0.45 ? rgb("#ffb03a") : rgb("#7a3cff");
      c = mix(c, mix(coral, [0.05, 0.05, 0.15], 0.5 * fbm(x / 9, y / 9, 171, 3)), cover);
    }
    return c;
  };
}

const scenes = [sunset, lake, forest, dunes, city, aurora, tulips, reef];

const out = new URL("../src/assets/photos/", import.meta.url).pathname;
mkdirSync(out, { recursive: true });
const work = mkdtempSync(join(tmpdir(), "jorv-photos-"));
try {
  scenes.forEach((scene, index) => {
    const shade = scene();
    const rgba = new Uint8Array(W * H * 4);
    for (let y = 0; y < H; y++)
      for (let x = 0; x < W; x++) {
        const [r, g, b] = shade(x, y);
        // A little grain, as a camera leaves it.
        const grain = (hash(x, y, 999 + index) - 0.5) * 0.025;
        const i = (y * W + x) * 4;
        rgba[i] = Math.round(255 * clamp(r + grain));
        rgba[i + 1] = Math.round(255 * clamp(g + grain));
        rgba[i + 2] = Math.round(255 * clamp(b + grain));
        rgba[i + 3] = 255;
      }
    const name = `photo-${String(index + 1).padStart(2, "0")}`;
    const png = join(work, `${name}.png`);
    writeFileSync(png, encodePng(W, H, rgba));
    execFileSync("cwebp", ["-quiet", "-q", QUALITY, "-m", "6", "-metadata", "none", png, "-o", join(out, `${name}.webp`)]);
    console.log(`${name}.webp`);
  });
} finally {
  rmSync(work, { recursive: true, force: true });
}
