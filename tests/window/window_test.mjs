// Starts the real hub under the web driver and checks from outside that the window shows
// the embedded page, that calls reach the hub's dispatcher, and that the shell refuses
// what it must refuse.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Driver } from "./webdriver.mjs";
import { findWindow, windowPicture, xdotool } from "./x_input.mjs";

const { values: opts } = parseArgs({
  options: { hub: { type: "string" }, driver: { type: "string" }, work: { type: "string" }, dist: { type: "string" } },
});

// The page's side of a call, run inside the page: resolves to {ok, value}.
const CALL = `
  const [name, args, done] = arguments;
  fetch(window.__JORV_SHELL__.channel + encodeURIComponent(name), {
    method: "POST", headers: {"Content-Type": "text/plain"}, body: JSON.stringify(args),
  }).then(async (r) => done({ ok: r.ok, value: JSON.parse(await r.text()) }),
          (e) => done({ ok: false, value: "fetch failed: " + e }));`;

// The same with the URL path exactly as given, not written the page's way.
const RAW_CALL = `
  const [path, args, done] = arguments;
  fetch(window.__JORV_SHELL__.channel + path, {
    method: "POST", headers: {"Content-Type": "text/plain"}, body: JSON.stringify(args),
  }).then(async (r) => done({ ok: r.ok, value: JSON.parse(await r.text()) }),
          (e) => done({ ok: false, value: "fetch failed: " + e }));`;

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("the window shows the embedded page's frame, marked as inside the shell", async (d) => {
  assert.equal(await d.url(), "jorv://localhost/index.html");
  assert.equal(await d.execute("return document.title"), "JORV Hub");
  assert.equal(await d.execute("return typeof window.__JORV_SHELL__"), "object");
  const tabs = await d.waitFor(
    "return [...document.querySelectorAll('nav[aria-label=Sections] button')].map((b) => b.textContent).join()",
    "the frame to render",
  );
  assert.equal(tabs, "Library,Updates,Settings");
  // Not a Windows user agent here: the window keeps the system's frame.
  assert.equal(await d.execute("return document.querySelector('.window-controls')"), null);
});

test("pressing a drag-region mark moves the window, and a double press maximizes it", async (d) => {
  // The shell's own page script does this; the page's calls are watched at fetch.
  const calls = await d.execute(`
    const seen = [];
    const realFetch = window.fetch;
    window.fetch = (url, init) => { seen.push(decodeURIComponent(String(url).split("/").pop())); return Promise.resolve(new Response("null")); };
    const press = (el, detail, button = 0) =>
      el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, detail, button }));
    const bar = document.querySelector("header.toolbar");
    const spacer = document.querySelector(".toolbar__spacer");
    const search = document.querySelector("button[aria-label='Search apps and tools']");
    const out = {};
    for (const [name, el, detail, button] of [["bar", bar, 1], ["spacer", spacer, 2], ["search", search, 2],
        ["label", document.querySelector(".brand__label"), 1], ["right", bar, 1, 2]]) {
      seen.length = 0;
      press(el, detail, button);
      out[name] = seen.slice();
    }
    window.fetch = realFetch;
    return out;`);
  assert.deepEqual(calls, {
    bar: ["window|start_dragging"],
    spacer: ["window|internal_toggle_maximize"],
    search: [],
    label: [],
    right: [],
  });
  assert.deepEqual(await d.executeAsync(CALL, ["window|internal_toggle_maximize", {}]), { ok: true, value: null });
});

test("page commands reach the dispatcher", async (d) => {
  assert.deepEqual(await d.executeAsync(CALL, ["no_such_command", {}]), {
    ok: false,
    value: "command no_such_command not found",
  });
  const config = await d.executeAsync(CALL, ["mcp_configuration", {}]);
  assert.equal(config.ok, true, JSON.stringify(config));
  assert.deepEqual(Object.keys(config.value).sort(), ["allowed_roots", "args", "command"]);
});

test("only the exact command name reaches a command", async (d) => {
  assert.deepEqual(await d.executeAsync(CALL, ["lumenframe_installed_version", {}]), { ok: true, value: null });
  for (const command of ["native_sign_out", "lumenframe_installed_version"]) {
    for (const name of [`./${command}`, `x/../${command}`, command.replaceAll("_", "%5F")]) {
      assert.deepEqual(await d.executeAsync(CALL, [name, {}]), { ok: false, value: `command ${name} not found` });
    }
    // Escapes and dot segments in the URL itself.
    for (const path of [command.replaceAll("_", "%5F"), command.replace("_", "%5f"), `${command}?x=1`]) {
      assert.deepEqual(await d.executeAsync(RAW_CALL, [path, {}]), { ok: false, value: `command ${path} not found` });
    }
  }
});

