// The heroes on the Library stage: still frames against stored pictures, the frame loop's
// rules, the pointer, and the photo hero's panel, brush and photos.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PNG } from "pngjs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { CALL_LIMIT, openHub, startBench, stopBench, stopClock, type HubPage, type OpenOptions } from "./bench";

beforeAll(startBench);
afterAll(stopBench);

let hub: HubPage | null = null;
afterEach(async () => {
  await hub?.close();
  hub = null;
});

// Remake the stored pictures with JORV_REMAKE_REFERENCES=1 (they are drawn with the fonts
// pinned in fonts.conf).
const REFERENCES = join(__dirname, "references");
const REMAKE = process.env.JORV_REMAKE_REFERENCES === "1";

// A picture matches when at most this share of its pixels differ by more than a small step.
const TOLERANCE = { share: 0.004, step: 40 };

type Page = HubPage["page"];

// Counts every animation frame the page asks for, and lets a test say the document is hidden:
// the test browser never hides a page by itself.
const WATCH = () => {
  let hidden = false;
  const w = window as unknown as { __frames: number; __hiddenFrames: number; __hide(on: boolean): void; __frame: typeof requestAnimationFrame };
  w.__frames = 0;
  w.__hiddenFrames = 0;
  const request = window.requestAnimationFrame.bind(window);
  // The test's own waits are not counted.
  w.__frame = request;
  window.requestAnimationFrame = (callback) => {
    w.__frames++;
    if (hidden) w.__hiddenFrames++;
    return request(callback);
  };
  Object.defineProperty(document, "visibilityState", { get: () => (hidden ? "hidden" : "visible") });
  Object.defineProperty(document, "hidden", { get: () => hidden });
  w.__hide = (on) => {
    hidden = on;
    document.dispatchEvent(new Event("visibilitychange"));
  };
};

// The hero has drawn its first frame (a word scene covers its canvas; the photo hero shows its
// photo in layers under it), or has drawn nothing at all.
const heroDrawn = (page: Page) =>
  page.waitForFunction(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".stage canvas.stage__photo");
    if (canvas === null || canvas.width <= 1) return false;
    return document.querySelector(".stage .stage__layer") !== null || canvas.getContext("2d")!.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data[3] === 255;
  });
const heroBlank = (page: Page) =>
  page.evaluate(() => {
    if (document.querySelector(".stage .stage__layer")) return false;
    const canvas = document.querySelector<HTMLCanvasElement>(".stage canvas")!;
    if (canvas.width === 0 || canvas.height === 0) return true;
    return canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data.every((v) => v === 0);
  });

// `before` runs in the page ahead of its own scripts.
async function stage(product: string, options: OpenOptions = {}, before?: () => void): Promise<Page> {
  hub = await openHub(options);
  await hub.context.addInitScript(WATCH);
  if (before) await hub.context.addInitScript(before);
  await hub.reload();
  await hub.page.locator(`#catalog-${product.toLowerCase()}`).click();
  await heroDrawn(hub.page);
  return hub.page;
}

const frames = (page: Page) => page.evaluate(() => (window as unknown as { __frames: number }).__frames);

// Waits for the page's next `count` frames (uncounted). A hero's scene moves on by at most a
// short step per frame, so a wait in frames gives it the same way to go however slow they come.
const waitFrames = (page: Page, count: number) =>
  page.evaluate(
    ([count, limit]) =>
      new Promise<void>((resolve, reject) => {
        const w = window as unknown as { __frame: typeof requestAnimationFrame };
        let left = count;
        const timer = setTimeout(() => reject(new Error(`${count - left} of ${count} frames in ${limit} ms`)), limit);
        const step = () => (--left > 0 ? w.__frame(step) : (clearTimeout(timer), resolve()));
        w.__frame(step);
      }),
    [count, CALL_LIMIT] as const,
  );

