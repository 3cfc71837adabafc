// Frame cost and main-thread stalls of the heroes: every product whose stage shows one (its
// word scene or the managed app's photo hero), at 1420 x 900 in Debian's Chromium with the
// page's pinned fonts. Each animation frame of the page is timed from the start of its
// callback until the canvas is drawn (a one-pixel read makes the browser finish the drawing
// inside the frame). Beside the frames: the long tasks (over 50 ms) from the stage's start,
// their total, and the worst input delay of a key pressed every 200 ms meanwhile (from the
// event's time stamp to its first listener). The managed app's stage is the one the page
// starts on, so its figures run from page start; the default time covers its first two
// photo changes. Then the page is hidden for a while and the frames it asks for and the long
// tasks it runs meanwhile are counted. --throttle slows the page's CPU by that factor; --tasks
// lists each long task with its start.
//   node bench/heroes.mjs [--dist BUILD/web/dist] [--seconds N] [--throttle N] [--only NAME,NAME] [--tasks]
import { createServer } from "node:http";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { parseArgs } from "node:util";

const root = new URL("..", import.meta.url).pathname;
const { chromium } = createRequire(join(root, "web", "package.json"))("playwright-core");
const { values: opts } = parseArgs({
  options: {
    dist: { type: "string", default: join(root, "build", "dev", "web", "dist") },
    seconds: { type: "string", default: "20" },
    throttle: { type: "string", default: "1" },
    only: { type: "string" },
    tasks: { type: "boolean", default: false },
  },
});
const GOAL_P95_MS = 8;
const throttle = Number(opts.throttle);
// The goal for the longest task: Chromium's long-task threshold, twice it when slowed.
const GOAL_TASK_MS = throttle > 1 ? 100 : 50;
const GOAL_INPUT_DELAY_MS = 50;

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml", ".webp": "image/webp" };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
  try {
    const file = join(opts.dist, path === "/" ? "index.html" : path);
    const bytes = readFileSync(file);
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    response.end(bytes);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// The same fonts as the page's browser tests.
const fonts = join(tmpdir(), "jorv-bench-fonts");
mkdirSync(fonts, { recursive: true });
writeFileSync(
  join(fonts, "heroes.conf"),
  `<?xml version="1.0"?>\n<fontconfig><include>${join(root, "web", "browser", "fonts.conf")}</include><cachedir>${join(fonts, "cache")}</cachedir></fontconfig>\n`,
);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  env: { ...process.env, FONTCONFIG_FILE: join(fonts, "heroes.conf") },
});

// In the page before its script: times every frame callback, counts frame requests, and
// lets the benchmark hide the document (the browser here never hides a page by itself).
function watch() {
  let hidden = false;
  const w = window;
  w.__costs = [];
  w.__hiddenRequests = 0;
  w.__tasks = [];
  w.__delays = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.__tasks.push({ at: e.startTime, ms: e.duration, hidden });
  }).observe({ type: "longtask", buffered: true });
  addEventListener("keydown", (event) => w.__delays.push({ at: event.timeStamp, ms: performance.now() - event.timeStamp }), true);
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    if (hidden) w.__hiddenRequests++;
    return request((now) => {
      const start = performance.now();
      callback(now);
      const canvas = document.querySelector(".stage canvas");
      canvas?.getContext("2d").getImageData(0, 0, 1, 1);
      w.__costs.push(performance.now() - start);
    });
  };
  Object.defineProperty(document, "visibilityState", { get: () => (hidden ? "hidden" : "visible") });
  Object.defineProperty(document, "hidden", { get: () => hidden });
  w.__hide = (on) => {
    hidden = on;
    document.dispatchEvent(new Event("visibilitychange"));
  };
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

async function openPage() {
  const context = await browser.newContext({ viewport: { width: 1420, height: 900 }, reducedMotion: "no-preference" });
  await context.addInitScript(watch);
  const page = await context.newPage();
  if (throttle > 1) await (await context.newCDPSession(page)).send("Emulation.setCPUThrottlingRate", { rate: throttle });
  await page.goto(origin + "/");
  await page.waitForSelector(".rail-row");
  return { context, page };
}

