// The hub's own update inside the real window, from a feed on the development service: a
// download cut short shows how far it came and why it failed; then the update installs,
// the stand-in installer writes the new files, the old hub ends with status 0 and the new
// one comes up. The stand-in overwrites and restarts the hub in its own folder, so the
// journey runs a copy of the hub in a folder of its own. Run inside
// tests/support/with-keyring.sh, under a display.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { journeySetup, sleep } from "./service_journey.mjs";
import { Driver } from "./webdriver.mjs";
import { XInput } from "./x_input.mjs";

const { opts, work, env, control, startService, step, failures } = journeySetup();
const NEW_VERSION = "0.2.8";
const PACKAGE = "jorv-hub-setup";

// The copy of the hub, and a starter the web driver runs in its place, which notes the
// hub's process id and, when it ends, its exit status.
const hubDir = join(work, "hub");
const hub = join(hubDir, "jorv-hub");
mkdirSync(hubDir, { recursive: true });
copyFileSync(opts.hub, hub);
chmodSync(hub, 0o755);
const pidFile = join(work, "hub.pid");
const statusFile = join(work, "hub.status");
const starter = join(work, "start-hub.sh");
writeFileSync(
  starter,
  `#!/bin/sh
'${hub}' "$@" &
pid=$!
echo $pid > '${pidFile}'
trap 'kill $pid' TERM INT
wait $pid
echo $? > '${statusFile}'
`,
);
chmodSync(starter, 0o755);

// The update: the same hub program and a file the old hub does not have, packed for the
// stand-in installer and signed into the feed with the development update key.
const payload = join(work, "payload");
mkdirSync(payload, { recursive: true });
copyFileSync(opts.hub, join(payload, "jorv-hub"));
writeFileSync(join(payload, "hub-update.txt"), `${NEW_VERSION}\n`);
const packageFile = join(work, PACKAGE);
execFileSync(opts["installer-standin"], ["--pack", packageFile, join(payload, "jorv-hub"), join(payload, "hub-update.txt")]);
const feed = join(work, "feed");
execFileSync(opts["update-feed"], ["--out", feed, "--version", NEW_VERSION, "--package", packageFile], { stdio: "inherit" });
const packageBytes = statSync(join(feed, PACKAGE)).size;

const HUB_ROW = `const r = document.querySelector(".updates .update-row");
  if (!r) return null;
  const bar = document.querySelector(".updates progress");
  return { status: r.querySelector(".update-row__status").textContent, button: r.querySelector("button").textContent,
           disabled: r.querySelector("button").disabled, lede: document.querySelector(".updates .page__lede").textContent,
           bar: bar && [bar.getAttribute("aria-label"), bar.value, bar.max] };`;
const hubRow = (test, what, timeoutMs) => driver.waitFor(`const h = (() => { ${HUB_ROW} })(); return h && (${test}) && h;`, what, timeoutMs);

// Processes running the copy of the hub, by id.
function hubProcesses() {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === hub) found.push(Number(entry));
    } catch {
      // Gone, or not ours to read.
    }
  }
  return found;
}
const windowsOf = (pid) => {
  const r = spawnSync("xdotool", ["search", "--pid", String(pid), "--name", "^JORV Hub$"], { encoding: "utf8", timeout: 10_000 });
  return r.status === 0 ? r.stdout.trim().split("\n").filter(Boolean) : [];
};

const service = await startService(["--update-dir", feed]);
const driver = await Driver.start(opts.driver, env);
let newHub = null;
try {
  await driver.newSession(starter);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");
  const input = await XInput.attach(driver);
  const oldHub = Number(readFileSync(pidFile, "utf8"));

  await step(`the Updates view offers hub ${NEW_VERSION}`, async () => {
    await input.click(".tab-nav__tab", "Updates");
    const shown = await hubRow(`h.button === "Update"`, "the offered update");
    assert.deepEqual(shown, {
      status: `JORV Hub ${NEW_VERSION} is ready to install.`,
      button: "Update",
      disabled: false,
      lede: "1 update ready to install.",
      bar: null,
    });
  });

  await step("a download cut short shows how far it came and why it failed; the hub stays", async () => {
    const cut = Math.floor(packageBytes / 3);
    control("/dev/fault", { path: `/downloads/jorv-hub/stable/${PACKAGE}`, count: 1, truncate_after: cut });
    await input.click(".updates .update-row button", "Update");
    const failed = await hubRow(`h.status.startsWith("Hub update did not install: ")`, "the failure", 30_000);
    assert.deepEqual(failed.bar, ["Downloading Hub update", cut, packageBytes]);
    assert.deepEqual([failed.button, failed.disabled], ["Update", false]);
    assert.equal(existsSync(statusFile), false, "the hub ended");
    assert.equal(existsSync(join(hubDir, "hub-update.txt")), false);
  });

  await step("the update installs: the stand-in runs, the old hub ends with 0 and the new one comes up", async () => {
    await input.click(".updates .update-row button", "Update");
    // Each step below (download and check, the old hub's exit, the installer's copy, the new
    // hub's window) takes a second or two; 30 s each means it does not happen.
    for (let i = 0; i < 300 && !existsSync(statusFile); i++) await sleep(100);
    assert.ok(existsSync(statusFile), "the old hub did not end within 30 s");
    assert.equal(readFileSync(statusFile, "utf8").trim(), "0");
    // The installer goes on after the hub has ended.
    const marker = join(hubDir, "hub-update.txt");
    for (let i = 0; i < 300 && !existsSync(marker); i++) await sleep(100);
    assert.ok(existsSync(marker), "the installer wrote no new files within 30 s");
    assert.equal(readFileSync(marker, "utf8"), `${NEW_VERSION}\n`);
    for (let i = 0; i < 300 && newHub === null; i++) {
      newHub = hubProcesses().find((pid) => pid !== oldHub && windowsOf(pid).length > 0) ?? null;
      if (newHub === null) await sleep(100);
    }
    assert.notEqual(newHub, null, "no new hub window came up");
  });
} finally {
  if (newHub !== null) process.kill(newHub, "SIGTERM");
  await driver.stop();
  service.kill("SIGTERM");
}
process.exit(failures() === 0 ? 0 : 1);
