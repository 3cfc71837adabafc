// Starts the real hub under the web driver and checks from outside that the window shows
// the embedded page, that calls reach the hub's dispatcher, and that the shell refuses
// what it must refuse.
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Driver } from "./webdriver.mjs";

const { values: opts } = parseArgs({
  options: { hub: { type: "string" }, driver: { type: "string" }, work: { type: "string" } },
});

// The page's side of a call, run inside the page: resolves to {ok, value}.
const CALL = `
  const [name, args, done] = arguments;
  fetch(window.__JORV_SHELL__.channel + encodeURIComponent(name), {
    method: "POST", headers: {"Content-Type": "text/plain"}, body: JSON.stringify(args),
  }).then(async (r) => done({ ok: r.ok, value: JSON.parse(await r.text()) }),
          (e) => done({ ok: false, value: "fetch failed: " + e }));`;

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test("the window shows the embedded page, marked as inside the shell", async (d) => {
  assert.equal(await d.url(), "jorv://localhost/index.html");
  assert.equal(await d.execute("return document.title"), "JORV Hub");
  assert.equal(await d.execute("return typeof window.__JORV_SHELL__"), "object");
  await d.waitFor("return document.querySelector('#root h1')?.textContent", "the page to render");
  assert.equal(
    await d.waitFor("return document.querySelector('[data-testid=hub-status]')?.textContent.startsWith('Version') && document.querySelector('[data-testid=hub-status]').textContent", "the version"),
    "Version 0.2.7",
  );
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

test("page files: 404 for unknown paths, the policy on every response", async (d) => {
  const result = await d.executeAsync(`
    const done = arguments[0];
    Promise.all(["/index.html", "/assets/no-such-file.js"].map((p) => fetch(p)))
      .then((rs) => done(rs.map((r) => ({ status: r.status, csp: r.headers.get("content-security-policy") }))),
            (e) => done("fetch failed: " + e));`);
  assert.equal(result[0].status, 200);
  assert.equal(result[1].status, 404);
  for (const r of result) assert.match(r.csp ?? "", /^default-src 'self'; connect-src ipc:; img-src 'self' asset: data: https:\/\//);
});

test("the policy blocks the network; navigation away is refused", async (d) => {
  const fetched = await d.executeAsync(`
    const done = arguments[0];
    fetch("https://127.0.0.1:9/").then(() => done("loaded"), () => done("blocked"));`);
  assert.equal(fetched, "blocked");
  await d.execute(`window.location.href = "https://example.com/"; return null;`);
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await d.url(), "jorv://localhost/index.html");
  assert.equal(await d.execute("return document.title"), "JORV Hub");
});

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

const driver = await Driver.start(opts.driver, env);
let failed = 0;
try {
  await driver.newSession(opts.hub);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");
  for (const { name, fn } of tests) {
    try {
      await fn(driver);
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name}\n  ${error.stack ?? error}`);
    }
  }
} finally {
  await driver.stop();
}
process.exit(failed === 0 ? 0 : 1);
