// The page's test bench: the built page in Debian's Chromium, served from loopback, with a
// scripted stand-in for the shell's marker. Each test says what every command answers and
// pushes events; the calls the page made are recorded in order.
import { createServer, type Server } from "node:http";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { readFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page, type Route } from "playwright-core";

export const WINDOWS_UA =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0";

export const dist = process.env.JORV_PAGE_DIST ?? join(__dirname, "..", "dist");

// The website origin compiled into the page under test: the build's variable, which ctest
// passes on, or else the cache of the build tree that holds the page.
function builtWebsiteOrigin(): string {
  const given = process.env.JORV_WEBSITE_ORIGIN;
  if (given) return given;
  const cache = join(dist, "..", "..", "CMakeCache.txt");
  let text = "";
  try {
    text = readFileSync(cache, "utf8");
  } catch {
    // Named in the error below.
  }
  const found = /^JORV_WEBSITE_ORIGIN:\w+=(.*)$/m.exec(text)?.[1];
  if (found === undefined)
    throw new Error(`set JORV_WEBSITE_ORIGIN to the origin the page was built with (not found in ${cache})`);
  return found;
}
export const websiteOrigin = builtWebsiteOrigin();
const CHANNEL = "/__ipc__/";

const types: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".webp": "image/webp",
};

// How long one action or read (a click, a text, a wait for an element) may take, and one page
// load. Beside five other engineers' builds and tests (loads of 60 to 150 on 8 cores) a click
// took up to 20 s and a first load up to 30 s; a case (vitest.browser.config.ts) has room for
// several, so a call that hangs fails with its own message instead of running out the case.
export const CALL_LIMIT = 30_000;
export const LOAD_LIMIT = 45_000;

let server: Server | null = null;
let origin = "";
let browser: Browser | null = null;
let fontDir: string | null = null;

// The pinned font configuration, in a folder of this bench's own: test files and other work trees
// that run at the same time never read a file another one is writing.
async function pinnedFonts(): Promise<string> {
  fontDir = await mkdtemp(join(tmpdir(), "jorv-bench-fonts-"));
  const file = join(fontDir, "fonts.conf");
  await writeFile(
    file,
    `<?xml version="1.0"?>\n<fontconfig><include>${join(__dirname, "fonts.conf")}</include><cachedir>${join(fontDir, "cache")}</cachedir></fontconfig>\n`,
  );
  return file;
}