test("shell operations: granted ones run, others are refused", async (d) => {
  assert.deepEqual(await d.executeAsync(CALL, ["app|version", {}]), { ok: true, value: "0.2.7" });
  assert.deepEqual(await d.executeAsync(CALL, ["window|is_maximized", {}]), { ok: true, value: false });
  assert.deepEqual(await d.executeAsync(CALL, ["window|set_size", { width: 10, height: 10 }]), {
    ok: false,
    value: "window.set_size not allowed",
  });
  for (const url of ["https://example.com/", "mailto:help@example.com", "http://localhost:8080/"]) {
    assert.deepEqual(await d.executeAsync(CALL, ["opener|open_url", { url }]), {
      ok: false,
      value: `opener.open_url not allowed for ${url}`,
    });
  }
});

test("link clicks that would open a window go to the opener", async (d) => {
  const taken = await d.execute(`
    const link = document.createElement("a");
    link.href = "https://example.com/";
    link.target = "_blank";
    document.body.append(link);
    const click = (init) => !link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...init }));
    const result = { plain: click({}), alt: click({ altKey: true }), secondary: click({ button: 1 }) };
    link.remove();
    return result;`);
  assert.deepEqual(taken, { plain: true, alt: false, secondary: false });
  assert.deepEqual(await d.executeAsync(CALL, ["dialog|open", { directory: false }]), {
    ok: false,
    value: "only folders can be chosen",
  });
});

test("events reach a page listener through its channel", async (d) => {
  const got = await d.executeAsync(`
    const done = arguments[0];
    const shell = window.__JORV_SHELL__;
    const post = (name, args) => fetch(shell.channel + encodeURIComponent(name),
      { method: "POST", headers: {"Content-Type": "text/plain"}, body: JSON.stringify(args) });
    const id = shell.registerChannel((m) => done(m));
    post("event|listen", { event: "probe", handler: { __channel: id } })
      .then(() => post("event|emit", { event: "probe", payload: { n: 5 } }));`);
  assert.equal(got.event, "probe");
  assert.deepEqual(got.payload, { n: 5 });
});

test("page files: unknown paths fail, known ones load", async (d) => {
  const result = await d.executeAsync(`
    const done = arguments[0];
    const load = (src) => new Promise((resolve) => {
      const script = document.createElement("script");
      script.type = "module";
      script.src = src;
      script.onload = () => resolve("loaded");
      script.onerror = () => resolve("failed");
      document.head.append(script);
    });
    const known = document.querySelector("script[type=module]").getAttribute("src");
    Promise.all([load(known), load("/assets/no-such-file.js")]).then(done);`);
  assert.deepEqual(result, ["loaded", "failed"]);
});

test("the embedded file table holds exactly the built page's files, and each loads", async (d) => {
  const files = ["/index.html", ...readdirSync(join(opts.dist, "assets")).map((name) => `/assets/${name}`)];
  assert.equal(files.length, 17);
  // The page is the document itself; the others load as what they are.
  const outcomes = await d.executeAsync(
    `const [paths, done] = arguments;
     const load = (path) => new Promise((resolve) => {
       const finish = (element) => {
         element.onload = () => resolve("loaded");
         element.onerror = () => resolve("failed");
         return element;
       };
       if (path.endsWith(".js")) {
         const script = finish(document.createElement("script"));
         script.type = "module";
         script.src = path;
         document.head.append(script);
       } else if (path.endsWith(".css")) {
         const link = finish(document.createElement("link"));
         link.rel = "stylesheet";
         link.href = path;
         document.head.append(link);
       } else {
         finish(new Image()).src = path;
       }
     });
     Promise.all(paths.map(load)).then(done);`,
    [files.slice(1)],
  );
  assert.deepEqual(outcomes, files.slice(1).map(() => "loaded"));
  assert.equal(await d.url(), "jorv://localhost/index.html");
});