// What the stage shows of its hero: the canvas and the layers under it, as the screen shows
// them, without the stage's own text and controls.
const HERO_ONLY = ".stage > :not(.stage__photo, .stage__layers) { visibility: hidden !important; }";
async function picture(page: Page): Promise<PNG> {
  return PNG.sync.read(await page.locator(".stage").screenshot({ style: HERO_ONLY, animations: "allow", caret: "initial" }));
}

function differing(a: PNG, b: PNG): number {
  if (a.width !== b.width || a.height !== b.height) return 1;
  let count = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    const d = Math.max(...[0, 1, 2, 3].map((k) => Math.abs(a.data[i + k]! - b.data[i + k]!)));
    if (d > TOLERANCE.step) count++;
  }
  return count / (a.width * a.height);
}

const same = (a: PNG, b: PNG) => differing(a, b) <= TOLERANCE.share;

function matchesReference(actual: PNG, name: string) {
  const file = join(REFERENCES, `${name}.png`);
  if (REMAKE) {
    mkdirSync(REFERENCES, { recursive: true });
    writeFileSync(file, PNG.sync.write(actual));
    return;
  }
  const share = differing(actual, PNG.sync.read(readFileSync(file)));
  if (share > TOLERANCE.share) {
    const seen = join(tmpdir(), `${name}.actual.png`);
    writeFileSync(seen, PNG.sync.write(actual));
    expect.fail(`${name}: ${(share * 100).toFixed(2)} % of the pixels differ; this run drew ${seen}`);
  }
}

describe("still frames under reduced motion", () => {
  const products = ["Lumenframe", "VANTREL", "Tallowin", "Quillary", "Marrowby", "Dotwright", "Wardlight", "Plainform", "Sketchplan", "Glyphmill", "Rampwatch", "Clickery", "Pagewright"];
  it.each([
    ...products.map((product) => ({ product, width: 1420, height: 900 })),
    // Too little room below the word: the lower blocks are left out, the word and its chips
    // stay.
    // The photo hero's stage is narrower than 700 px here: no adjustment panel.
    ...["Lumenframe", "Quillary", "Glyphmill", "Rampwatch", "Clickery"].map((product) => ({ product, width: 920, height: 650 })),
  ])("$product at $width x $height: the stored picture, and no frame after it", async ({ product, width, height }) => {
    const page = await stage(product, { width, height, reducedMotion: "reduce" });
    const before = await frames(page);
    const first = await picture(page);
    // A loop that went on would ask for a frame in each of these.
    await waitFrames(page, 24);
    expect(await frames(page)).toBe(before);
    matchesReference(first, `${product.toLowerCase()}-${width}x${height}`);
  });

  it("the Reduce motion setting shows the same still frame as the system's preference", async () => {
    const page = await stage("Dotwright", { storage: { "jorv-reduce-motion": "true" } });
    matchesReference(await picture(page), "dotwright-1420x900");
  });

  // Dotwright draws its backdrop once for each layout.
  it.each(["Sketchplan", "Dotwright"])("%s: a resize lays the word out anew, as if the stage had always had its new size", async (product) => {
    let page = await stage(product, { reducedMotion: "reduce" });
    await page.setViewportSize({ width: 1000, height: 900 });
    await page.waitForFunction(() => {
      const stage = document.querySelector(".stage")!;
      return document.querySelector<HTMLCanvasElement>(".stage canvas")!.width === stage.clientWidth;
    });
    // The stage may settle over more than one frame (its padding follows the new width); a few
    // frames see it through.
    await waitFrames(page, 5);
    const resized = await picture(page);
    await hub!.close();
    page = await stage(product, { reducedMotion: "reduce", width: 1000, height: 900 });
    expect(same(resized, await picture(page))).toBe(true);
  });
});

