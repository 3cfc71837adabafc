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
// Chromium is driven over its DevTools Protocol by bench/cdp.mjs, and the protocol's Runtime
// domain is never enabled: with it on, V8 records a full stack for every Error object made,
// and the page's script makes some as it starts, which lengthens its start task by about
// 100 ms that the hub's window, with no inspector, never spends. Runtime.evaluate works
// without it.
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { parseArgs } from "node:util";
import { launch } from "./cdp.mjs";

// Node 20 has a WebSocket only behind a flag; the script runs itself again with it.
if (typeof WebSocket === "undefined") {
  const run = spawnSync(process.execPath, ["--experimental-websocket", ...process.execArgv, ...process.argv.slice(1)], { stdio: "inherit" });
  process.exit(run.status ?? 1);
}

const root = new URL("..", import.meta.url).pathname;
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
const browser = await launch(
  process.env.CHROMIUM ?? "/usr/bin/chromium",
  ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  { ...process.env, FONTCONFIG_FILE: join(fonts, "heroes.conf") },
);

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

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Calls fn in the page with arg (as JSON) and returns its result, awaited, by value.
async function evaluate(page, fn, arg) {
  const { result, exceptionDetails } = await page.send("Runtime.evaluate", {
    expression: `(${fn})(${JSON.stringify(arg)})`,
    returnByValue: true,
    awaitPromise: true,
  });
  if (exceptionDetails) throw new Error(`in the page: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
  return result.value;
}

// Calls fn in the page until it returns true; anything else it returns says what it saw,
// which the failure past the limit reports.
const WAIT_LIMIT_MS = 30000;
async function waitFor(page, what, fn, arg) {
  const until = Date.now() + WAIT_LIMIT_MS;
  for (;;) {
    const seen = await evaluate(page, fn, arg);
    if (seen === true) return;
    if (Date.now() > until) throw new Error(`${what}: not after ${WAIT_LIMIT_MS / 1000} s; the page showed ${JSON.stringify(seen)}`);
    await sleep(50);
  }
}

const waitForSelector = (page, selector) =>
  waitFor(page, `waiting for ${selector}`, (s) => document.querySelector(s)?.checkVisibility() || { readyState: document.readyState, found: document.querySelectorAll(s).length, text: document.body?.innerText.slice(0, 200) }, selector);
// The stage shown draws frames (the watch script counts them).
const framesDrawn = (page, what) => waitFor(page, what, () => window.__costs.length > 10 || { frames: window.__costs.length });
const exists = (page, selector) => evaluate(page, (s) => document.querySelector(s) !== null, selector);

// A mouse click at the element's centre, as a person's: it waits until the element is in
// view and is what the pointer would hit there.
async function click(page, selector) {
  const find = (s) => {
    const element = document.querySelector(s);
    if (!element) return { missing: s };
    element.scrollIntoView({ block: "nearest", inline: "nearest" });
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return element.contains(hit) || { box: [box.left, box.top, box.width, box.height], hit: hit?.outerHTML.slice(0, 200) ?? null };
  };
  await waitFor(page, `clicking ${selector}`, find, selector);
  const { x, y } = await evaluate(page, (s) => {
    const box = document.querySelector(s).getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  }, selector);
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y, button: "none", buttons: 0 });
  await page.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button: "left", buttons: 1, clickCount: 1 });
  await page.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button: "left", buttons: 0, clickCount: 1 });
}

// A press and release of Shift, as from a keyboard.
async function pressShift(page) {
  const key = { key: "Shift", code: "ShiftLeft", windowsVirtualKeyCode: 16, location: 1 };
  await page.send("Input.dispatchKeyEvent", { type: "keyDown", modifiers: 8, ...key });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", modifiers: 0, ...key });
}

// A page in a browser context of its own (nothing kept from another product's page).
async function openPage() {
  const { browserContextId } = await browser.send("Target.createBrowserContext");
  const { targetId } = await browser.send("Target.createTarget", { url: "about:blank", browserContextId });
  const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
  const page = browser.session(sessionId);
  await page.send("Page.enable");
  await page.send("Emulation.setDeviceMetricsOverride", { width: 1420, height: 900, deviceScaleFactor: 1, mobile: false, screenWidth: 1420, screenHeight: 900 });
  await page.send("Emulation.setEmulatedMedia", { features: [{ name: "prefers-reduced-motion", value: "no-preference" }] });
  await page.send("Page.addScriptToEvaluateOnNewDocument", { source: `(${watch})();` });
  if (throttle > 1) await page.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  const loaded = page.next("Page.loadEventFired");
  const { errorText } = await page.send("Page.navigate", { url: origin + "/" });
  if (errorText) throw new Error(`${origin}/: ${errorText}`);
  await loaded;
  const size = await evaluate(page, () => [innerWidth, innerHeight]);
  if (size.join() !== "1420,900") throw new Error(`the page is ${size.join(" x ")}, not 1420 x 900`);
  await waitForSelector(page, ".rail-row");
  return { page, close: () => browser.send("Target.disposeBrowserContext", { browserContextId }) };
}

// The products whose stage shows a word scene.
const probe = await openPage();
const products = [];
for (const id of await evaluate(probe.page, () => [...document.querySelectorAll(".rail-row")].map((r) => r.id))) {
  await click(probe.page, `#${id}`);
  await sleep(300);
  const wanted = !opts.only || opts.only.toLowerCase().split(",").includes(id.replace(/^catalog-/, ""));
  if (wanted && (await exists(probe.page, ".stage canvas.stage__photo"))) products.push(id);
}
await probe.close();

const seconds = Number(opts.seconds);
let worst = 0;
let hiddenTotal = 0;
let worstTask = 0;
let worstDelay = 0;
for (const id of products) {
  const { page, close } = await openPage();
  // The stage shown at start has been running since page start; another one starts now,
  // once the page's own start is over (the first stage draws frames), so that its figures
  // are its own.
  const first = await exists(page, `#${id}[aria-pressed="true"]`);
  if (!first) await framesDrawn(page, "waiting for the first stage's frames");
  const startsAt = first ? 0 : await evaluate(page, () => ((window.__costs.length = 0), performance.now()));
  await click(page, `#${id}`);
  await framesDrawn(page, "waiting for frames");
  await evaluate(page, () => (window.__costs.length = 0));
  const until = Date.now() + seconds * 1000;
  // A key the page does not act on, pressed now and then, for the input delay.
  while (Date.now() < until) {
    await pressShift(page);
    await sleep(200);
  }
  const seen = await evaluate(page, (from) => ({
    costs: window.__costs.slice(),
    tasks: window.__tasks.filter((t) => t.at >= from && !t.hidden),
    delays: window.__delays.filter((d) => d.at >= from).map((d) => d.ms),
  }), startsAt);
  await evaluate(page, () => window.__hide(true));
  await sleep(3000);
  const hidden = await evaluate(page, () => ({ requests: window.__hiddenRequests, tasks: window.__tasks.filter((t) => t.hidden).length }));
  await close();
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
