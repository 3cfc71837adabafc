// The page's session inside the real hub window, against the development service: what the
// page asks of the service at start, on focus and while polling, how it rides out a
// rate limit, and that it notices an install made outside it. Run inside
// tests/support/with-keyring.sh, under a display.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Driver } from "./webdriver.mjs";

const { values: opts } = parseArgs({
  options: {
    hub: { type: "string" },
    driver: { type: "string" },
    hubcmd: { type: "string" },
    service: { type: "string" },
    "tls-dir": { type: "string" },
    release: { type: "string" },
    work: { type: "string" },
  },
});

const PORT = 47443;
const ORIGIN = `https://127.0.0.1:${PORT}`;
const RATE_LIMIT_MESSAGE = "Access is temporarily busy. Hub will check again automatically.";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const work = opts.work;
rmSync(work, { recursive: true, force: true });
for (const dir of ["home", "localappdata", "service"]) mkdirSync(join(work, dir), { recursive: true });
const env = {
  ...process.env,
  HOME: join(work, "home"),
  XDG_DATA_HOME: join(work, "home", ".local", "share"),
  XDG_CACHE_HOME: join(work, "home", ".cache"),
  XDG_CONFIG_HOME: join(work, "home", ".config"),
  LOCALAPPDATA: join(work, "localappdata"),
};

// The service's control calls trust the development CA through curl, as the main job does.
function control(path, body = {}) {
  const r = spawnSync("curl", ["-sS", "--fail", "--cacert", join(opts["tls-dir"], "ca.pem"), "-H", "Content-Type: application/json", "-d", JSON.stringify(body), ORIGIN + path], { encoding: "utf8" });
  assert.equal(r.status, 0, `${path}: ${r.stderr}`);
  return JSON.parse(r.stdout || "null");
}

const servicePaths = () => control("/dev/requests").requests.map((r) => r.path);
const countOf = (paths, path) => paths.filter((p) => p === path).length;

function hubcmd(name, args) {
  const r = spawnSync(opts.hubcmd, args === undefined ? [name] : [name, JSON.stringify(args)], { env, encoding: "utf8", timeout: 120_000 });
  const last = r.stdout.trim().split("\n").at(-1) ?? "";
  assert.equal(r.status, 0, `hubcmd ${name}: ${last} ${r.stderr}`);
  return JSON.parse(last).resolve;
}

async function startService() {
  const ready = join(work, "service", "ready");
  const child = spawn(opts.service, ["--port", String(PORT), "--tls-dir", opts["tls-dir"], "--release", opts.release, "--ready-file", ready], { stdio: ["ignore", "inherit", "inherit"] });
  for (let i = 0; i < 300 && !existsSync(ready); i++) await sleep(100);
  assert.ok(existsSync(ready), "the development service did not start");
  return child;
}

// The session as the page shows it, read off the Library's place holder.
const SESSION = `const el = document.querySelector("[aria-label=Library]");
  return el && { linked: el.dataset.linked, installed: el.dataset.installed, checking: el.dataset.checking,
                 status: document.querySelector("[role=status]")?.textContent ?? "" };`;

async function settled(d) {
  return d.waitFor(`const s = (() => { ${SESSION} })(); return s && s.checking === "false" && s;`, "the first refresh to end");
}

const service = await startService();
const driver = await Driver.start(opts.driver, env);
let failed = 0;
const step = async (name, fn) => {
  try {
    await fn();
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name}\n  ${error.stack ?? error}`);
  }
};

try {
  hubcmd("native_begin_pairing", { label: "journeys" });
  control("/dev/approve");
  assert.equal(hubcmd("native_poll_pairing").status, "approved");
  const before = servicePaths().length;

  await driver.newSession(opts.hub);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");

  await step("a paired hub starts with exactly one account summary and one release request", async () => {
    const s = await settled(driver);
    assert.deepEqual(s, { linked: "true", installed: "", checking: "false", status: "" });
    const paths = servicePaths().slice(before);
    assert.equal(countOf(paths, "/api/native/catalog"), 1, paths.join(" "));
    assert.equal(countOf(paths, "/api/native/release"), 1, paths.join(" "));
  });

  await step("focus and the 3 s polls within 60 s send nothing to the service", async () => {
    const start = servicePaths().length;
    for (let i = 0; i < 3; i++) {
      await driver.execute("window.dispatchEvent(new Event('focus')); return null");
      await sleep(1000);
    }
    await sleep(4000);
    assert.deepEqual(servicePaths().slice(start), []);
  });

  await step("the installed-version poll picks up an install made outside the page", async () => {
    assert.equal(hubcmd("lumenframe_install"), "1.1.0");
    await driver.waitFor(`return (() => { ${SESSION} })()?.installed === "1.1.0"`, "the page to see 1.1.0", 10_000);
  });

  await step("a rate-limited refresh shows the busy message and retries once after the back-off", async () => {
    control("/dev/fault", { path: "/api/native/catalog", count: 1, reply: { status: 429, body: "", content_type: "text/plain" } });
    const start = servicePaths().length;
    // A new page is a new session, whose first refresh is not throttled.
    await driver.execute("location.reload(); return null");
    await driver.waitFor(`return (() => { ${SESSION} })()?.status === ${JSON.stringify(RATE_LIMIT_MESSAGE)}`, "the rate-limit message");
    const limitedAt = Date.now();
    assert.equal(countOf(servicePaths().slice(start), "/api/native/catalog"), 1);
    await sleep(55_000);
    assert.equal(countOf(servicePaths().slice(start), "/api/native/catalog"), 1, "no retry before the back-off ends");
    await driver.waitFor(`return (() => { ${SESSION} })()?.status === ""`, "the retry to succeed", 15_000);
    const waited = Date.now() - limitedAt;
    assert.ok(waited >= 59_000 && waited < 70_000, `the retry came after ${waited} ms`);
    const paths = servicePaths().slice(start);
    assert.equal(countOf(paths, "/api/native/catalog"), 2, paths.join(" "));
    assert.equal(countOf(paths, "/api/native/release"), 1, paths.join(" "));
  });
} finally {
  await driver.stop();
  service.kill("SIGTERM");
}
process.exit(failed === 0 ? 0 : 1);
