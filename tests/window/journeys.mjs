// The page's session inside the real hub window, against the development service: what the
// page asks of the service at start, on focus and while polling, how it rides out a
// rate limit, and that it notices an install made outside it. Run inside
// tests/support/with-keyring.sh, under a display.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, realpathSync, symlinkSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { journeySetup, sleep } from "./service_journey.mjs";
import { Driver } from "./webdriver.mjs";
import { XInput, findWindow, windowPicture } from "./x_input.mjs";

// The page's TOML reader and the end-to-end suite's MCP client, from their npm folders.
const fromWeb = createRequire(new URL("../../web/package.json", import.meta.url));
const fromMcp = createRequire(new URL("../e2e/mcp/package.json", import.meta.url));
const { parse: parseToml } = await import(fromWeb.resolve("smol-toml"));
const { Client } = await import(fromMcp.resolve("@modelcontextprotocol/sdk/client/index.js"));
const { StdioClientTransport } = await import(fromMcp.resolve("@modelcontextprotocol/sdk/client/stdio.js"));

const RATE_LIMIT_MESSAGE = "Access is temporarily busy. Hub will check again automatically.";
const { opts, work, env, control, hubcmd, startService, step, failures } = journeySetup();

// These calls answer at once.
const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 60_000 }).stdout.trim();
const clipboard = () => spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 10_000 }).stdout;
const buttonNamed = (text) => `[...document.querySelectorAll("button")].find((b) => b.textContent === ${JSON.stringify(text)})`;
const agentStatus = `return document.querySelector("#settings-agents [role=status]")?.textContent`;

