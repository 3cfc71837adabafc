// An MCP client, started the way an agent host starts its servers, reaches the sample
// Lumenframe companion through jorv-mcp and gets exactly the folders saved in the hub.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const build = process.env.JORV_BUILD_DIR;
assert.ok(build, 'JORV_BUILD_DIR names the build folder');
const launcher = path.join(build, 'bin', 'jorv-mcp');
const hubcmd = path.join(build, 'tools', 'hubcmd', 'hubcmd');
const devService = path.join(build, 'tools', 'dev-service', 'dev-service');
const sampleRelease = path.join(build, 'sample-release', '1.0.0');
const tlsDir = process.env.JORV_TLS_DIR;
assert.ok(tlsDir, 'JORV_TLS_DIR names the TLS folder the dev build trusts');
const port = 47443;

let root;
let env;
let service;
let versionDir;
let work;
let notes;

function hub(name, args) {
  let out;
  try {
    out = execFileSync(hubcmd, args ? [name, JSON.stringify(args)] : [name], { env, encoding: 'utf8' });
  } catch (e) {
    out = e.stdout;
  }
  const last = JSON.parse(out.trim().split('\n').pop());
  if ('reject' in last) throw new Error(`${name} rejected: ${last.reject}`);
  return last.resolve;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A control request to the development service, trusted through the build's CA.
function control(urlPath, body) {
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

// The service on the port the dev build is compiled for; another test on this machine
// may hold the port for a while. Its server socket allows a second listener on the same
// port, which would then get some of the hub's connections, so wait for the port to be
// free rather than relying on the bind to fail.
async function startService() {
  const ready = path.join(root, 'ready');
  for (let attempt = 0; attempt < 150; attempt++) {
    if (await portTaken()) {
      await sleep(2000);
      continue;
    }
    fs.rmSync(ready, { force: true });
    const child = spawn(
      devService,
      ['--port', String(port), '--tls-dir', tlsDir, '--release', sampleRelease, '--ready-file', ready],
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

async function connect() {
  const transport = new StdioClientTransport({ command: launcher, args: ['lumenframe'], env, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const stderrEnded = new Promise((resolve) => transport.stderr.on('end', resolve));
  const client = new Client({ name: 'jorv-e2e', version: '1.0.0' });
  try {
    await client.connect(transport);
  } catch (error) {
    await stderrEnded;
    return { error, stderr: () => stderr };
  }
  return { client, stderr: () => stderr };
}

before(async () => {
  root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'jorv-e2e-mcp-')));
  const localAppData = path.join(root, 'local');
  env = { ...process.env, LOCALAPPDATA: localAppData };
  work = path.join(root, 'Work');
  notes = path.join(root, 'Notes;2024');
  fs.mkdirSync(path.join(work, 'project'), { recursive: true });
  fs.writeFileSync(path.join(work, 'readme.txt'), 'hello');
  fs.mkdirSync(notes);
  fs.mkdirSync(path.join(root, 'secret'));
  fs.symlinkSync(work, path.join(root, 'work-link'));

  // Pair with the development service and install the signed sample release through
  // the hub's own commands.
  service = await startService();
  assert.ok(hub('native_begin_pairing', { label: 'e2e-mcp' }).code);
  await control('/dev/approve', {});
  assert.equal(hub('native_poll_pairing').status, 'approved');
  assert.equal(hub('lumenframe_install'), '1.0.0');
  versionDir = path.join(localAppData, 'Corvilane', 'Apps', 'Lumenframe', 'versions', '1.0.0');
});

after(() => {
  service?.kill();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test('the hub saves the folders in canonical form and reports them', () => {
  assert.throws(() => hub('mcp_set_roots', { roots: [] }), /rejected: Choose 1\u20138 MCP folders\.$/);
  const saved = hub('mcp_set_roots', { roots: [path.join(root, 'work-link'), notes + '/', work] });
  assert.deepEqual(saved, [work, notes]);
  const config = hub('mcp_configuration');
  assert.deepEqual(Object.keys(config), ['allowed_roots', 'args', 'command']);
  assert.deepEqual(config.allowed_roots, [work, notes]);
  assert.deepEqual(config.args, ['lumenframe']);
  // The launcher beside the hub, as the hub itself names it: the one this test starts.
  assert.equal(config.command, launcher);
});

test('an MCP client reaches the companion with exactly the saved folders', async () => {
  const { client, error, stderr } = await connect();
  if (error) assert.fail(`${error.message}; standard error: ${stderr()}`);
  try {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), ['allowed_roots', 'list_folder']);

    const roots = await client.callTool({ name: 'allowed_roots', arguments: {} });
    assert.notEqual(roots.isError, true);
    assert.deepEqual(roots.content[0].text.split('\n').filter(Boolean), [work, notes]);
    assert.deepEqual(roots.structuredContent?.allowed_roots, [work, notes]);

    const inside = await client.callTool({ name: 'list_folder', arguments: { path: work } });
    assert.notEqual(inside.isError, true);
    assert.match(inside.content[0].text, /readme\.txt/);

    for (const outside of [path.join(root, 'secret'), root, path.join(work, '..', 'secret')]) {
      const refused = await client.callTool({ name: 'list_folder', arguments: { path: outside } });
      assert.equal(refused.isError, true, outside);
    }
  } finally {
    await client.close();
  }
  assert.equal(stderr(), '');
});

test('a damaged companion is never started', async () => {
  const companion = path.join(versionDir, 'lumenframe-mcp.exe');
  const original = fs.readFileSync(companion);
  const damaged = Buffer.from(original);
  damaged[damaged.length - 1] ^= 0x01;
  fs.writeFileSync(companion, damaged);
  try {
    const { client, stderr } = await connect();
    assert.equal(client, undefined);
    assert.equal(stderr(), 'Installed Lumenframe files changed. Repair the app in JORV Hub.\n');
  } finally {
    fs.writeFileSync(companion, original);
  }
});
