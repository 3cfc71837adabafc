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

// M: what the scene keeps from frame to frame in one run.
export interface FrameContext<M = unknown> {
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
  mem: M;
  letters: (part: number, paint: Paint, enterAt: number, exitAt: number, options?: LetterOptions) => void;
  scratch: (name: string) => CanvasRenderingContext2D;
}

export interface WordScene<M = unknown> {
  word: string;
  split: number[];
  loop: number;
  still: number;
  hold?: readonly [number, number];
  assets?: Record<string, string>;
  // What one run keeps from frame to frame, made as the run starts.
  memory?(): M;
  // The word has been laid out anew (as the run starts and after each resize).
  layout?(mem: M, title: TitleGeometry): void;
  draw(frame: FrameContext<M>): void;
}