// The folder dialog's file list as its picture shows it: how many folder icons stand in the
// list's first column (a selection joins the rows' blue into one), and how many lines a
// selection's blue crosses, about 20 a row. Read every 200 ms until `done`; the dialog
// lists a folder and shows a selection within a second on a quiet machine, so 20 s means
// it never does.
async function dialogShows(dialog, what, done, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const { width, height, data } = windowPicture(dialog);
    const rgb = (x, y) => data.subarray((y * width + x) * 4, (y * width + x) * 4 + 3);
    const blue = ([r, , b]) => b > 200 && b - r > 40;
    const selection = ([r, g, b]) => b > 200 && r < 90 && g > 110 && g < 160;
    const seen = { icons: 0, selected: 0 };
    let run = 0;
    for (let y = 0; y < height; y++) {
      let column = false;
      for (let x = ICON_COLUMN[0]; x < ICON_COLUMN[1] && !column; x++) column = blue(rgb(x, y));
      run = column ? run + 1 : 0;
      // The list's focus frame crosses the column in lines of two; an icon is 16 tall.
      if (run === 10) seen.icons++;
      let across = 0;
      for (let x = 0; x < width; x++) if (selection(rgb(x, y))) across++;
      if (across > width / 2) seen.selected++;
    }
    if (done(seen)) return seen;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} in the folder dialog; saw ${JSON.stringify(seen)}`);
    await sleep(200);
  }
}
// Where the dialog's file list draws its icons, from the window's left edge.
const ICON_COLUMN = [145, 170];

const serviceRequests = () => control("/dev/requests").requests;
const servicePaths = () => serviceRequests().map((r) => r.path);
const countOf = (paths, path) => paths.filter((p) => p === path).length;

// The session as the page shows it: the account chip's second line, the error line of the
// account menu while it is open, and Lumenframe's main button on its stage (disabled while
// the session checks).
const SESSION = `const chip = document.querySelector(".account-chip");
  const action = document.querySelector(".stage__native .stage__action");
  if (!chip || !action) return null;
  const state = chip.querySelectorAll(".account-chip__copy > span")[1]?.textContent;
  return { linked: state === "Corvilane account" || state === "Connection needs a check",
           needsCheck: state === "Connection needs a check",
           action: action.textContent, ready: !action.disabled,
           status: document.querySelector("#hub-account-menu [role=status]")?.textContent ?? "" };`;

async function settled(d) {
  return d.waitFor(`const s = (() => { ${SESSION} })(); return s && s.ready && s;`, "the first refresh to end");
}

const service = await startService();
const driver = await Driver.start(opts.driver, env);
try {
  hubcmd("native_begin_pairing", { label: "journeys" });
  control("/dev/approve");
  assert.equal(hubcmd("native_poll_pairing").status, "approved");
  const before = servicePaths().length;

  await driver.newSession(opts.hub);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");
  const input = await XInput.attach(driver);

  await step("a paired hub starts with exactly one account summary and one release request", async () => {
    const s = await settled(driver);
    assert.deepEqual(s, { linked: true, needsCheck: false, action: "Install Lumenframe", ready: true, status: "" });
    const paths = servicePaths().slice(before);
    assert.equal(countOf(paths, "/api/native/catalog"), 1, paths.join(" "));
    assert.equal(countOf(paths, "/api/native/release"), 1, paths.join(" "));
  });

  await step("focus and the 3 s polls within 60 s send nothing to the service", async () => {
    const start = servicePaths().length;
    // Three focus events a second apart, then two more poll periods: what a request on
    // focus or on a 3 s poll would have sent by now.
    for (let i = 0; i < 3; i++) {
      await driver.execute("window.dispatchEvent(new Event('focus')); return null");
      await sleep(1000);
    }
    await sleep(4000);
    assert.deepEqual(servicePaths().slice(start), []);
  });

  await step("the installed-version poll picks up an install made outside the page", async () => {
    assert.equal(hubcmd("lumenframe_install"), "1.1.0");
    await driver.waitFor(`return (() => { ${SESSION} })()?.action === "Launch Lumenframe"`, "the page to see 1.1.0 installed", 10_000);
  });

  await step("two folders chosen in the folder dialog reach an MCP client started from the copied Codex setup", async () => {
    // In the home folder the dialog opens on: a real folder, and a link whose target the
    // hub stores instead.
    const home = env.HOME;
    mkdirSync(join(home, "Notes \u00fc"));
    mkdirSync(join(work, "elsewhere", "Projects"), { recursive: true });
    symlinkSync(join(work, "elsewhere", "Projects"), join(home, "Projects"));
    const canonical = [realpathSync(join(home, "Notes \u00fc")), realpathSync(join(work, "elsewhere", "Projects"))];

    await driver.execute(`${buttonNamed("Settings")}.click(); return null`);
    await driver.waitFor(agentStatus, "the MCP setup", undefined, (status) => status === "Choose folders before connecting an agent.");
    await driver.execute(`${buttonNamed("Choose folders")}.click(); return null`);
    const dialog = await findWindow("Choose folders Lumenframe agents may access", { visible: true });
    assert.ok(dialog, "the folder dialog did not open");
    // Keys go to the window under the pointer: home folder, select all, Open. The dialog
    // lists a folder after it has changed to it, so each key waits for what the one before
    // shows.
    xdotool("mousemove", "--window", dialog, "200", "150");
    xdotool("key", "alt+Home");
    await dialogShows(dialog, "the home folder's two entries", (seen) => seen.icons === 2);
    xdotool("key", "ctrl+a");
    await dialogShows(dialog, "both entries selected", (seen) => seen.selected >= 36);
    xdotool("key", "alt+o");
    await driver.waitFor(agentStatus, "the folders to be saved", undefined, (status) => status === "2 folders available to the local MCP.");
    const rows = await driver.execute(`return [...document.querySelectorAll(".mcp-settings__root code")].map((c) => c.textContent)`);
    assert.deepEqual(rows, canonical);

    // The clipboard takes the text only from a real click.
    await input.click(".mcp-settings__guide .mcp-settings__button");
    await driver.waitFor(agentStatus, "the copy", undefined, (status) => status === "Codex setup copied. Paste it into that client's configuration.");
    const copied = clipboard();
    assert.equal(copied, await driver.execute(`return document.querySelector(".mcp-settings__setup").textContent`));

    // Started exactly as the copied text says, as an agent host would.
    const { command, args } = parseToml(copied).mcp_servers.jorv_lumenframe;
    const client = new Client({ name: "journeys", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command, args, env, stderr: "inherit" }));
    try {
      const roots = await client.callTool({ name: "allowed_roots", arguments: {} });
      assert.deepEqual(roots.structuredContent?.allowed_roots, canonical);
    } finally {
      await client.close();
    }
  });

  await step("a rate-limited refresh shows the busy message and retries once after the back-off", async () => {
    control("/dev/fault", { path: "/api/native/catalog", count: 1, reply: { status: 429, body: "", content_type: "text/plain" } });
    const start = servicePaths().length;
    // A new page is a new session, whose first refresh is not throttled.
    await driver.execute("location.reload(); return null");
    // The chip asks for a check as soon as the refresh fails; the menu then says why.
    await driver.waitFor(`return (() => { ${SESSION} })()?.needsCheck`, "the chip to ask for a check");
    await input.click(".account-chip");
    await driver.waitFor(`return (() => { ${SESSION} })()?.status === ${JSON.stringify(RATE_LIMIT_MESSAGE)}`, "the rate-limit message");
    // The retry comes 60 s after the refused request, its answer a moment later; the wait
    // allows a loaded machine another minute.
    await driver.waitFor(`const s = (() => { ${SESSION} })(); return s?.status === "" && s.linked && !s.needsCheck`, "the retry to succeed", 120_000);
    // Timed by the service, so a slow look from here cannot hide an early retry; a second
    // back-off would put it past 120 s.
    const catalog = serviceRequests().slice(start).filter((r) => r.path === "/api/native/catalog");
    assert.equal(catalog.length, 2, JSON.stringify(catalog.map((r) => r.received_ms)));
    const gap = catalog[1].received_ms - catalog[0].received_ms;
    assert.ok(gap >= 59_000 && gap < 90_000, `the retry came ${gap} ms after the refused request`);
    const paths = servicePaths().slice(start);
    assert.equal(countOf(paths, "/api/native/catalog"), 2, paths.join(" "));
    assert.equal(countOf(paths, "/api/native/release"), 1, paths.join(" "));
  });
} finally {
  await driver.stop();
  service.kill("SIGTERM");
}
process.exit(failures() === 0 ? 0 : 1);
