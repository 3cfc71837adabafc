// A hub whose shell cannot be built (here: no display to open) reports it and ends with 101.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const hub = process.argv[2];
const home = mkdtempSync(join(tmpdir(), "jorv-startup-"));
mkdirSync(join(home, "lad"));
const env = { PATH: process.env.PATH, HOME: home, LOCALAPPDATA: join(home, "lad") };
for (const args of [[], ["--automation"], ["--launch-lumenframe", "x"]]) {
  const run = spawnSync(hub, args, { env, encoding: "utf8", timeout: 60_000 });
  assert.equal(run.status, 101, `args ${JSON.stringify(args)}: ${run.stderr}`);
  assert.match(run.stderr, /^error while running JORV Hub: cannot open the display\n$/m);
  assert.equal(run.stdout, "");
}
console.log("ok - no display: status 101 with the report on standard error");
