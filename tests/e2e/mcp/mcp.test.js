// An MCP client, started the way an agent host starts its servers, reaches the sample
// Lumenframe companion through jorv-mcp and gets exactly the folders saved in the hub.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { control, hub as runHubCommand, startService } from './dev-service.js';

const build = process.env.JORV_BUILD_DIR;
assert.ok(build, 'JORV_BUILD_DIR names the build folder');
const launcher = path.join(build, 'bin', 'jorv-mcp');
const hubcmd = path.join(build, 'tools', 'hubcmd', 'hubcmd');
const sampleRelease = path.join(build, 'sample-release', '1.0.0');
const tlsDir = process.env.JORV_TLS_DIR;
assert.ok(tlsDir, 'JORV_TLS_DIR names the TLS folder the dev build trusts');

let root;
let env;
let service;
let versionDir;
let work;
let notes;

const hub = (name, args) => runHubCommand(build, env, name, args);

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
  service = await startService(root, tlsDir, build, sampleRelease);
  assert.ok(hub('native_begin_pairing', { label: 'e2e-mcp' }).code);
  await control(tlsDir, '/dev/approve', {});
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
