// A small DevTools Protocol client over a WebSocket: commands with ids, flattened target
// sessions (a sessionId on each message), and events. Plus launching Chromium with its
// protocol on a free port.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export async function connect(url) {
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => {
    ws.onopen = resolve;
    ws.onerror = () => reject(new Error(`cannot connect to ${url}`));
  });
  let last = 0;
  const pending = new Map();
  const listeners = new Set();
  ws.onmessage = ({ data }) => {
    const message = JSON.parse(data);
    if (message.id === undefined) {
      for (const listener of listeners) listener(message);
      return;
    }
    const call = pending.get(message.id);
    pending.delete(message.id);
    if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
    else call.resolve(message.result);
  };
  ws.onclose = () => {
    for (const call of pending.values()) call.reject(new Error(`${call.method}: the browser closed the connection`));
    pending.clear();
  };
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = ++last;
      pending.set(id, { method, resolve, reject });
      ws.send(JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params }));
    });
  // The params of the next event of that name in that session (undefined: the browser's own).
  const next = (method, sessionId) =>
    new Promise((resolve) => {
      const listener = (message) => {
        if (message.method !== method || message.sessionId !== sessionId) return;
        listeners.delete(listener);
        resolve(message.params);
      };
      listeners.add(listener);
    });
  const session = (sessionId) => ({ send: (method, params) => send(method, params, sessionId), next: (method) => next(method, sessionId) });
  return { send, next, session, close: () => ws.close() };
}

// Starts Chromium headless with a fresh profile and connects to it; close() ends it and
// removes the profile.
export async function launch(executable, args, env) {
  const profile = mkdtempSync(join(tmpdir(), "jorv-bench-chromium-"));
  const child = spawn(
    executable,
    ["--headless=new", `--user-data-dir=${profile}`, "--remote-debugging-port=0", ...args, "about:blank"],
    { stdio: ["ignore", "ignore", "pipe"], env },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  // A run that fails takes its browser and profile with it.
  process.once("exit", () => {
    child.kill("SIGKILL");
    rmSync(profile, { recursive: true, force: true });
  });
  const url = await new Promise((resolve, reject) => {
    let said = "";
    // The stream is read to its end so that Chromium never waits on a full pipe.
    child.stderr.on("data", (chunk) => {
      if (said === null) return;
      said += chunk;
      const found = said.match(/ws:\/\/\S+/);
      if (found) {
        said = null;
        resolve(found[0]);
      }
    });
    child.once("error", reject);
    exited.then((code) => reject(new Error(`${executable} ended (${code}) before offering its protocol:\n${said}`)));
  });
  const browser = await connect(url);
  const close = async () => {
    browser.send("Browser.close").catch(() => {});
    await exited;
    rmSync(profile, { recursive: true, force: true });
  };
  return { ...browser, close };
}