describe("the frame loop", () => {
  it("asks for no frame while the page is hidden, and goes on where it stopped", async () => {
    const page = await stage("Clickery");
    // Under way, well past the first frame.
    await waitFrames(page, 18);
    // Hides (or shows) the page and takes the picture of the first frame after that.
    const hideAndTake = (on: boolean) =>
      page.evaluate(
        (hidden) =>
          new Promise<string>((resolve) => {
            const w = window as unknown as { __hide(on: boolean): void; __frame: typeof requestAnimationFrame };
            w.__hide(hidden);
            w.__frame(() => resolve(document.querySelector<HTMLCanvasElement>(".stage canvas")!.toDataURL("image/png")));
          }),
        on,
      );
    const decode = (url: string) => PNG.sync.read(Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));
    const hidden = decode(await hideAndTake(true));
    // A loop that went on while hidden would ask for dozens of frames in this time.
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => (window as unknown as { __hiddenFrames: number }).__hiddenFrames)).toBe(0);
    expect(same(await picture(page), hidden)).toBe(true);

    // The first frame after it draws the same moment: no jump in time.
    expect(same(decode(await hideAndTake(false)), hidden)).toBe(true);
    await expect.poll(async () => same(await picture(page), hidden)).toBe(false);
  });

  it("ends with the view: no frames once the Library is left, and a new canvas per product", async () => {
    const page = await stage("Clickery");
    await page.evaluate(() => ((document.querySelector(".stage canvas") as HTMLCanvasElement & { mark?: boolean }).mark = true));
    await page.locator("#catalog-sketchplan").click();
    expect(await page.evaluate(() => (document.querySelector(".stage canvas") as HTMLCanvasElement & { mark?: boolean }).mark)).toBeUndefined();
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("switch", { name: "Reduce motion" }).waitFor();
    // A frame asked for before the loop ended has been given by then.
    await waitFrames(page, 3);
    const left = await frames(page);
    // A loop still running would ask for one in each of these.
    await waitFrames(page, 30);
    expect(await frames(page)).toBe(left);
  });

  it("a scene whose image does not load never starts; the stage shows the rest", async () => {
    hub = await openHub();
    await hub.context.route("**/assets/dotwright-portrait-*.png", (route) => route.fulfill({ status: 404 }));
    await hub.page.locator("#catalog-dotwright").click();
    // The refusal comes back in a few milliseconds; a scene that started anyway draws at once.
    await hub.page.waitForTimeout(800);
    expect(await heroBlank(hub.page)).toBe(true);
    expect(await hub.page.getByRole("button", { name: "Open Dotwright" }).isVisible()).toBe(true);
  });
});

describe("the pointer", () => {
  // A spot on the stage away from the word and its cells.
  const corner = async (page: Page) => {
    const box = (await page.locator(".stage").boundingBox())!;
    return { x: box.x + 30, y: box.y + 30 };
  };

  it("a mouse over the stage holds the scene in its window, from before it and from after it", async () => {
    const page = await stage("Dotwright");
    const at = await corner(page);
    // Scene time is still short of the window (1.2 s): it jumps forward into it.
    await page.mouse.move(at.x, at.y);
    // The frame after the move jumps; the next ones stand still.
    await waitFrames(page, 3);
    const held = await picture(page);
    await waitFrames(page, 24);
    expect(same(await picture(page), held)).toBe(true);

    await page.mouse.move(40, 400);
    await expect.poll(async () => same(await picture(page), held)).toBe(false);
    // Past the window now: it jumps back to it.
    await page.mouse.move(at.x, at.y);
    await waitFrames(page, 3);
    expect(same(await picture(page), held)).toBe(true);
  });

  it("a touch is never taken for a pointer over the stage", async () => {
    const page = await stage("Dotwright", { clock: true });
    const at = await corner(page);
    const cdp = await hub!.context.newCDPSession(page);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true });
    // The page's clock stands still but for the steps below, wherever in its loop the scene
    // is by now (the scene has still parts, and a loaded machine gets here late).
    await stopClock(page);
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: at.x, y: at.y }] });
    const pictures: PNG[] = [];
    for (let i = 1; i <= 4; i++) {
      await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: at.x + i, y: at.y + i }] });
      // 2.5 s of scene in frames of 16 ms: the four pictures span most of its 9.5 s loop, which
      // stands still that long only when a pointer holds it.
      await page.clock.runFor(2500);
      pictures.push(await picture(page));
    }
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    expect(pictures.some((p) => !same(p, pictures[0]!))).toBe(true);
  });
});

