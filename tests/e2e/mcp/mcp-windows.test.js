// jorv-mcp.exe under Wine: an MCP client on this host starts `jorv-mcp.exe lumenframe`
// through with-wine.sh, the way an agent host on Windows starts it, against a Lumenframe
// release of Windows programs that the hub of this host installed into the Wine prefix's
// LOCALAPPDATA, with folder settings naming Windows folders.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { control, hub, startService } from './dev-service.js';

const build = process.env.JORV_BUILD_DIR;
const windowsBuild = process.env.JORV_WINDOWS_BUILD_DIR;
const tlsDir = process.env.JORV_TLS_DIR;
assert.ok(build && windowsBuild && tlsDir, 'JORV_BUILD_DIR, JORV_WINDOWS_BUILD_DIR and JORV_TLS_DIR are set');
const launcher = path.join(windowsBuild, 'bin', 'jorv-mcp.exe');
const samplePrograms = path.join(windowsBuild, 'sample-lumenframe');
const withWine = path.resolve(import.meta.dirname, '..', '..', 'support', 'with-wine.sh');

let root;
let prefix;
let env;
let wineEnv;
let service;
let versionDir;
let work;
let notes;

// The Windows path of a file inside the prefix's drive C.
const windowsPath = (p) => 'C:\\' + path.relative(path.join(prefix, 'drive_c'), p).split(path.sep).join('\\');

function launcherRun(input) {
  return spawnSync(withWine, [launcher, 'lumenframe'], { env: wineEnv, input, encoding: 'utf8' });
}

before(async () => {
  root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'jorv-e2e-mcp-windows-')));
  prefix = path.join(root, 'wine-prefix');
  execFileSync(withWine, ['--create', prefix], { stdio: 'inherit' });
  const profile = path.join(prefix, 'drive_c', 'users', os.userInfo().username);
  const localAppData = path.join(profile, 'AppData', 'Local');
  assert.ok(fs.existsSync(localAppData), localAppData);
  env = { ...process.env, LOCALAPPDATA: localAppData };
  wineEnv = { ...process.env, WINEPREFIX: prefix };

  work = path.join(profile, 'Work');
  notes = path.join(profile, 'Notes;2024');
  fs.mkdirSync(path.join(work, 'project'), { recursive: true });
  fs.writeFileSync(path.join(work, 'readme.txt'), 'hello');
  fs.mkdirSync(notes);
  fs.mkdirSync(path.join(profile, 'secret'));

  // A signed release of the Windows programs, with the sample release's other files.
  const release = path.join(root, 'release', '1.0.0');
  fs.mkdirSync(release, { recursive: true });
  for (const name of ['lumenframe.exe', 'lumenframe-mcp.exe']) fs.copyFileSync(path.join(samplePrograms, name), path.join(release, name));
  for (const name of ['AI_MODELS.zip', 'THIRD_PARTY_NOTICES.txt'])
    fs.copyFileSync(path.join(build, 'sample-release', '1.0.0', name), path.join(release, name));
  execFileSync(path.join(build, 'tools', 'release-tool', 'release-tool'), [
    'make', '--key', path.resolve(import.meta.dirname, '..', '..', '..', 'tools', 'dev-keys', 'release-dev.key.pem'),
    '--version', '1.0.0', '--publisher', 'signed', release,
  ]);

  service = await startService(root, tlsDir, build, release);
  assert.ok(hub(build, env, 'native_begin_pairing', { label: 'e2e-mcp-windows' }).code);
  await control(tlsDir, '/dev/approve', {});
  assert.equal(hub(build, env, 'native_poll_pairing').status, 'approved');
  assert.equal(hub(build, env, 'lumenframe_install'), '1.0.0');
  versionDir = path.join(localAppData, 'Corvilane', 'Apps', 'Lumenframe', 'versions', '1.0.0');

  // The settings as the hub on Windows saves them: canonical Windows folder texts.
  const settings = { allowed_roots: [`\\\\?\\${windowsPath(work)}`, `\\\\?\\${windowsPath(notes)}`] };
  fs.writeFileSync(path.join(localAppData, 'Corvilane', 'mcp-settings.json'), JSON.stringify(settings));
});

after(() => {
  service?.kill();
  if (prefix) spawnSync(withWine, ['--remove', prefix]);
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test('an MCP client reaches the Windows companion through jorv-mcp.exe', async () => {
  const transport = new StdioClientTransport({ command: withWine, args: [launcher, 'lumenframe'], env: wineEnv, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const client = new Client({ name: 'jorv-e2e-windows', version: '1.0.0' });
  try {
    await client.connect(transport);
  } catch (error) {
    assert.fail(`${error.message}; standard error: ${stderr}`);
  }
  try {
    const expected = [`\\\\?\\${windowsPath(work)}`, `\\\\?\\${windowsPath(notes)}`];
    const roots = await client.callTool({ name: 'allowed_roots', arguments: {} });
    assert.notEqual(roots.isError, true);
    assert.deepEqual(roots.structuredContent?.allowed_roots, expected);

    const inside = await client.callTool({ name: 'list_folder', arguments: { path: windowsPath(work) } });
    assert.notEqual(inside.isError, true, JSON.stringify(inside));
    assert.match(inside.content[0].text, /readme\.txt/);
    assert.equal(inside.structuredContent?.path, expected[0]);

    for (const outside of [path.join(path.dirname(work), 'secret'), path.dirname(work)]) {
      const refused = await client.callTool({ name: 'list_folder', arguments: { path: windowsPath(outside) } });
      assert.equal(refused.isError, true, outside);
    }
  } finally {
    await client.close();
  }
  assert.equal(stderr, '');
});

test("the companion's answer and exit code come back through the launcher", () => {
  const initialize = JSON.stringify({
    jsonrpc: '2.0', id: 1, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'e2e', version: '1' } },
  });
  const run = launcherRun(initialize + '\n');
  assert.equal(run.status, 0, run.stderr);
  const reply = JSON.parse(run.stdout.split('\n')[0]);
  assert.equal(reply.result.serverInfo.name, 'lumenframe-mcp');
  assert.equal(run.stderr, '');
});

test('a damaged companion is never started', () => {
  const companion = path.join(versionDir, 'lumenframe-mcp.exe');
  const original = fs.readFileSync(companion);
  const damaged = Buffer.from(original);
  damaged[damaged.length - 1] ^= 0x01;
  fs.writeFileSync(companion, damaged);
  try {
    const run = launcherRun('');
    assert.equal(run.status, 1);
    assert.equal(run.stdout, '');
    assert.equal(run.stderr, 'Installed Lumenframe files changed. Repair the app in JORV Hub.\n');
  } finally {
    fs.writeFileSync(companion, original);
  }
});