// Serves the built page from loopback and starts the browser once per test file.
export async function startBench(): Promise<void> {
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(dist, path === "/" ? "index.html" : path);
    readFile(file).then(
      (bytes) => {
        response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
        response.end(bytes);
      },
      () => {
        response.writeHead(404);
        response.end();
      },
    );
  });
  await new Promise<void>((resolve) => server!.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    // Only the pinned fonts, under the names the page asks for.
    env: { ...process.env, FONTCONFIG_FILE: await pinnedFonts() },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export async function stopBench(): Promise<void> {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
  browser = null;
  server = null;
  if (fontDir) await rm(fontDir, { recursive: true, force: true });
  fontDir = null;
}

export class Rejection {
  constructor(readonly reason: unknown) {}
}
export const reject = (reason: unknown) => new Rejection(reason);

export type Answer = unknown | ((args: Record<string, unknown>) => unknown | Promise<unknown>);

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export interface OpenOptions {
  width?: number;
  height?: number;
  userAgent?: string;
  reducedMotion?: "reduce" | "no-preference";
  // false: a plain browser, no shell marker.
  inShell?: boolean;
  answers?: Record<string, Answer>;
  // Local storage as the page finds it on its first load (reloads keep what the page stored).
  storage?: Record<string, string>;
  // The page's timers, frames and clocks on Playwright's clock, which the test may stop and step.
  clock?: boolean;
}

// Answers every page starts with, unless the test says otherwise: a computer that is not
// connected, nothing installed.
const defaults: Record<string, Answer> = {
  native_connection_state: { linked: false, account: null },
  native_pending_pairing: null,
  lumenframe_installed_version: null,
  "app|version": "0.2.7",
  "window|is_maximized": false,
  "window|minimize": null,
  "window|toggle_maximize": null,
  "window|internal_toggle_maximize": null,
  "window|start_dragging": null,
  "window|close": null,
  "opener|open_url": null,
};

const MARKER = (channel: string) => `(() => {
  const channels = new Map();
  let next = 1;
  Object.defineProperty(window, "__JORV_SHELL__", { value: Object.freeze({
    channel: ${JSON.stringify(channel)},
    registerChannel(handler) { const id = next++; channels.set(id, handler); return id; },
    unregisterChannel(id) { channels.delete(id); },
    deliver(id, message) { const handler = channels.get(id); if (handler) handler(message); },
  }) });
})();`;

export class HubPage {
  calls: Call[] = [];
  answers: Map<string, Answer>;
  private readonly subscriptions = new Map<number, { event: string; channel: number }>();
  private nextEventId = 1;

  constructor(
    readonly context: BrowserContext,
    readonly page: Page,
    answers: Record<string, Answer>,
  ) {
    this.answers = new Map(Object.entries({ ...defaults, ...answers }));
  }

  answer(name: string, answer: Answer): this {
    this.answers.set(name, answer);
    return this;
  }

  callsOf(name: string): Call[] {
    return this.calls.filter((c) => c.name === name);
  }

  // Pushes an event to the page's listeners of that name, as the shell does.
  async push(event: string, payload: unknown): Promise<void> {
    for (const [id, s] of this.subscriptions)
      if (s.event === event)
        await this.page.evaluate(([channel, message]) => (window as Marked).__JORV_SHELL__?.deliver(channel, message), [
          s.channel,
          { event, id, payload },
        ] as const);
  }

  // Sends a message to a callback channel the page passed as an argument, as the shell does.
  async deliver(channel: unknown, message: unknown): Promise<void> {
    const id = Number((channel as { __channel?: unknown } | null)?.__channel);
    await this.page.evaluate(([c, m]) => (window as Marked).__JORV_SHELL__?.deliver(c, m), [id, message] as const);
  }

  listeners(event: string): number {
    return [...this.subscriptions.values()].filter((s) => s.event === event).length;
  }

  async handle(route: Route): Promise<void> {
    const request = route.request();
    const name = decodeURIComponent(new URL(request.url()).pathname.slice(CHANNEL.length));
    let args: Record<string, unknown> = {};
    try {
      args = JSON.parse(request.postData() ?? "{}") as Record<string, unknown>;
    } catch {
      // A body that is not JSON is a call without arguments.
    }
    this.calls.push({ name, args });
    const reply = (status: number, value: unknown) =>
      route.fulfill({
        status,
        contentType: "application/json",
        headers: { "Access-Control-Allow-Origin": "*" },
        body: JSON.stringify(value ?? null),
      });
    if (name === "event|listen") {
      const id = this.nextEventId++;
      this.subscriptions.set(id, { event: String(args.event), channel: Number((args.handler as { __channel: number }).__channel) });
      return reply(200, id);
    }
    if (name === "event|unlisten") {
      this.subscriptions.delete(Number(args.eventId));
      return reply(200, null);
    }
    if (!this.answers.has(name)) return reply(400, `command ${name} not found`);
    const answer = this.answers.get(name);
    try {
      const value = await (typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer);
      if (value instanceof Rejection) return reply(400, value.reason);
      return reply(200, value);
    } catch {
      // The page went away while the answer was pending.
    }
  }

  async reload(): Promise<void> {
    this.subscriptions.clear();
    await this.page.reload();
    await this.ready();
  }

  // Starts the page afresh in the same tab, far quicker than a new one: storage emptied,
  // only the given answers besides the defaults, no calls recorded.
  async restart(answers: Record<string, Answer> = {}): Promise<void> {
    await this.page.evaluate(() => localStorage.clear());
    this.answers = new Map(Object.entries({ ...defaults, ...answers }));
    this.calls = [];
    await this.reload();
  }

  async ready(): Promise<void> {
    await this.page.waitForSelector(".app-shell", { timeout: LOAD_LIMIT });
  }

  async close(): Promise<void> {
    await this.context.close();
  }
}

type Marked = { __JORV_SHELL__?: { deliver(id: number, message: unknown): void } };

export async function openHub(options: OpenOptions = {}): Promise<HubPage> {
  if (!browser) throw new Error("startBench() first");
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1420, height: options.height ?? 900 },
    userAgent: options.userAgent,
    reducedMotion: options.reducedMotion ?? "no-preference",
  });
  context.setDefaultTimeout(CALL_LIMIT);
  context.setDefaultNavigationTimeout(LOAD_LIMIT);
  const page = await context.newPage();
  const hub = new HubPage(context, page, options.answers ?? {});
  if (options.inShell !== false) await context.addInitScript(MARKER(origin + CHANNEL));
  if (options.storage)
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("bench-storage") !== null) return;
      sessionStorage.setItem("bench-storage", "");
      for (const [key, value] of entries) localStorage.setItem(key, value);
    }, Object.entries(options.storage));
  await context.route(`${origin}${CHANNEL}**`, (route) => hub.handle(route));
  if (options.clock) await context.clock.install();
  await page.goto(origin + "/");
  await hub.ready();
  return hub;
}

// Stops the clock of a page opened with `clock`; the test then steps it with `runFor`. The
// page's clock runs with the real one until now, so the pause lies a minute ahead of it:
// reaching it fires each waiting timer once, and it lands in the page's past only if this
// process lags a minute behind.
export const stopClock = (page: Page) => page.clock.pauseAt(Date.now() + 60_000);

export interface StateRecord {
  // Every state seen since the record began, the first one included, each once in a row.
  seen(): Promise<string[][]>;
}

// Records, inside the page and from now on, each state that the elements matching `selector`
// pass through: the `attribute` of every match in document order, none while nothing matches.
// Begin it before the action: a state held for one animation is in the record however far this
// process lags behind the page. The record ends with the document.
export async function recordStates(page: Page, selector: string, attribute = "class"): Promise<StateRecord> {
  const id = await page.evaluate(
    ([selector, attribute]) => {
      const w = window as unknown as { __benchRecords?: string[][][] };
      const record: string[][] = [];
      const note = () => {
        const now = [...document.querySelectorAll(selector)].map((e) => e.getAttribute(attribute) ?? "");
        if (JSON.stringify(now) !== JSON.stringify(record.at(-1))) record.push(now);
      };
      note();
      new MutationObserver(note).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: [attribute] });
      return (w.__benchRecords ??= []).push(record) - 1;
    },
    [selector, attribute] as const,
  );
  return { seen: () => page.evaluate((id) => (window as unknown as { __benchRecords: string[][][] }).__benchRecords[id]!, id) };
}

// A value the test settles by hand, to hold an answer back.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