describe("the photo hero", () => {
  // The stage's title slot, in canvas pixels (the tests run at a pixel ratio of 1).
  const slot = (page: Page) =>
    page.evaluate(() => {
      const stage = document.querySelector(".stage")!.getBoundingClientRect();
      const box = document.querySelector("[data-slot=stage-title]")!.getBoundingClientRect();
      return { x: box.left - stage.left, y: box.top - stage.top, w: box.width, h: box.height };
    });
  type Slot = Awaited<ReturnType<typeof slot>>;
  const crop = (png: PNG, x0: number, y0: number, x1: number, y1: number) => {
    const out = new PNG({ width: Math.round(x1 - x0), height: Math.round(y1 - y0) });
    PNG.bitblt(png, out, Math.round(x0), Math.round(y0), out.width, out.height, 0, 0);
    return out;
  };
  const count = (png: PNG, x0: number, y0: number, x1: number, y1: number, test: (r: number, g: number, b: number) => boolean) => {
    let n = 0;
    for (let y = Math.max(0, Math.round(y0)); y < Math.min(png.height, Math.round(y1)); y++)
      for (let x = Math.max(0, Math.round(x0)); x < Math.min(png.width, Math.round(x1)); x++) {
        const i = (y * png.width + x) * 4;
        if (test(png.data[i]!, png.data[i + 1]!, png.data[i + 2]!)) n++;
      }
    return n;
  };
  const white = (r: number, g: number, b: number) => r >= 250 && g >= 250 && b >= 250;
  // The letters' own ink where the brush has not been.
  const unbrushed = (r: number, g: number, b: number) => Math.max(Math.abs(r - 10), Math.abs(g - 10), Math.abs(b - 10)) <= 6;
  // The word fills the slot's width and is about a ninth of it high, centred in the slot; the
  // panel lies under its second half.
  const middle = (s: Slot) => s.y + s.h / 2;
  const panelArea = (s: Slot) => [s.x + s.w / 2, middle(s) + 0.1 * s.w, s.x + s.w, middle(s) + 0.1 * s.w + 140] as const;

  it("shows its adjustment panel on a stage of 700 px or more, and none on a narrower one", async () => {
    const white1420 = await (async () => {
      const page = await stage("Lumenframe", { reducedMotion: "reduce" });
      return count(await picture(page), ...panelArea(await slot(page)), white);
    })();
    await hub!.close();
    const page = await stage("Lumenframe", { reducedMotion: "reduce", width: 920, height: 650 });
    expect(await page.evaluate(() => document.querySelector(".stage")!.clientWidth)).toBeLessThan(700);
    expect(white1420).toBeGreaterThan(200);
    expect(count(await picture(page), ...panelArea(await slot(page)), white)).toBe(0);
  });

  it("where the browser has no offscreen canvas, draws its stage-wide bands on 2D canvases, the same stored picture", async () => {
    const page = await stage("Lumenframe", { reducedMotion: "reduce" }, () => {
      delete (window as { OffscreenCanvas?: unknown }).OffscreenCanvas;
    });
    // A canvas that holds a bitmap has no 2D context to give.
    expect(await page.evaluate(() => [...document.querySelectorAll<HTMLCanvasElement>(".stage__layer canvas")].every((c) => c.getContext("2d") !== null))).toBe(true);
    matchesReference(await picture(page), "lumenframe-1420x900");
  });

  it("a mouse over the stage holds the cycle and brushes the graded photo into the letters where it goes", async () => {
    const page = await stage("Lumenframe");
    const box = (await page.locator(".stage").boundingBox())!;
    const s = await slot(page);
    await page.mouse.move(box.x + 30, box.y + 30);
    // The frame after the move holds the cycle.
    await waitFrames(page, 3);
    const held = await picture(page);
    await waitFrames(page, 42);
    const later = await picture(page);
    // The photo behind the word stands still (the selection frame's dashes march on).
    const above = (png: PNG) => crop(png, 0, 0, png.width, s.y + s.h / 2 - 0.1 * s.w);
    expect(same(above(held), above(later))).toBe(true);
    // Along the word's middle line, the second part is still mostly the letters' dark ink.
    const row = [s.x + s.w * 0.55, middle(s) - 3, s.x + s.w, middle(s) + 3] as const;
    const before = count(later, ...row, unbrushed);
    expect(before).toBeGreaterThan(300);
    for (let x = s.x + s.w * 0.5; x <= s.x + s.w; x += 12) {
      await page.mouse.move(box.x + x, box.y + middle(s));
      // The brush paints where the pointer is at each frame: one frame for each place.
      await waitFrames(page, 1);
    }
    await expect.poll(async () => count(await picture(page), ...row, unbrushed)).toBeLessThan(before / 4);
  });

  it("prepares nothing while the page is hidden, starts once it is shown, and stops with its stage", async () => {
    hub = await openHub();
    await hub.context.addInitScript(WATCH);
    // Counts what the photo hero's preparation does: drawing a photo, and the one-pixel reads
    // that finish a band's drawing (on an offscreen canvas; a word scene reads a pixel of each
    // of its own canvases when they are sized). The page is hidden from its start.
    await hub.context.addInitScript(() => {
      const w = window as unknown as { __photoDraws: number; __pixelReads: number; __hide(on: boolean): void };
      w.__photoDraws = 0;
      w.__pixelReads = 0;
      // Photo draws on canvases in the document and on offscreen ones alike.
      for (const proto of [CanvasRenderingContext2D.prototype, OffscreenCanvasRenderingContext2D.prototype] as CanvasRenderingContext2D[]) {
        const draw = proto.drawImage as (...args: unknown[]) => void;
        proto.drawImage = function (this: CanvasRenderingContext2D, ...args: unknown[]) {
          if (args[0] instanceof HTMLImageElement && args[0].src.includes("/assets/photo-")) w.__photoDraws++;
          draw.apply(this, args);
        } as typeof proto.drawImage;
      }
      const offscreen = OffscreenCanvasRenderingContext2D.prototype;
      const read = offscreen.getImageData;
      offscreen.getImageData = function (this: OffscreenCanvasRenderingContext2D, ...args: Parameters<typeof read>) {
        if (args[2] === 1 && args[3] === 1) w.__pixelReads++;
        return read.apply(this, args);
      };
      w.__hide(true);
    });
    await hub.reload();
    const page = hub.page;
    const counts = () => page.evaluate(() => {
      const w = window as unknown as { __photoDraws: number; __pixelReads: number };
      const seen = { draws: w.__photoDraws, reads: w.__pixelReads };
      w.__photoDraws = w.__pixelReads = 0;
      return seen;
    });
    // Laid out on its stage: the photos are in and the word is fitted.
    await page.waitForFunction(() => (document.querySelector<HTMLCanvasElement>(".stage canvas.stage__photo")?.width ?? 0) > 1);
    // Long enough for many slices: unhindered, they follow each other within milliseconds.
    await page.waitForTimeout(500);
    expect(await counts()).toEqual({ draws: 0, reads: 0 });

    await page.evaluate(() => (window as unknown as { __hide(on: boolean): void }).__hide(false));
    await heroDrawn(page);
    expect((await counts()).draws).toBeGreaterThan(0);

    // Left while the other photos are still being prepared.
    await page.locator("#catalog-dotwright").click();
    await page.getByRole("button", { name: "Open Dotwright" }).waitFor();
    await counts();
    // As long as above: slices that went on would follow each other within milliseconds.
    await page.waitForTimeout(500);
    expect(await counts()).toEqual({ draws: 0, reads: 0 });
  });

  it("loads only the photo it shows and the next one, and the one after once the first has passed", async () => {
    // Records the photos the page asks for, by their numbers.
    const page = await stage("Lumenframe", { clock: true }, () => {
      const w = window as unknown as { __photos: Set<string> };
      w.__photos = new Set();
      const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src")!;
      Object.defineProperty(HTMLImageElement.prototype, "src", {
        ...src,
        set(this: HTMLImageElement, value: string) {
          const photo = /\/assets\/photo-(\d+)-/.exec(value)?.[1];
          if (photo) w.__photos.add(photo);
          src.set!.call(this, value);
        },
      });
    });
    await stopClock(page);
    const loaded = () => page.evaluate(() => [...(window as unknown as { __photos: Set<string> }).__photos].sort());
    await expect.poll(loaded).toEqual(["01", "02"]);
    // Past the end of the first photo's 9 s period.
    await page.clock.runFor(9500);
    await expect.poll(loaded).toEqual(["01", "02", "03"]);
  });

  // Records, inside the page and from now on, whether the photo's opaque layers cover the
  // stage in each frame the screen shows: at a grid of points over it, its corners and edges
  // among them. A frame's animation callbacks already see the stage's new size, the hero only
  // its resize observer after them: a sample taken then is left for the one this record's own
  // observer (made after the hero's, so called after it) takes before the screen is updated.
  // The layers on the stage until it grows are the old copies; the record ends a few frames after all of
  // them have left it, or after a limit of frames, unfinished. It also keeps the largest
  // change of a new copy's size from one sample to the next: the photo's zoom, which moves by
  // a hair a frame unless it jumps.
  const recordCover = (page: Page) =>
    page.evaluate((limit) => {
      const w = window as unknown as { __frame: typeof requestAnimationFrame; __cover: Promise<unknown> };
      const old = new Set(document.querySelectorAll(".stage__layer"));
      const stage = document.querySelector<HTMLElement>(".stage")!;
      const size = () => `${stage.clientWidth} x ${stage.clientHeight}`;
      const from = size();
      let observed = from;
      const seen = { finished: false, frames: 0, resized: 0, oldShown: 0, gaps: [] as string[], largestStep: 1 };
      // The width of each new copy shown in the last sample.
      let widths = new Map<Element, number>();
      const GRID = 9;
      let fresh = 0;
      const sample = () => {
        // Made before the stage grew, they are old copies too.
        if (size() === from) {
          for (const l of document.querySelectorAll(".stage__layer")) old.add(l);
          return;
        }
        const s = stage.getBoundingClientRect();
        const shown = [...document.querySelectorAll<HTMLElement>(".stage__layer")].filter((l) => {
          const style = getComputedStyle(l);
          return style.visibility !== "hidden" && style.opacity === "1";
        });
        const rects = shown.map((l) => l.getBoundingClientRect());
        const now = new Map<Element, number>();
        shown.forEach((l, i) => {
          const was = widths.get(l), width = rects[i]!.width;
          if (was !== undefined) seen.largestStep = Math.max(seen.largestStep, width / was, was / width);
          if (!old.has(l)) now.set(l, width);
        });
        widths = now;
        let uncovered = 0;
        for (let i = 0; i < GRID; i++)
          for (let j = 0; j < GRID; j++) {
            const x = s.left + 0.5 + ((s.width - 1) * i) / (GRID - 1), y = s.top + 0.5 + ((s.height - 1) * j) / (GRID - 1);
            if (!rects.some((r) => r.left <= x && x <= r.right && r.top <= y && y <= r.bottom)) uncovered++;
          }
        seen.resized++;
        if (shown.some((l) => old.has(l))) seen.oldShown++;
        if (uncovered > 0) seen.gaps.push(`sample ${seen.resized} at ${size()}: ${uncovered} of ${GRID * GRID} points uncovered`);
        if (![...old].some((l) => l.isConnected)) fresh++;
      };
      const observer = new ResizeObserver(() => {
        observed = size();
        sample();
      });
      observer.observe(stage);
      w.__cover = new Promise((resolve) => {
        const step = () => {
          seen.frames++;
          if (size() === observed) sample();
          if (fresh >= 10 || seen.frames >= limit) {
            observer.disconnect();
            seen.finished = fresh >= 10;
            resolve(seen);
          } else w.__frame(step);
        };
        w.__frame(step);
      });
    }, 1200);
  const coverSeen = (page: Page) => page.evaluate(() => (window as unknown as { __cover: Promise<unknown> }).__cover);

  it.each([
    { width: 1100, height: 800 },
    { width: 920, height: 650 },
  ])("grown from $width x $height to 1420 x 900, covers the whole stage with the photo in every frame", async ({ width, height }) => {
    const page = await stage("Lumenframe", { width, height });
    await recordCover(page);
    await page.setViewportSize({ width: 1420, height: 900 });
    const seen = await coverSeen(page);
    expect(seen).toMatchObject({ finished: true, gaps: [] });
    // The old copies were drawn on the grown stage: the case saw what it is about.
    expect((seen as { oldShown: number }).oldShown).toBeGreaterThan(0);
    // Drawn larger until then, the photo settles back to its zoom instead of jumping.
    expect((seen as { largestStep: number }).largestStep).toBeLessThan(1.05);
  });

  // The still hero lays its copies out anew at once; under reduced motion the page shortens
  // every transition to a hair, which must not make the layers take a frame to get there.
  // Grown at once, or by steps as while the window's edge is dragged.
  it.each<[string, OpenOptions, number[]]>([
    ["the system's setting", { reducedMotion: "reduce" }, [1420]],
    ["the page's Reduce motion switch", { storage: { "jorv-reduce-motion": "true" } }, [1420]],
    ["the system's setting, by steps", { reducedMotion: "reduce" }, [1180, 1260, 1340, 1420]],
  ])("under %s, grown from 1100 x 800 to 1420 x 900, covers the whole stage with the photo in every frame", async (_motion, options, widths) => {
    const page = await stage("Lumenframe", { ...options, width: 1100, height: 800 });
    await recordCover(page);
    for (const [i, width] of widths.entries()) {
      await page.setViewportSize({ width, height: 800 + Math.round((100 * (i + 1)) / widths.length) });
      await waitFrames(page, 2);
    }
    const seen = await coverSeen(page);
    expect(seen).toMatchObject({ finished: true, gaps: [] });
    expect((seen as { oldShown: number }).oldShown).toBeGreaterThan(0);
  });

  it("drops photos that do not load and runs on the one that did", async () => {
    hub = await openHub({ reducedMotion: "reduce" });
    await hub.context.route(/\/assets\/photo-0[2-8]-.*\.webp$/, (route) => route.fulfill({ status: 404 }));
    // Lumenframe's stage is the first shown: load the page again with the photos refused.
    await hub.reload();
    await hub.page.locator("#catalog-lumenframe").click();
    await heroDrawn(hub.page);
  });

  it("with no photo left shows no hero; the stage and the page keep working", async () => {
    hub = await openHub({ reducedMotion: "reduce" });
    await hub.context.route(/\/assets\/photo-0[1-8]-.*\.webp$/, (route) => route.fulfill({ status: 404 }));
    // Lumenframe's stage is the first shown: load the page again with the photos refused.
    await hub.reload();
    await hub.page.locator("#catalog-lumenframe").click();
    // The refusals come back in a few milliseconds; a hero that started anyway draws at once.
    await hub.page.waitForTimeout(1000);
    expect(await heroBlank(hub.page)).toBe(true);
    expect(await hub.page.locator("#product-title").textContent()).toBe("Lumenframe");
    await hub.page.locator("#catalog-dotwright").click();
    await hub.page.getByRole("button", { name: "Open Dotwright" }).waitFor();
  });
});