// The products whose stage shows a word scene.
const probe = await openPage();
const products = [];
for (const id of await probe.page.$$eval(".rail-row", (rows) => rows.map((r) => r.id))) {
  await probe.page.click(`#${id}`);
  await probe.page.waitForTimeout(300);
  const wanted = !opts.only || opts.only.toLowerCase().split(",").includes(id.replace(/^catalog-/, ""));
  if (wanted && (await probe.page.$(".stage canvas.stage__photo"))) products.push(id);
}
await probe.context.close();

const seconds = Number(opts.seconds);
let worst = 0;
let hiddenTotal = 0;
let worstTask = 0;
let worstDelay = 0;
for (const id of products) {
  const { context, page } = await openPage();
  // The stage shown at start has been running since page start; another one starts now.
  const startsAt = (await page.$(`#${id}[aria-pressed="true"]`)) ? 0 : await page.evaluate(() => performance.now());
  await page.click(`#${id}`);
  await page.waitForFunction(() => window.__costs.length > 10);
  await page.evaluate(() => (window.__costs.length = 0));
  const until = Date.now() + seconds * 1000;
  // A key the page does not act on, pressed now and then, for the input delay.
  while (Date.now() < until) {
    await page.keyboard.press("Shift");
    await page.waitForTimeout(200);
  }
  const seen = await page.evaluate((from) => ({
    costs: window.__costs.slice(),
    tasks: window.__tasks.filter((t) => t.at >= from && !t.hidden),
    delays: window.__delays.filter((d) => d.at >= from).map((d) => d.ms),
  }), startsAt);
  await page.evaluate(() => window.__hide(true));
  await page.waitForTimeout(3000);
  const hidden = await page.evaluate(() => ({ requests: window.__hiddenRequests, tasks: window.__tasks.filter((t) => t.hidden).length }));
  await context.close();
  const name = id.replace(/^catalog-/, "");
  const { costs, delays } = seen;
  const tasks = seen.tasks.map((t) => t.ms);
  const median = percentile(costs, 50), p95 = percentile(costs, 95);
  const longest = Math.max(0, ...tasks), delay = Math.max(0, ...delays);
  worst = Math.max(worst, p95);
  worstTask = Math.max(worstTask, longest);
  worstDelay = Math.max(worstDelay, delay);
  hiddenTotal += hidden.requests + hidden.tasks;
  console.log(`heroes.${name}.frames ${costs.length}`);
  console.log(`heroes.${name}.median_ms ${median.toFixed(2)}`);
  console.log(`heroes.${name}.p95_ms ${p95.toFixed(2)}`);
  console.log(`heroes.${name}.long_tasks ${tasks.length}`);
  console.log(`heroes.${name}.long_task_total_ms ${tasks.reduce((a, b) => a + b, 0).toFixed(0)}`);
  console.log(`heroes.${name}.longest_task_ms ${longest.toFixed(0)}`);
  console.log(`heroes.${name}.worst_input_delay_ms ${delay.toFixed(1)}`);
  if (opts.tasks) for (const t of seen.tasks) console.log(`heroes.${name}.task ${t.at.toFixed(0)} ${t.ms.toFixed(0)}`);
  console.log(`heroes.${name}.hidden_requests ${hidden.requests}`);
  console.log(`heroes.${name}.hidden_long_tasks ${hidden.tasks}`);
}
await browser.close();
server.close();
const verdict = (met) => (met ? "met" : "not met");
console.log(`cpu throttling: ${throttle} x`);
console.log(`goal: p95 under ${GOAL_P95_MS} ms: ${verdict(worst < GOAL_P95_MS)}`);
console.log(`goal: no task over ${GOAL_TASK_MS} ms: ${verdict(worstTask <= GOAL_TASK_MS)}`);
console.log(`goal: input delay under ${GOAL_INPUT_DELAY_MS} ms: ${verdict(worstDelay < GOAL_INPUT_DELAY_MS)}`);
console.log(`goal: nothing asked for or run while hidden: ${verdict(hiddenTotal === 0)}`);
