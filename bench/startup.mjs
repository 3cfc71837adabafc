// Start-up benchmark of the hub: time from process start to the page's first paint, and
// the resident memory of the hub with its web-view processes once the page has loaded.
//   node bench/startup.mjs --hub BUILD/bin/jorv-hub [--runs N]   (under a display: see bench/startup)
import { mkdtempSync, readFileSync, readdirSync, rmSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { parseArgs } from "node:util";
import { Driver } from "../tests/window/webdriver.mjs";

const { values: opts } = parseArgs({
  options: {
    hub: { type: "string" },
    driver: { type: "string", default: "/usr/bin/WebKitWebDriver" },
    runs: { type: "string", default: "5" },
  },
});

const ticksPerSecond = 100; // USER_HZ on Linux
const bootSeconds = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]);

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  return text.slice(text.lastIndexOf(")") + 2).split(" ");
}

// Start time in Unix milliseconds, at the kernel's 10 ms resolution.
const startedAtMs = (pid) => (bootSeconds + Number(stat(pid)[19]) / ticksPerSecond) * 1000;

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

async function hubChild(driver) {
  for (let i = 0; i < 600; i++) {
    const pid = descendants(driver.child.pid).find((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0] === opts.hub;
      } catch {
        return false;
      }
    });
    if (pid) return pid;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error("the hub did not start");
}

// One profile for all runs: the accessibility bus that the first run starts on the display
// keeps its sockets in this profile, and later runs on the same display reach for them.
// Not under /tmp: the web processes' sandbox gives them a /tmp of their own.
const base = join(dirname(opts.hub), "..", "bench-startup");
mkdirSync(base, { recursive: true });
const home = mkdtempSync(join(base, "run-"));
mkdirSync(join(home, "lad"));
const env = { ...process.env, HOME: home, LOCALAPPDATA: join(home, "lad"), XDG_DATA_HOME: join(home, ".local", "share"),
              XDG_CACHE_HOME: join(home, ".cache"), XDG_CONFIG_HOME: join(home, ".config") };

async function once() {
  const driver = await Driver.start(opts.driver, env);
  try {
    const session = driver.newSession(opts.hub);
    const pid = await hubChild(driver);
    await session;
    const paintedAt = await driver.waitFor(`
      const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")
        ?? performance.getEntriesByType("paint")[0];
      return document.readyState === "complete" && paint ? performance.timeOrigin + paint.startTime : null;`,
      "the first paint", 60_000);
    const firstPaintMs = paintedAt - startedAtMs(pid);
    const pids = descendants(pid);
    return { firstPaintMs, ...memoryKiB(pids), processes: pids.length };
  } finally {
    await driver.stop();
  }
}

const runs = [];
try {
  for (let i = 0; i < Number(opts.runs); i++) runs.push(await once());
} finally {
  rmSync(home, { recursive: true, force: true });
}
const median = (key) => {
  const sorted = runs.map((r) => r[key]).sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
for (const [i, r] of runs.entries())
  console.log(`run ${i + 1}: first paint ${r.firstPaintMs.toFixed(0)} ms, RSS ${(r.rss / 1024).toFixed(1)} MiB, ` +
              `PSS ${(r.pss / 1024).toFixed(1)} MiB (${r.processes} processes)`);
console.log(`startup.first_paint_ms ${median("firstPaintMs").toFixed(0)}`);
console.log(`startup.rss_mib ${(median("rss") / 1024).toFixed(1)}`);
console.log(`startup.pss_mib ${(median("pss") / 1024).toFixed(1)}`);