test("the page runs under the policy sent with it: no network, not even its own origin", async (d) => {
  const seen = await d.executeAsync(`
    const done = arguments[0];
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e));
    // Each refusal queues its violation event before the fetch fails; 200 ms after the last
    // failure those queued tasks have run.
    Promise.all(["https://127.0.0.1:9/", "/index.html"].map((url) => fetch(url).then(() => "loaded", () => "blocked")))
      .then((outcomes) => setTimeout(() => done({
        outcomes,
        directives: violations.map((v) => v.effectiveDirective),
        policy: violations[0] && violations[0].originalPolicy,
        inMeta: document.querySelector("meta[http-equiv]") !== null,
      }), 200));`);
  assert.deepEqual(seen.outcomes, ["blocked", "blocked"]);
  assert.deepEqual(seen.directives, ["connect-src", "connect-src"]);
  assert.equal(seen.inMeta, false, "the policy comes from the response header");
  assert.match(
    seen.policy,
    /^default-src 'self'; connect-src ipc:; img-src 'self' asset: data: https:\/\/[^;]+; style-src 'self' 'unsafe-inline'; font-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'$/,
  );
});

test("navigation to another origin is refused", async (d) => {
  await d.execute(`window.__stillHere = true; window.location.href = "https://example.com/"; return null`);
  // A refused navigation leaves no trace to wait for; an allowed one would have replaced the
  // page well within this time.
  await new Promise((r) => setTimeout(r, 2000));
  assert.equal(await d.url(), "jorv://localhost/index.html");
  assert.equal(await d.execute("return window.__stillHere"), true, "the page was not reloaded");
  assert.equal(await d.execute("return document.title"), "JORV Hub");
});

test("the window opens at 1420 x 900 and cannot be made smaller than 920 x 650", async (d) => {
  assert.deepEqual(await d.execute("return [innerWidth, innerHeight]"), [1420, 900]);
  await d.request("POST", `/session/${d.session}/window/rect`, { width: 300, height: 200 });
  await d.waitFor("return innerWidth === 920 && innerHeight === 650", "the window to stop at its minimum");
  await d.request("POST", `/session/${d.session}/window/rect`, { width: 1500, height: 960 });
  await d.waitFor("return innerWidth === 1500 && innerHeight === 960", "the window to grow past its first size");
});

