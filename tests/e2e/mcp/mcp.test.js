// An MCP client, started the way an agent host starts its servers, reaches the sample
// Lumenframe companion through jorv-mcp and gets exactly the folders saved in the hub.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const build = process.env.JORV_BUILD_DIR;
assert.ok(build, 'JORV_BUILD_DIR names the build folder');
const launcher = path.join(build, 'bin', 'jorv-mcp');
const hubcmd = path.join(build, 'tools', 'hubcmd', 'hubcmd');
const sampleRelease = path.join(build, 'sample-release', '1.0.0');

let root;
let env;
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

// Puts the signed sample release in place as the hub's activation leaves it: the files,
// the envelope as manifest.txt, and the version record.
function activateSampleRelease(localAppData) {
  const app = path.join(localAppData, 'Corvilane', 'Apps', 'Lumenframe');
  const dir = path.join(app, 'versions', '1.0.0');
  fs.mkdirSync(dir, { recursive: true });
  for (const name of fs.readdirSync(sampleRelease)) {
    if (name === 'envelope.txt') fs.copyFileSync(path.join(sampleRelease, name), path.join(dir, 'manifest.txt'));
    else fs.copyFileSync(path.join(sampleRelease, name), path.join(dir, name));
  }
  fs.chmodSync(path.join(dir, 'lumenframe-mcp.exe'), 0o755);
  fs.writeFileSync(path.join(app, 'current.json'), '{"current":"1.0.0","previous":null}');
  return dir;
}

async function connect() {
  const transport = new StdioClientTransport({ command: launcher, args: ['lumenframe'], env, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const client = new Client({ name: 'jorv-e2e', version: '1.0.0' });
  try {
    await client.connect(transport);
  } catch (error) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { error, stderr: () => stderr };
  }
  return { client, stderr: () => stderr };
}

before(() => {
  root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'jorv-e2e-mcp-')));
  const localAppData = path.join(root, 'local');
  env = { ...process.env, LOCALAPPDATA: localAppData };
  versionDir = activateSampleRelease(localAppData);
  work = path.join(root, 'Work');
  notes = path.join(root, 'Notes;2024');
  fs.mkdirSync(path.join(work, 'project'), { recursive: true });
  fs.writeFileSync(path.join(work, 'readme.txt'), 'hello');
  fs.mkdirSync(notes);
  fs.mkdirSync(path.join(root, 'secret'));
  fs.symlinkSync(work, path.join(root, 'work-link'));
});

after(() => {
  fs.rmSync(root, { recursive: true, force: true });
});

test('the hub saves the folders in canonical form and reports them', () => {
  const saved = hub('mcp_set_roots', { roots: [path.join(root, 'work-link'), notes + '/', work] });
  assert.deepEqual(saved, [work, notes]);
  const config = hub('mcp_configuration');
  assert.deepEqual(config.allowed_roots, [work, notes]);
  assert.deepEqual(config.args, ['lumenframe']);
});

test('an MCP client reaches the companion with exactly the saved folders', async () => {
  const { client, error, stderr } = await connect();
  assert.ifError(error);
  try {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), ['allowed_roots', 'list_folder']);

    const roots = await client.callTool({ name: 'allowed_roots', arguments: {} });
    assert.notEqual(roots.isError, true);
    assert.deepEqual(roots.content[0].text.split('\n').filter(Boolean), [work, notes]);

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
