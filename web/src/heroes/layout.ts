import type { Box, TitleGeometry, WordPart } from "./types";

// Text measurement at the heavy font's weight 900, a size and a letter spacing (px).
export interface WordMeasure {
  advance(text: string, size: number, spacing: number): number;
  ink(text: string, size: number, spacing: number): { ascent: number; descent: number };
}

const PROBE_SIZE = 100;
const PROBE_SPACING = -2;
const SPACING_PER_SIZE = -0.02;
// The ink height assumed when the glyphs report none.
const FALLBACK_INK = 72;

// Where the word goes on a stage without a title slot.
export const fallbackBox = (width: number, height: number): Box => ({ x: 40, y: 0.2 * height, w: width - 80, h: 0.4 * height });

export const letterSpacing = (size: number) => SPACING_PER_SIZE * size;

// Fits the word into the box (as wide as the box, or 80 % of its height in ink, whichever
// is smaller), centres its ink vertically and finds its letter edges and parts.
export function layoutTitle(word: string, split: readonly number[], box: Box, measure: WordMeasure): TitleGeometry {
  const probeWidth = measure.advance(word, PROBE_SIZE, PROBE_SPACING);
  const probe = measure.ink(word, PROBE_SIZE, PROBE_SPACING);
  const probeInk = probe.ascent + probe.descent > 0 ? probe.ascent + probe.descent : FALLBACK_INK;
  const fitted = Math.min((PROBE_SIZE * box.w) / probeWidth, (PROBE_SIZE * box.h * 0.8) / probeInk);
  // A box with no room (or a word with no width) still gets a drawable font.
  const size = Number.isFinite(fitted) && fitted >= 1 ? fitted : 1;
  const spacing = letterSpacing(size);

  const { ascent, descent } = measure.ink(word, size, spacing);
  const top = box.y + (box.h - (ascent + descent)) / 2;
  const edges = [box.x];
  for (let i = 1; i <= word.length; i++) edges.push(box.x + measure.advance(word.slice(0, i), size, spacing));

  const bounds = [0, ...split, word.length];
  const parts: WordPart[] = [];
  for (let i = 0; i + 1 < bounds.length; i++) {
    const from = bounds[i]!, to = bounds[i + 1]!;
    parts.push({ from, to, x0: edges[from]!, x1: edges[to]! });
  }
  return { box, top, bottom: top + ascent + descent, baseline: top + ascent, size, edges, parts };
}
