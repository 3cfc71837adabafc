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

// One command to the driver: a script run or a read in the page answers in well under a
// second on a quiet machine and within seconds at load 80 on 8 cores, so 60 s means it hangs.
const COMMAND_MS = 60_000;
// A new session starts the hub and its web process: a few seconds on a quiet machine, over
// 90 s seen at load 80 on 8 cores.
const SESSION_MS = 240_000;
// The driver listens within a second of its start.
const DRIVER_START_MS = 30_000;
// Between two looks at a state being waited for: short next to any wait's limit.
const POLL_MS = 100;

export class Driver {
  static async start(driverPath, env) {
    const port = await freePort();
    const child = spawn(driverPath, [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: ["ignore", "inherit", "inherit"] });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    const end = Date.now() + DRIVER_START_MS;
    let seen;
    while (Date.now() < end) {
      try {
        await driver.request("GET", "/status", undefined, 5_000);
        return driver;
      } catch (error) {
        seen = error;
        await sleep(POLL_MS);
      }
    }
    driver.stop();
    throw new Error(`WebKitWebDriver did not start within ${DRIVER_START_MS} ms: ${seen}`);
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.session = null;
  }

  // Each command has its own limit, so a hung one fails at once with its name, not at the
  // end of its case.
  async request(method, path, body, limitMs = COMMAND_MS) {
    let json, response;
    try {
      response = await fetch(this.base + path, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(limitMs),
      });
      json = await response.json();
    } catch (error) {
      throw new Error(`${method} ${path}: no answer within ${limitMs} ms (${error.message})`);
    }
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // The driver adds no argument of its own to a given binary, so the automation switch is
  // passed here. The web view it drives trusts only the system's roots and the given
  // certificates, each for its host.
  async newSession(binary, args = ["--automation"], certificates = []) {
    const value = await this.request(
      "POST",
      "/session",
      { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args, certificates } } } },
      SESSION_MS,
    );
    this.session = value.sessionId;
    await this.request("POST", `/session/${this.session}/timeouts`, { script: COMMAND_MS });
    return value;
  }

  url() {
    return this.request("GET", `/session/${this.session}/url`);
  }

  execute(script, args = []) {
    return this.request("POST", `/session/${this.session}/execute/sync`, { script, args });
  }

  // The script's last argument is the callback that finishes it; past the session's script
  // limit the driver answers with an error.
  executeAsync(script, args = []) {
    return this.request("POST", `/session/${this.session}/execute/async`, { script, args }, COMMAND_MS + 5_000);
  }

  // Runs the script until what it returns passes `done` (by default: is truthy), and returns
  // that. A state the page reaches within a second or two on a quiet machine came within
  // 30 s at load 80 on 8 cores, but not always with two whole test runs beside it (the
  // page's first load, the agent section's first read), hence 60 s; on failure, the message
  // says what the script last returned or threw.
  async waitFor(script, what, timeoutMs = 60_000, done = Boolean) {
    const end = Date.now() + timeoutMs;
    let seen;
    for (;;) {
      try {
        const value = await this.execute(script);
        if (done(value)) return value;
        seen = JSON.stringify(value);
      } catch (error) {
        // The page may still be loading.
        seen = `an error: ${error.message}`;
      }
      if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}; last saw ${seen}`);
      await sleep(POLL_MS);
    }
  }

  async stop() {
    if (this.session) {
      await this.request("DELETE", `/session/${this.session}`, undefined, SESSION_MS).catch(() => undefined);
      this.session = null;
    }
    this.child.kill("SIGTERM");
  }
}
