// Start-up benchmark of the hub against a bare web-view window, in one run on one display:
// time from process start to the page's first contentful paint; time from process start until
// the settled view is on screen (grabs of the display, about four a second, compared with the
// grab taken once the view has settled; the hub's animated hero is left out of the
// comparison); the resident memory of the program with its web-view processes once the page
// has loaded and again 10 s after it settled; then the sizes of the page's script and
// stylesheet, and of all the files the page ships.
//   node bench/startup.mjs --hub BUILD/bin/jorv-hub --bare BARE_WINDOW --dist BUILD/web/dist
//        --work DIR [--runs N] [--screen WxH]   (under a display: see bench/startup)
import { execFile, execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { brotliCompressSync, constants as zlib } from "node:zlib";
import { Driver } from "../tests/window/webdriver.mjs";

const { values: opts } = parseArgs({
  options: {
    hub: { type: "string" },
    bare: { type: "string" },
    dist: { type: "string" },
    work: { type: "string" },
    driver: { type: "string", default: "/usr/bin/WebKitWebDriver" },
    runs: { type: "string", default: "5" },
    screen: { type: "string", default: "1600x1000" },
  },
});
const goalRatio = 1.2;
const goalMemoryRatio = 1.15;
const [screenWidth, screenHeight] = opts.screen.split("x").map(Number);

// The built page's one script and one stylesheet.
function pageAssets() {
  const dir = join(opts.dist, "assets");
  const names = readdirSync(dir);
  const one = (ext) => {
    const found = names.filter((n) => n.endsWith(ext));
    if (found.length !== 1) throw new Error(`expected one ${ext} file in ${dir}, found ${found.length}`);
    return { name: found[0], bytes: readFileSync(join(dir, found[0])) };
  };
  return { script: one(".js"), style: one(".css") };
}

// The contents of every file of the built page.
function shippedFiles() {
  const all = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }))
      if (entry.isDirectory()) walk(join(dir, entry.name));
      else all.push(readFileSync(join(dir, entry.name)));
  };
  walk(opts.dist);
  return all;
}

// Brotli as the asset embedder packs the page into the hub; gzip -9 for comparison.
const brotliSize = (bytes) =>
  brotliCompressSync(bytes, {
    params: {
      [zlib.BROTLI_PARAM_QUALITY]: zlib.BROTLI_MAX_QUALITY,
      [zlib.BROTLI_PARAM_LGWIN]: zlib.BROTLI_DEFAULT_WINDOW,
      [zlib.BROTLI_PARAM_MODE]: zlib.BROTLI_MODE_GENERIC,
      [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;
const gzipSize = (bytes) => execFileSync("gzip", ["-9", "-c"], { input: bytes, maxBuffer: 1 << 30 }).length;

// Filler of exactly `size` ASCII bytes: `head`, then lines from `line(i)` while they fit,
// spaces, then `tail`.
function filled(size, head, line, tail) {
  const parts = [head];
  let length = head.length + tail.length;
  if (length > size) throw new Error(`cannot make an inert file of only ${size} bytes`);
  for (let i = 0; ; i++) {
    const next = line(i);
    if (length + next.length > size) break;
    parts.push(next);
    length += next.length;
  }
  parts.push(" ".repeat(size - length), tail);
  return parts.join("");
}

// The bare window's page: the hub's built page with its script and stylesheet replaced by
// inert ones of the same byte sizes that show one heading. The script's filler
// sits in a function that is never called, so it costs parsing only.
function writeBarePage(dir, assets) {
  rmSync(dir, { recursive: true, force: true });
  cpSync(opts.dist, dir, { recursive: true });
  const script = filled(
    assets.script.bytes.length,
    'const title = document.createElement("h1");\ntitle.textContent = "JORV Hub";\ndocument.body.append(title);\n' +
      "function unused(n) {\n",
    (i) => `  n = (n * 31 + ${i}) | 0;\n`,
    "  return n;\n}\n",
  );
  const style = filled(
    assets.style.bytes.length,
    "html, body { margin: 0; background: #0d0d0e; color: #ededed; font: 15px/1.4 sans-serif; }\n" +
      "h1 { margin: 24px; font-size: 20px; }\n",
    (i) => `.unused-${i} { margin: ${i % 64}px; }\n`,
    "\n",
  );
  writeFileSync(join(dir, "assets", assets.script.name), script);
  writeFileSync(join(dir, "assets", assets.style.name), style);
}

const ticksPerSecond = 100; // USER_HZ on Linux

// The boot's wall-clock time, read the moment the uptime counter steps: /proc/stat's btime
// is cut to whole seconds, which would shift every start time by up to a second.
function bootedAtMs() {
  const uptime = () => readFileSync("/proc/uptime", "utf8").split(" ")[0];
  const before = uptime();
  let now;
  while ((now = uptime()) === before);
  return Date.now() - Number(now) * 1000;
}
const bootMs = bootedAtMs();

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  return text.slice(text.lastIndexOf(")") + 2).split(" ");
}

// Start time in Unix milliseconds, at the kernel's 10 ms resolution.
const startedAtMs = (pid) => bootMs + (Number(stat(pid)[19]) / ticksPerSecond) * 1000;

function descendants(pid) {
  const all = readdirSync("/proc").filter((p) => /^\d+$/.test(p));
  const parent = new Map();
  for (const p of all) {
    try {
      parent.set(p, stat(p)[1]);
    } catch {}
  }
  const found = [String(pid)];
  for (let i = 0; i < found.length; i++) for (const [p, pp] of parent) if (pp === found[i]) found.push(p);
  return found;
}

function memoryKiB(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {}
  }
  return { rss, pss };
}

async function programPid(driver, binary) {
  for (let i = 0; i < 600; i++) {
    const pid = descendants(driver.child.pid).find((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0] === binary;
      } catch {
        return false;
      }
    });
    if (pid) return pid;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`${binary} did not start`);
}