test("the Settings view's version row shows the hub's own version", async (d) => {
  const asked = await d.executeAsync(CALL, ["app|version", {}]);
  assert.deepEqual(asked, { ok: true, value: "0.2.7" });
  await d.execute(`[...document.querySelectorAll("nav button")].find((b) => b.textContent === "Settings").click(); return null`);
  const shown = await d.waitFor(
    `const row = [...document.querySelectorAll("#settings-about .settings-row")].find((r) => r.firstElementChild?.textContent === "Version");
     const text = row?.lastElementChild?.textContent; return text !== "Local preview" && text;`,
    "the version row",
  );
  assert.equal(shown, asked.value);
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const hubWindow = () => findWindow("JORV Hub", { visible: true });
const showHero = async (d, product) => {
  await d.execute(`[...document.querySelectorAll("nav button")].find((b) => b.textContent === "Library").click(); return null`);
  await d.waitFor(`const row = document.getElementById("catalog-${product}"); row?.click(); return row !== null`, "the Library's rail");
  // A word hero's canvas covers the stage and is opaque once drawn. The photo hero's covers
  // only the rows round its word, over its photo in layers under it: drawn once a layer shows
  // and the canvas holds its letters.
  await d.waitFor(
    `const c = document.querySelector(".stage canvas.stage__photo");
     if (c === null || c.width <= 1) return false;
     const g = c.getContext("2d");
     const layers = [...document.querySelectorAll(".stage .stage__layer")];
     if (layers.length === 0) return g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data[3] === 255;
     const shown = layers.filter((l) => l.style.visibility !== "hidden" && Number(l.style.opacity) > 0);
     return shown.length > 0 && g.getImageData(0, 0, c.width, c.height).data.some((v, k) => k % 4 === 3 && v === 255);`,
    "the hero's first frame",
  );
};
// Where things are on the page, for the runs without the web driver.
const at = (d, selector) =>
  d.execute(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };`);
const places = {};

test("a word hero moves and asks for no frame while the window is hidden", async (d) => {
  await showHero(d, "clickery");
  places.stage = await at(d, ".stage");
  places.clickery = await at(d, "#catalog-clickery");
  places.library = await at(d, "nav button[aria-current=page]");
  // Frames the page asks for, counted from now on.
  await d.execute(`window.__asked = { visible: 0, hidden: 0 };
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (f) => (window.__asked[document.visibilityState === "hidden" ? "hidden" : "visible"]++, request(f));
    return null`);
  await d.waitFor("return window.__asked.visible > 5", "the hero to run", 10_000);
  const hub = await hubWindow();
  xdotool("windowunmap", hub);
  try {
    await d.waitFor(`return document.visibilityState === "hidden"`, "the page to be hidden");
    // A running hero asks for a frame every 16 ms: a second hidden would count dozens.
    await sleep(1000);
  } finally {
    xdotool("windowmap", hub);
  }
  await d.waitFor(`return document.visibilityState === "visible" && window.__asked.visible > 20`, "frames after the window is shown again");
  assert.equal(await d.execute("return window.__asked.hidden"), 0);

  await d.execute(`[...document.querySelectorAll("nav button")].find((b) => b.textContent === "Settings").click(); return null`);
  // Measured once the view has entered, its fonts and the agent section have loaded, and the
  // switch stands where it stood at the last look.
  await d.waitFor(
    `const at = (s) => JSON.stringify(document.querySelector(s)?.getBoundingClientRect());
     const settled = document.querySelector("[role=switch]") !== null && document.fonts.status === "loaded" &&
       document.querySelector("#settings-agents [role=status]").textContent !== "Checking MCP setup…" &&
       document.querySelector(".app-main").getAnimations().every((a) => a.playState === "finished");
     const was = window.__switchAt;
     window.__switchAt = at("[role=switch]");
     return settled && was === window.__switchAt;`,
    "the Settings view to settle",
  );
  places.settings = await at(d, "nav button[aria-current=page]");
  places.switch = await at(d, "[role=switch]");
});

test("Lumenframe's hero decodes its WebP photographs and grades them into the word, on bitmap canvases and on plain 2D ones", async (d) => {
  // The still frame: the setting turned on through the page, and off again afterwards.
  const reduceMotion = (on) =>
    d.waitFor(
      `const tab = [...document.querySelectorAll("nav button")].find((b) => b.textContent === "Settings");
       tab.click();
       const toggle = document.querySelector("[role=switch]");
       if (toggle && toggle.getAttribute("aria-checked") !== "${on}") toggle.click();
       return toggle !== null && toggle.getAttribute("aria-checked") === "${on}";`,
      "the Reduce motion setting",
    );
  await reduceMotion(true);
  try {
    // The stage-wide bands are bitmap canvases where the web view has offscreen canvases, as
    // here, and plain 2D canvases where it has none: the second run takes them away first.
    for (const bands of ["bitmap", "2D"]) {
      if (bands === "2D") {
        await d.execute("window.__offscreen = window.OffscreenCanvas; delete window.OffscreenCanvas; return null");
        // A new run of the hero: another product's first.
        await showHero(d, "clickery");
      }
      await showHero(d, "lumenframe");
      const kind = await d.execute(`return document.querySelector(".stage__layer canvas").getContext("2d") === null ? "bitmap" : "2D"`);
      assert.equal(kind, bands, "the kind of canvas the stage-wide bands are drawn on");
      // Along the word's middle line, in its second part, as the screen shows it (page pixels
      // are screen pixels here): the graded photo, not the letters' near-black ink, nor the
      // stage's black where nothing is drawn.
      const line = await d.execute(`const slot = document.querySelector("[data-slot=stage-title]").getBoundingClientRect();
        return { y: Math.round(slot.top + slot.height / 2), x0: Math.round(slot.left + slot.width * 0.55), x1: Math.round(slot.right) };`);
      // The letters cover half the line or so: were they not graded, they would be near-black.
      await rowShows(`the graded photo in the word on ${bands} canvases`, line, (seen) => seen.dark < seen.pixels * 0.1 && seen.lit > seen.pixels * 0.3);
    }
  } finally {
    await d.execute("if (window.__offscreen) window.OffscreenCanvas = window.__offscreen; return null");
    await reduceMotion(false);
  }
});

// Last: closing the window ends the hub.
test("closing the window ends the hub process", async (d) => {
  const hubs = () => children(d.child.pid).filter((pid) => exe(pid) === opts.hub);
  assert.equal(hubs().length, 1);
  await d.executeAsync(CALL, ["window|close", {}]).catch(() => undefined);
  // The hub ends within a second of its window closing; 30 s means it stays.
  const end = Date.now() + 30_000;
  while (hubs().length > 0) {
    assert.ok(Date.now() < end, "the hub is still running");
    await new Promise((r) => setTimeout(r, 100));
  }
  d.session = null;
});

function children(pid) {
  return readdirSync("/proc").filter((p) => /^\d+$/.test(p)).map(Number).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/stat`, "utf8").replace(/^.*\) /, "").split(" ")[1] === String(pid);
    } catch {
      return false;
    }
  });
}

