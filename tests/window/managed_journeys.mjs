// Lumenframe's actions inside the real hub window, against the development service: install
// from the stage with the download's bar, launch, an update offered and installed in the
// Updates view, restore, the desktop shortcut, and uninstall with the model cache. Run
// inside tests/support/with-keyring.sh, under a display.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { delimiter, join } from "node:path";
import { journeySetup, sleep } from "./service_journey.mjs";
import { Driver } from "./webdriver.mjs";
import { XInput } from "./x_input.mjs";

const { opts, work, env, control, hubcmd, startService, step, failures } = journeySetup();

// A desktop folder, the PowerShell stand-in on PATH, a trace of every Lumenframe start, and
// a model cache for the uninstall to delete.
const desktop = join(env.HOME, "Desktop");
mkdirSync(desktop, { recursive: true });
mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
writeFileSync(join(env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DESKTOP_DIR="$HOME/Desktop"\n');
env.PATH = opts["powershell-dir"] + delimiter + env.PATH;
const trace = join(work, "lumenframe-trace.jsonl");
env.LUMENFRAME_SAMPLE_LOG = trace;
const modelCache = join(env.LOCALAPPDATA, "com.corvilane.lumenframe", "subject-tools-v1");
mkdirSync(modelCache, { recursive: true });
writeFileSync(join(modelCache, "weights.bin"), "weights");
const appDir = join(env.LOCALAPPDATA, "Corvilane", "Apps", "Lumenframe");
const shortcut = join(desktop, "Lumenframe.lnk");
const record = () => JSON.parse(readFileSync(join(appDir, "current.json"), "utf8"));

const STAGE = `const a = document.querySelector(".stage__native .stage__action"); return a && { action: a.textContent, ready: !a.disabled };`;
// The Updates view as shown: the lede, each row's texts and button, the actions and the
// panel's message.
const UPDATES = `const page = document.querySelector(".updates");
  if (!page) return null;
  const label = (b) => b.textContent + (b.disabled ? " (disabled)" : "");
  return {
    lede: page.querySelector(".page__lede").textContent,
    rows: [...page.querySelectorAll(".update-row")].map((r) => [...[...r.querySelectorAll("h2, span, p")].map((e) => e.textContent), label(r.querySelector("button"))]),
    actions: [...page.querySelectorAll(".update-actions button, .app-management button")].map(label),
    message: page.querySelector(".app-management__message")?.textContent ?? "",
  };`;
const lumenframeRow = (u) => u?.rows[1] ?? [];

// Notes, from inside the page, every value the expressions take (a name each), on every
// change of the page, so a label or bar shown only for a moment is not missed; STOP ends
// the notes and returns them.
const RECORD = (expressions) => `window.__recorder?.disconnect();
  const read = { ${Object.entries(expressions).map(([name, e]) => `${JSON.stringify(name)}: () => ${e}`).join(", ")} };
  window.__seen = Object.fromEntries(Object.keys(read).map((name) => [name, []]));
  const note = () => {
    for (const [name, get] of Object.entries(read)) {
      const now = get();
      if (now !== "" && window.__seen[name].at(-1) !== now) window.__seen[name].push(now);
    }
  };
  window.__recorder = new MutationObserver(note);
  window.__recorder.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  note();
  return null;`;
const STOP = "window.__recorder.disconnect(); return window.__seen";
const bars = (selector) =>
  `[...document.querySelectorAll(${JSON.stringify(selector)})].map((p) => p.getAttribute("aria-label") + " " + p.value + "/" + p.max).join(" | ")`;
const RELEASE_FILES = ["lumenframe.exe", "lumenframe-mcp.exe", "AI_MODELS.zip", "THIRD_PARTY_NOTICES.txt"];
function assertMoving(bars) {
  assert.ok(new Set(bars).size >= 2, `the bar did not move: ${JSON.stringify(bars)}`);
  for (const bar of bars) {
    const [, name] = /^Downloading (\S+) \d+\/\d+$/.exec(bar) ?? [];
    assert.ok(RELEASE_FILES.includes(name), bar);
  }
}

const service = await startService();
const driver = await Driver.start(opts.driver, env);
try {
  hubcmd("native_begin_pairing", { label: "managed journeys" });
  control("/dev/approve");
  assert.equal(hubcmd("native_poll_pairing").status, "approved");

  await driver.newSession(opts.hub);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");
  const input = await XInput.attach(driver);
  const waitUpdates = (test, what, timeoutMs) =>
    driver.waitFor(`const u = (() => { ${UPDATES} })(); return u && (${test}) && u;`, what, timeoutMs);

  await step("install 1.0.0 from the stage, with the download's bar moving", async () => {
    await driver.waitFor(`const s = (() => { ${STAGE} })(); return s?.ready && s.action === "Install Lumenframe";`, "Install Lumenframe");
    // Each file waits a while on the service, so the bar stands between files.
    control("/dev/fault", { path: "/api/native/download", count: 4, delay_ms: 700 });
    await driver.execute(RECORD({ bars: bars(".stage__download"), action: `document.querySelector(".stage__native .stage__action").textContent` }));
    await input.click(".stage__native .stage__action");
    // Four files held 700 ms each: about 3 s, and a few more under load.
    await driver.waitFor(`const s = (() => { ${STAGE} })(); return s?.ready && s.action === "Launch Lumenframe";`, "Launch Lumenframe", 60_000);
    const seen = await driver.execute(STOP);
    assert.deepEqual(seen.action, ["Install Lumenframe", "Working…", "Launch Lumenframe"]);
    assertMoving(seen.bars);
    assert.equal(await driver.execute(`return document.querySelectorAll(".stage__download").length`), 0);
    assert.deepEqual(record(), { current: "1.0.0", previous: null });
  });

  await step("launch it: the sample program notes its start", async () => {
    await input.click(".stage__native .stage__action");
    // The sample program starts within a second; 10 s means it was not started.
    for (let i = 0; i < 100 && !existsSync(trace); i++) await sleep(100);
    assert.ok(existsSync(trace), "Lumenframe did not start within 10 s");
    const starts = readFileSync(trace, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(starts, [{ version: "1.0.0", cwd: join(appDir, "versions", "1.0.0"), args: [] }]);
  });

  await step("1.1.0 published: the Updates view offers it after Check again, and installs it", async () => {
    control("/dev/release", { dir: opts["next-release"] });
    await input.click(".tab-nav__tab", "Updates");
    await waitUpdates(`u.actions.includes("Check again") && u.rows[1][2] === "Lumenframe is up to date."`, "the first check");
    await input.click(".update-actions button", "Check again");
    const offered = await waitUpdates(`u.rows[1][3] === "Update" && u.actions.includes("Check again")`, "the update offered");
    assert.deepEqual(lumenframeRow(offered), ["Lumenframe", "Installed 1.0.0", "Lumenframe 1.1.0 is ready.", "Update"]);
    assert.equal(offered.lede, "1 update ready to install.");

    control("/dev/fault", { path: "/api/native/download", count: 3, delay_ms: 500 });
    await driver.execute(
      RECORD({ bars: bars(".updates progress"), status: `[...document.querySelectorAll(".updates .update-row")[1].querySelectorAll("h2, span, p")][2].textContent` }),
    );
    await input.click(".update-row button", "Update");
    // The update has ended when the row names the new version and the view's lede no longer
    // says it runs: three files held 500 ms each, a few seconds in all.
    const done = await waitUpdates(`u.rows[1][1] === "Installed 1.1.0" && u.lede !== "Update in progress."`, "the update to end", 60_000);
    const seen = await driver.execute(STOP);
    assert.ok(seen.status.includes("Downloading and checking Lumenframe…"), JSON.stringify(seen.status));
    assert.deepEqual(lumenframeRow(done), ["Lumenframe", "Installed 1.1.0", "Lumenframe 1.1.0 is ready. Your projects were preserved.", "Current (disabled)"]);
    assert.equal(done.actions[0], "Restore Lumenframe 1.0.0");
    assertMoving(seen.bars);
    assert.deepEqual(record(), { current: "1.1.0", previous: "1.0.0" });
  });

  await step("restore 1.0.0: the restore button then names 1.1.0", async () => {
    await input.click(".update-actions button", "Restore Lumenframe 1.0.0");
    const restored = await waitUpdates(`u.rows[1][2].startsWith("Restored") && u.lede !== "Update in progress."`, "the restore");
    assert.deepEqual(lumenframeRow(restored), ["Lumenframe", "Installed 1.0.0", "Restored Lumenframe 1.0.0. Your projects were preserved.", "Update"]);
    assert.equal(restored.actions[0], "Restore Lumenframe 1.1.0");
    assert.deepEqual(record(), { current: "1.0.0", previous: "1.1.0" });
  });

  await step("create the desktop shortcut", async () => {
    await input.click(".updates .app-management button", "Create desktop shortcut");
    await waitUpdates(`u.message === "Lumenframe shortcut created on your desktop."`, "the shortcut message");
    const lines = readFileSync(shortcut, "utf8").split("\n");
    assert.deepEqual(lines.slice(0, 2), [`target=${opts.hub}`, "arguments=--launch-lumenframe"]);
  });

  await step("uninstall with the model cache: the app folder's versions, the shortcut and the cache are gone", async () => {
    await input.click(".updates .app-management button", "Uninstall Lumenframe");
    await driver.waitFor(`return document.querySelector(".update-remove-confirm input")`, "the confirmation");
    await input.click(".update-remove-confirm input");
    await driver.waitFor(`return document.querySelector(".update-remove-confirm input").checked`, "the box ticked");
    await input.click(".update-remove-confirm button", "Uninstall app");
    const gone = await waitUpdates(`u.message === "Lumenframe was uninstalled. Your projects were kept."`, "the uninstall", 30_000);
    assert.deepEqual(gone.actions, ["Check again"]);
    // The status line keeps the view's last message until the next check.
    assert.deepEqual([lumenframeRow(gone)[1], lumenframeRow(gone)[3]], ["Not installed", "Install"]);
    for (const path of [join(appDir, "versions"), join(appDir, "current.json"), join(appDir, "desktop-shortcut.json"), shortcut, modelCache])
      assert.equal(existsSync(path), false, `${path} is still there`);
  });
} finally {
  await driver.stop();
  service.kill("SIGTERM");
}
process.exit(failures() === 0 ? 0 : 1);