// One profile for all runs: the accessibility bus that the first run starts on the display
// keeps its sockets in this profile, and later runs on the same display reach for them.
// Not under /tmp: the web processes' sandbox gives them a /tmp of their own.
mkdirSync(opts.work, { recursive: true });
const home = mkdtempSync(join(opts.work, "run-"));
mkdirSync(join(home, "lad"));
const env = { ...process.env, HOME: home, LOCALAPPDATA: join(home, "lad"), XDG_DATA_HOME: join(home, ".local", "share"),
              XDG_CACHE_HOME: join(home, ".cache"), XDG_CONFIG_HOME: join(home, ".config") };

// Paint Timing's first contentful paint, on the wall clock, once the document has loaded.
const FIRST_CONTENTFUL_PAINT = `
  const paint = performance.getEntriesByName("first-contentful-paint", "paint")[0];
  return document.readyState === "complete" && paint
    ? { at: performance.timeOrigin + paint.startTime, sinceNavigation: paint.startTime,
        viewport: innerWidth + "x" + innerHeight } : null;`;

// The view has settled: the hub on its Library view with the hero behind the first stage
// drawn, the bare window with its heading; with the stage's place on the page, if any. A
// word hero's canvas is opaque once drawn; the photo hero's holds its letters over its
// photo's layers, drawn once a layer shows.
const SETTLED = `
  if (document.readyState !== "complete") return null;
  const stage = document.querySelector(".stage");
  const canvas = document.querySelector(".stage canvas.stage__photo");
  if (stage) {
    if (!canvas || canvas.width < 2) return null;
    const g = canvas.getContext("2d");
    const layers = [...document.querySelectorAll(".stage .stage__layer")];
    const shown = layers.filter((l) => l.style.visibility !== "hidden" && Number(l.style.opacity) > 0);
    const drawn = layers.length === 0
      ? g.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data[3] === 255
      : shown.length > 0 && g.getImageData(0, 0, canvas.width, canvas.height).data.some((v, k) => k % 4 === 3 && v === 255);
    if (!drawn) return null;
    const r = stage.getBoundingClientRect();
    return { stage: { x: r.left, y: r.top, w: r.width, h: r.height } };
  }
  return document.querySelector("h1") ? { stage: null } : null;`;
// Time for the view to stand still after it settled (the stage's entrance and the rail's
// fades take under a second), and the wait before the second memory reading.
const SETTLE_MS = 2000;
const MEMORY_AFTER_MS = 10_000;