function exe(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return "";
  }
}

const work = opts.work;
rmSync(work, { recursive: true, force: true });
mkdirSync(join(work, "home"), { recursive: true });
mkdirSync(join(work, "localappdata"), { recursive: true });
const env = {
  ...process.env,
  HOME: join(work, "home"),
  XDG_DATA_HOME: join(work, "home", ".local", "share"),
  XDG_CACHE_HOME: join(work, "home", ".cache"),
  XDG_CONFIG_HOME: join(work, "home", ".config"),
  LOCALAPPDATA: join(work, "localappdata"),
};

// A web view under the web driver keeps no storage, so the restart runs the hub as a user
// does, without it: clicks through the X server at the places measured above, pictures of the
// screen.
const screen = () => windowPicture();
function region(picture, { x, y, w, h }) {
  const rows = [];
  for (let row = y; row < y + h; row++) rows.push(picture.data.subarray((row * picture.width + x) * 4, (row * picture.width + x + w) * 4));
  return Buffer.concat(rows);
}
const centre = (p) => [String(p.x + (p.w >> 1)), String(p.y + (p.h >> 1))];
const pixel = (picture, x, y) => [...picture.data.subarray((y * picture.width + x) * 4, (y * picture.width + x) * 4 + 3)].join();
const BONE = "237,237,238";
const RAISE = "27,27,29";
const BLACK = "0,0,0";
// What lies around a place, for a failure's message: the colours across and down through it.
function surroundings(x, y) {
  const picture = screen();
  const line = (dx, dy) => [-24, -16, -8, 8, 16, 24].map((k) => `${k}: ${pixel(picture, x + k * dx, y + k * dy)}`).join("  ");
  return `across ${line(1, 0)}\n  down ${line(0, 1)}\n  places ${JSON.stringify(places)}`;
}
// What `look` reads from the screen, once it passes `done`, looked at every 200 ms. What
// the page draws or a click changes is painted within a second on a quiet machine; 20 s
// means it never comes, and the failure says, through `told`, what was seen last.
async function screenUntil(what, look, done, told, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const seen = look(screen());
    if (done(seen)) return seen;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${told(seen)}`);
    await sleep(200);
  }
}
// The colour at a place, once the screen shows one of the given colours there.
function screenShows(what, x, y, colours, timeoutMs) {
  return screenUntil(what, (picture) => pixel(picture, x, y), (seen) => colours.includes(seen), (seen) => `${seen} at ${x}, ${y}\n  ${surroundings(x, y)}`, timeoutMs);
}
// The pixels along a row of the screen counted as lit and as dark, once they pass `done`.
function rowShows(what, { y, x0, x1 }, done) {
  const count = (picture) => {
    const seen = { lit: 0, dark: 0, pixels: x1 - x0 };
    for (let x = x0; x < x1; x++) {
      const i = (y * picture.width + x) * 4;
      const brightest = Math.max(picture.data[i], picture.data[i + 1], picture.data[i + 2]);
      if (brightest > 60) seen.lit++;
      else if (brightest <= 24) seen.dark++;
    }
    return seen;
  };
  return screenUntil(what, count, done, (seen) => `${JSON.stringify(seen)} along y = ${y} from x = ${x0} to ${x1}`);
}
// Pictures of a place taken every half second until `done` holds for the last two, which
// are returned. A moving hero changes the stage every frame and a drawn still frame stays,
// so either shows within seconds; 20 s means it never comes.
async function stageUntil(what, done, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  let last = region(screen(), places.stage);
  for (;;) {
    await sleep(500);
    const now = region(screen(), places.stage);
    if (done(last, now)) return now;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}\n  places ${JSON.stringify(places)}`);
    last = now;
  }
}
// Waits until the hub's web view has written a stored key's value to its files (a database
// row holds the key, then the value), as text in UTF-8 or UTF-16: the page stores at once,
// the web view writes a moment later, and a hub stopped before that loses it. Written
// within a second or two; 20 s means it is not written.
async function storedOnDisk(key, value, timeoutMs = 20_000) {
  const dir = join(env.XDG_DATA_HOME, "com.corvilane.jorvhub", "webview");
  const needles = ["utf8", "utf16le"].flatMap((k) => ["utf8", "utf16le"].map((v) => Buffer.concat([Buffer.from(key, k), Buffer.from(value, v)])));
  const holds = () =>
    readdirSync(dir, { recursive: true }).some((name) => {
      try {
        const bytes = readFileSync(join(dir, name));
        return needles.some((n) => bytes.includes(n));
      } catch {
        return false; // a folder, or a file the web view has just replaced
      }
    });
  const end = Date.now() + timeoutMs;
  while (!holds()) {
    if (Date.now() > end) throw new Error(`${key}=${value} is not in the web view's storage under ${dir} after ${timeoutMs} ms`);
    await sleep(200);
  }
}
// The current tab's pill beside its text, and the switch's right half: the raised track while
// off, the black thumb while on.
const tabPill = (place) => [place.x + 6, place.y + (place.h >> 1)];
const track = () => [places.switch.x + 35, places.switch.y + (places.switch.h >> 1)];
// Clicks a section tab and waits for the pill under it.
async function openSection(place) {
  xdotool("mousemove", ...centre(place), "click", "1");
  await screenShows("the tab to be current", ...tabPill(place), [BONE]);
}
// Waits until the screen shows something at a place, not one colour: the page's start paints
// the Library's rail after its stage.
function placeShown(what, place) {
  const several = (seen) => seen.some((v, k) => v !== seen[k % 4]);
  return screenUntil(what, (picture) => region(picture, place), several, (seen) => `one colour, ${[...seen.subarray(0, 3)].join()}, at ${JSON.stringify(place)}`);
}
// Clicks Clickery's row once it shows, and waits for its hero's background on the stage.
async function openClickery() {
  await placeShown("Clickery's row", places.clickery);
  xdotool("mousemove", ...centre(places.clickery), "click", "1");
  await screenShows("Clickery's hero", places.stage.x + 4, places.stage.y + 4, ["12,10,20"]);
}
async function startHub() {
  const child = spawn(opts.hub, [], { env, stdio: "ignore" });
  await hubWindow();
  // The first paint takes a few seconds on a quiet machine: it starts a web process.
  await screenShows("the page to paint", ...tabPill(places.library), [BONE], 60_000);
  return child;
}
async function stopHub(child) {
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
}

