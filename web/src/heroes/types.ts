export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

// One part of the word: its letters [from, to) and their x range.
export interface WordPart {
  from: number;
  to: number;
  x0: number;
  x1: number;
}

export interface TitleGeometry {
  box: Box;
  // The word's ink top and bottom, and the baseline it is drawn on.
  top: number;
  bottom: number;
  baseline: number;
  size: number;
  // edges[i]: x where the first i letters end; edges[0] is the word's left end.
  edges: number[];
  parts: WordPart[];
}

export interface ScenePointer {
  x: number;
  y: number;
  // A mouse is over the stage and the scene moves.
  active: boolean;
  down: boolean;
  clicks: number;
}

export interface LetterOffset {
  x: number;
  y: number;
  r?: number;
}

export interface LetterOptions {
  stagger?: number;
  // By the letter's position within its part.
  offset?: (index: number) => LetterOffset;
}

export type Paint = (g: CanvasRenderingContext2D) => void;

export interface FrameContext {
  g: CanvasRenderingContext2D;
  w: number;
  h: number;
  dpr: number;
  t: number;
  now: number;
  still: boolean;
  pointer: ScenePointer;
  title: TitleGeometry;
  assets: Record<string, HTMLImageElement>;
  mem: Record<string, unknown>;
  letters: (part: number, paint: Paint, enterAt: number, exitAt: number, options?: LetterOptions) => void;
  scratch: (name: string) => CanvasRenderingContext2D;
}

export interface WordScene {
  word: string;
  split: number[];
  loop: number;
  still: number;
  hold?: readonly [number, number];
  assets?: Record<string, string>;
  draw: (frame: FrameContext) => void;
}