// The display in grabs at a quarter of its size in each direction (RGB), about four a second.
const SHRINK = 4;
const GRAB_EVERY_MS = 250;
function grab() {
  return new Promise((resolve, reject) =>
    execFile("import", ["-window", "root", "-depth", "8", "rgb:-"], { encoding: "buffer", maxBuffer: 1 << 26 }, (error, rgb) => {
      if (error) return reject(error);
      const w = Math.floor(screenWidth / SHRINK), h = Math.floor(screenHeight / SHRINK);
      const small = Buffer.alloc(w * h * 3);
      for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++) rgb.copy(small, (y * w + x) * 3, ((y * SHRINK) * screenWidth + x * SHRINK) * 3, ((y * SHRINK) * screenWidth + x * SHRINK) * 3 + 3);
      resolve(small);
    }),
  );
}
function grabber() {
  const grabs = [];
  let running = true;
  const done = (async () => {
    while (running) {
      const at = Date.now();
      grabs.push({ at, rgb: await grab() });
      await new Promise((r) => setTimeout(r, Math.max(0, GRAB_EVERY_MS - (Date.now() - at))));
    }
  })();
  return { grabs, stop: () => ((running = false), done) };
}

// Where the window's top left corner lies on the display (no window manager places it).
function windowOrigin(pid) {
  try {
    const id = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8" }).trim().split("\n").at(-1);
    const geometry = execFileSync("xdotool", ["getwindowgeometry", id], { encoding: "utf8" });
    const [, x, y] = /Position: (\d+),(\d+)/.exec(geometry) ?? [];
    return { x: Number(x ?? 0), y: Number(y ?? 0) };
  } catch {
    return { x: 0, y: 0 };
  }
}

// A grab matches the settled one when at most 0.2 % of the pixels outside the mask differ by
// more than a small step (the text's smoothing and the caret may flicker).
function matches(a, b, masked) {
  let differ = 0, counted = 0;
  for (let i = 0; i < a.length / 3; i++) {
    if (masked(i)) continue;
    counted++;
    const k = i * 3;
    if (Math.max(Math.abs(a[k] - b[k]), Math.abs(a[k + 1] - b[k + 1]), Math.abs(a[k + 2] - b[k + 2])) > 24) differ++;
  }
  return differ <= 0.002 * counted;
}

// The first grab from which on every grab shows the settled view.
function onScreenAt(grabs, settled, masked) {
  let first = null;
  for (const g of grabs) first = matches(g.rgb, settled, masked) ? (first ?? g.at) : null;
  return first;
}

const alive = (pid) => {
  try {
    return stat(pid)[0] !== "Z";
  } catch {
    return false;
  }
};

async function once(binary, args) {
  const driver = await Driver.start(opts.driver, env);
  const screen = grabber();
  let pids = [];
  try {
    const session = driver.newSession(binary, args);
    const pid = await programPid(driver, binary);
    pids = [pid];
    await session;
    const paint = await driver.waitFor(FIRST_CONTENTFUL_PAINT, `the first contentful paint of ${binary}`, 60_000);
    pids = descendants(pid);
    const atPaint = memoryKiB(pids);
    const { stage } = await driver.waitFor(SETTLED, `the settled view of ${binary}`, 60_000);
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    await screen.stop();
    const settled = await grab();
    const origin = windowOrigin(pid);
    const w = Math.floor(screenWidth / SHRINK);
    // The hub's stage, whose hero never stands still, is left out (a pixel's margin all round).
    const masked = (i) => {
      if (!stage) return false;
      const x = (i % w) * SHRINK - origin.x, y = Math.floor(i / w) * SHRINK - origin.y;
      return x >= stage.x - SHRINK && x < stage.x + stage.w + SHRINK && y >= stage.y - SHRINK && y < stage.y + stage.h + SHRINK;
    };
    const shownAt = onScreenAt(screen.grabs, settled, masked);
    await new Promise((r) => setTimeout(r, MEMORY_AFTER_MS));
    pids = descendants(pid);
    const later = memoryKiB(pids);
    return { firstPaintMs: paint.at - startedAtMs(pid), pageMs: paint.sinceNavigation, viewport: paint.viewport,
             onScreenMs: shownAt === null ? NaN : shownAt - startedAtMs(pid),
             rss: atPaint.rss, pss: atPaint.pss, laterRss: later.rss, laterPss: later.pss, processes: pids.length };
  } finally {
    await screen.stop();
    await driver.stop();
    // The next run starts only once this one's processes have gone.
    pids.push(String(driver.child.pid));
    for (let i = 0; i < 1000 && pids.some(alive); i++) await new Promise((r) => setTimeout(r, 10));
  }
}

const assets = pageAssets();
const barePage = join(opts.work, "bare-page");
writeBarePage(barePage, assets);
const programs = {
  hub: () => once(opts.hub, ["--automation"]),
  bare: () => once(opts.bare, ["--automation", barePage]),
};

