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
    out = execFileSync(path.join(build, 'tools', 'hubcmd', 'hubcmd'), args ? [name, JSON.stringify(args)] : [name], {
      env,
      encoding: 'utf8',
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
      { method: 'POST', ca: fs.readFileSync(path.join(tlsDir, 'ca.pem')), headers: { 'Content-Type': 'application/json' } },
      (response) => {
        response.resume();
        response.on('end', () =>
          response.statusCode === 200 ? resolve() : reject(new Error(`${urlPath}: ${response.statusCode}`)),
        );
      },
    );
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

// The service offering the release folder; another test on this machine may hold the
// port for a while. Its server socket allows a second listener on the same port, which
// would then get some of the hub's connections, so wait for the port to be free rather
// than relying on the bind to fail.
export async function startService(root, tlsDir, build, release) {
  const ready = path.join(root, 'ready');
  const devService = path.join(build, 'tools', 'dev-service', 'dev-service');
  for (let attempt = 0; attempt < 150; attempt++) {
    if (await portTaken()) {
      await sleep(2000);
      continue;
    }
    fs.rmSync(ready, { force: true });
    const child = spawn(
      devService,
      ['--port', String(port), '--tls-dir', tlsDir, '--release', release, '--ready-file', ready],
      { stdio: 'ignore' },
    );
    let exited = false;
    child.on('exit', () => {
      exited = true;
    });
    for (let i = 0; i < 100 && !exited; i++) {
      if (fs.existsSync(ready) && fs.statSync(ready).size > 0) return child;
      await sleep(100);
    }
    child.kill();
    await sleep(2000);
  }
  throw new Error(`the development service did not start on port ${port}`);
}