const seconds = (start) => `${((Date.now() - start) / 1000).toFixed(1)} s`;

async function restartJourney() {
  const name = "Reduce motion, turned on in the window, survives a restart and the heroes stand still";
  const start = Date.now();
  try {
    assert.ok(places.switch, "the places were not measured");
    let hub = await startHub();
    try {
      await openClickery();
      await stageUntil("the hero to move before the setting is on", (a, b) => !a.equals(b));
      await openSection(places.settings);
      assert.equal(await screenShows("the switch", ...track(), [BLACK, RAISE]), RAISE, "the setting starts off");
      xdotool("mousemove", ...centre(places.switch), "click", "1");
      await screenShows("the switch to turn on", ...track(), [BLACK]);
      await storedOnDisk("jorv-reduce-motion", "true");
    } finally {
      await stopHub(hub);
    }

    hub = await startHub();
    try {
      await openSection(places.settings);
      assert.equal(await screenShows("the switch", ...track(), [BLACK, RAISE]), BLACK, "the setting is still on");
      await openSection(places.library);
      await openClickery();
      // The still frame, drawn once the hero's image and font checks are done; then it stays
      // through what would be a hundred frames of motion.
      const onePicture = (a, b) => a.equals(b) && b.some((v, k) => v !== b[k % 4]);
      const first = await stageUntil("the still frame", onePicture);
      await sleep(2000);
      assert.deepEqual(region(screen(), places.stage), first, "two pictures seconds apart");
      assert.ok(first.some((v, k) => v !== first[k % 4]), "the stage shows a picture, not one colour");
    } finally {
      await stopHub(hub);
    }
    console.log(`ok - ${name} (${seconds(start)})`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name} (${seconds(start)})\n  ${error.stack ?? error}`);
  }
}

let driver = await Driver.start(opts.driver, env);
let failed = 0;
try {
  await driver.newSession(opts.hub);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");
  for (const { name, fn } of tests) {
    const start = Date.now();
    try {
      await fn(driver);
      console.log(`ok - ${name} (${seconds(start)})`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name} (${seconds(start)})\n  ${error.stack ?? error}`);
    }
  }
  await driver.stop();
  await restartJourney();
} finally {
  await driver.stop();
}
process.exit(failed === 0 ? 0 : 1);