// Runs alternate between the two; each pair swaps who goes first, so neither always meets
// the colder caches. A first, uncounted run starts the display's session services (the
// accessibility bus), which would otherwise fall to whichever program ran first.
const runs = { hub: [], bare: [] };
try {
  await programs.bare();
  for (let i = 0; i < Number(opts.runs); i++)
    for (const name of i % 2 === 0 ? ["hub", "bare"] : ["bare", "hub"]) runs[name].push(await programs[name]());
} finally {
  rmSync(home, { recursive: true, force: true });
}

const MiB = (kib) => (kib / 1024).toFixed(1);
for (let i = 0; i < runs.hub.length; i++) {
  const line = (r) => `first paint ${r.firstPaintMs.toFixed(0)} ms (${r.pageMs.toFixed(0)} after navigation), ` +
                      `on screen ${r.onScreenMs.toFixed(0)} ms, RSS ${MiB(r.rss)} MiB, PSS ${MiB(r.pss)} MiB; ` +
                      `10 s after settling RSS ${MiB(r.laterRss)} MiB, PSS ${MiB(r.laterPss)} MiB (${r.processes} processes)`;
  console.log(`run ${i + 1}: hub ${line(runs.hub[i])}; bare ${line(runs.bare[i])}`);
}
const viewports = new Set([...runs.hub, ...runs.bare].map((r) => r.viewport));
if (viewports.size !== 1)
  throw new Error(`the windows' viewports differ (${[...viewports].join(", ")}): keep bench/bare-window.cpp at the hub's size`);

const median = (list, key) => {
  const sorted = list.map((r) => r[key]).sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const ratio = median(runs.hub, "firstPaintMs") / median(runs.bare, "firstPaintMs");
console.log(`first paint: hub / bare window = ${ratio.toFixed(2)} (goal: at most ${goalRatio}) ` +
            (ratio <= goalRatio ? "goal met" : "goal missed"));
const screenRatio = median(runs.hub, "onScreenMs") / median(runs.bare, "onScreenMs");
console.log(`settled view on screen: hub / bare window = ${screenRatio.toFixed(2)} (goal: at most ${goalRatio}) ` +
            (screenRatio <= goalRatio ? "goal met" : "goal missed"));
const memoryRatio = median(runs.hub, "laterPss") / median(runs.bare, "laterPss");
console.log(`PSS 10 s after settling: hub / bare window = ${memoryRatio.toFixed(2)} (goal: at most ${goalMemoryRatio}) ` +
            (memoryRatio <= goalMemoryRatio ? "goal met" : "goal missed"));
const figures = [
  ["first_paint_ms", median(runs.hub, "firstPaintMs").toFixed(0)],
  ["rss_mib", MiB(median(runs.hub, "rss"))],
  ["pss_mib", MiB(median(runs.hub, "pss"))],
  ["bare_first_paint_ms", median(runs.bare, "firstPaintMs").toFixed(0)],
  ["bare_rss_mib", MiB(median(runs.bare, "rss"))],
  ["bare_pss_mib", MiB(median(runs.bare, "pss"))],
  ["first_paint_ratio", ratio.toFixed(2)],
  ["on_screen_ms", median(runs.hub, "onScreenMs").toFixed(0)],
  ["bare_on_screen_ms", median(runs.bare, "onScreenMs").toFixed(0)],
  ["on_screen_ratio", screenRatio.toFixed(2)],
  ["settled_pss_mib", MiB(median(runs.hub, "laterPss"))],
  ["bare_settled_pss_mib", MiB(median(runs.bare, "laterPss"))],
  ["settled_pss_ratio", memoryRatio.toFixed(2)],
];
for (const [kind, asset] of [["script", assets.script], ["style", assets.style]])
  figures.push([`${kind}_bytes`, asset.bytes.length], [`${kind}_brotli_bytes`, brotliSize(asset.bytes)],
               [`${kind}_gzip_bytes`, gzipSize(asset.bytes)]);
// Every file the page ships, as built and as the hub carries it.
const shipped = shippedFiles();
figures.push(["page_files", shipped.length], ["page_bytes", shipped.reduce((sum, bytes) => sum + bytes.length, 0)],
             ["page_brotli_bytes", shipped.reduce((sum, bytes) => sum + brotliSize(bytes), 0)]);
for (const [name, value] of figures) console.log(`startup.${name} ${value}`);
