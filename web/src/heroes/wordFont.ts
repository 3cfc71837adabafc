// The word in the heavy face on a canvas: measured for the layout, and filled at its place.
import { HEAVY_FONT } from "./fonts";
import { letterSpacing, type WordMeasure } from "./layout";
import type { TitleGeometry } from "./types";

const supportsSpacing = (g: CanvasRenderingContext2D) => "letterSpacing" in g;

function setWordFont(g: CanvasRenderingContext2D, size: number, spacing: number) {
  g.font = `900 ${size}px ${HEAVY_FONT}`;
  if (supportsSpacing(g)) g.letterSpacing = `${spacing}px`;
}

// Measures with the canvas; where it has no letter spacing of its own, spacing is added
// after every letter, as a canvas that has it does.
export function canvasMeasure(g: CanvasRenderingContext2D): WordMeasure {
  const native = supportsSpacing(g);
  return {
    advance(text, size, spacing) {
      setWordFont(g, size, spacing);
      const width = g.measureText(text).width;
      return native ? width : width + spacing * text.length;
    },
    ink(text, size, spacing) {
      setWordFont(g, size, spacing);
      const m = g.measureText(text);
      return { ascent: m.actualBoundingBoxAscent, descent: m.actualBoundingBoxDescent };
    },
  };
}

export function fillWord(g: CanvasRenderingContext2D, word: string, title: TitleGeometry) {
  const spacing = letterSpacing(title.size);
  setWordFont(g, title.size, spacing);
  g.textAlign = "left";
  g.textBaseline = "alphabetic";
  if (supportsSpacing(g)) g.fillText(word, title.box.x, title.baseline);
  else for (let i = 0; i < word.length; i++) g.fillText(word[i]!, title.edges[i]!, title.baseline);
}

// A mask of the whole word in white, clipped to the columns from x0 to x1 over the full height.
export function wordMask(canvas: HTMLCanvasElement, dpr: number, height: number, word: string, title: TitleGeometry, x0: number, x1: number) {
  const m = canvas.getContext("2d")!;
  m.setTransform(dpr, 0, 0, dpr, 0, 0);
  m.beginPath();
  m.rect(x0, 0, x1 - x0, height);
  m.clip();
  m.fillStyle = "#ffffff";
  fillWord(m, word, title);
}
