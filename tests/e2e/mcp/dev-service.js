// What the MCP end-to-end suites share: the hub's commands through hubcmd and the
// development service on the port the dev build is compiled for.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';

export const port = 47443;

// One page command through hubcmd; its resolved value, or an error with its rejection.
export function hub(build, env, name, args) {
  let out;
  try {
    // An install of the sample release takes seconds; two minutes means the command hangs.
    out = execFileSync(path.join(build, 'tools', 'hubcmd', 'hubcmd'), args ? [name, JSON.stringify(args)] : [name], {
      env,
      encoding: 'utf8',
      timeout: 120_000,
    });
  } catch (e) {
    out = e.stdout;
  }
  const last = JSON.parse(out.trim().split('\n').pop());
  if ('reject' in last) throw new Error(`${name} rejected: ${last.reject}`);
  return last.resolve;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A control request to the development service, trusted through the build's CA.
export function control(tlsDir, urlPath, body) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      `https://127.0.0.1:${port}${urlPath}`,
      // A control call answers at once; 30 s means the service hangs.
      { method: 'POST', ca: fs.readFileSync(path.join(tlsDir, 'ca.pem')), headers: { 'Content-Type': 'application/json' }, timeout: 30_000 },
      (response) => {
        response.resume();
        response.on('end', () =>
          response.statusCode === 200 ? resolve() : reject(new Error(`${urlPath}: ${response.statusCode}`)),
        );
      },
    );
    request.on('timeout', () => request.destroy(new Error(`${urlPath}: no answer within 30 s`)));
    request.on('error', reject);
    request.end(JSON.stringify(body));
  });
}

// Whether something already listens on the port.
function portTaken() {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The service offering the release folder. Its server socket allows a second listener on
// the same port, which would then get some of the hub's connections, so a port already in
// use fails the suite at once: the suites that use it hold ctest's lock on it and run in a
// network namespace of their own.
export async function startService(root, tlsDir, build, release) {
  if (await portTaken()) throw new Error(`port ${port} is in use: run the suite in a network namespace of its own`);
  const ready = path.join(root, 'ready');
  fs.rmSync(ready, { force: true });
  const child = spawn(
    path.join(build, 'tools', 'dev-service', 'dev-service'),
    ['--port', String(port), '--tls-dir', tlsDir, '--release', release, '--ready-file', ready],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  let exited = null;
  child.on('exit', (code, signal) => {
    exited = signal ?? code;
  });
  // The service is ready within a second on a quiet machine; 30 s means it will not be.
  const end = Date.now() + 30_000;
  while (exited === null && Date.now() < end) {
    if (fs.existsSync(ready) && fs.statSync(ready).size > 0) return child;
    await sleep(100);
  }
  child.kill();
  throw new Error(`the development service did not start on port ${port}: ${exited === null ? 'not ready after 30 s' : `it ended (${exited})`}`);
}
