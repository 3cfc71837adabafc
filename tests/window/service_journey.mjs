// What the journeys against the development service share: their command line, a private
// home for the hub, the service on the dev build's port and its control calls, and steps
// that report without stopping the run.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";

export const PORT = 47443;
export const ORIGIN = `https://127.0.0.1:${PORT}`;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function journeySetup() {
  const { values: opts } = parseArgs({
    options: {
      hub: { type: "string" },
      driver: { type: "string" },
      hubcmd: { type: "string" },
      service: { type: "string" },
      "tls-dir": { type: "string" },
      release: { type: "string" },
      "next-release": { type: "string" },
      "powershell-dir": { type: "string" },
      "installer-standin": { type: "string" },
      "update-feed": { type: "string" },
      work: { type: "string" },
    },
  });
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
  // A call answers at once; 30 s means the service hangs.
  const control = (path, body = {}) => {
    const r = spawnSync("curl", ["-sS", "--fail", "--max-time", "30", "--cacert", join(opts["tls-dir"], "ca.pem"), "-H", "Content-Type: application/json", "-d", JSON.stringify(body), ORIGIN + path], { encoding: "utf8" });
    assert.equal(r.status, 0, `${path}: ${r.stderr}`);
    return JSON.parse(r.stdout || "null");
  };

  const hubcmd = (name, args) => {
    // An install of the sample release takes seconds; two minutes means the command hangs.
    const r = spawnSync(opts.hubcmd, args === undefined ? [name] : [name, JSON.stringify(args)], { env, encoding: "utf8", timeout: 120_000 });
    const last = r.stdout.trim().split("\n").at(-1) ?? "";
    assert.equal(r.status, 0, `hubcmd ${name}: ${last} ${r.stderr}`);
    return JSON.parse(last).resolve;
  };

  // The suite runs in a network namespace of its own (tests/support/own-network.sh), so the
  // port is free. The service is ready within a second; 30 s means it will not be.
  const startService = async (extraArgs = []) => {
    const ready = join(work, "service", "ready");
    const args = ["--port", String(PORT), "--tls-dir", opts["tls-dir"], "--release", opts.release, "--ready-file", ready, ...extraArgs];
    const child = spawn(opts.service, args, { stdio: ["ignore", "inherit", "inherit"] });
    for (let i = 0; i < 300 && !existsSync(ready); i++) await sleep(100);
    assert.ok(existsSync(ready), "the development service did not start");
    return child;
  };

  let failed = 0;
  const step = async (name, fn) => {
    const start = Date.now();
    const took = () => `${((Date.now() - start) / 1000).toFixed(1)} s`;
    try {
      await fn();
      console.log(`ok - ${name} (${took()})`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name} (${took()})\n  ${error.stack ?? error}`);
    }
  };

  return { opts, work, env, control, hubcmd, startService, step, failures: () => failed };
}
