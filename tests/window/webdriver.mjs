// A small WebDriver client over plain HTTP for WebKitWebDriver and the hub it starts.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Driver {
  static async start(driverPath, env) {
    const port = await freePort();
    const child = spawn(driverPath, [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: ["ignore", "inherit", "inherit"] });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    for (let i = 0; i < 200; i++) {
      try {
        await driver.request("GET", "/status");
        return driver;
      } catch {
        await sleep(100);
      }
    }
    driver.stop();
    throw new Error("WebKitWebDriver did not start");
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.session = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // The driver adds no argument of its own to a given binary, so the automation switch is
  // passed here. The web view it drives trusts only the system's roots and the given
  // certificates, each for its host.
  async newSession(binary, args = ["--automation"], certificates = []) {
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args, certificates } } },
    });
    this.session = value.sessionId;
    return value;
  }

  url() {
    return this.request("GET", `/session/${this.session}/url`);
  }

  execute(script, args = []) {
    return this.request("POST", `/session/${this.session}/execute/sync`, { script, args });
  }

  // The script's last argument is the callback that finishes it.
  executeAsync(script, args = []) {
    return this.request("POST", `/session/${this.session}/execute/async`, { script, args });
  }

  async waitFor(script, what, timeoutMs = 30_000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      try {
        const value = await this.execute(script);
        if (value) return value;
      } catch {
        // The page may still be loading.
      }
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }

  async stop() {
    if (this.session) {
      await this.request("DELETE", `/session/${this.session}`).catch(() => undefined);
      this.session = null;
    }
    this.child.kill("SIGTERM");
  }
}
