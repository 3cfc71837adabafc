// The opener's scope check read against Node's WHATWG URL reader: every URL of the table
// goes to the hub's own check (url-scope-probe) for the maker's origin and for the
// development one, and fails the test when the hub admits a URL whose origin, as
// `new URL()` reads the text or the admitted form, is not the hub's reading, or lies
// outside the scope; or when the hub refuses an http or https URL inside the scope for
// anything but its documented strictness (control characters or spaces, IPv6 or
// international hosts).
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";

const [probe, tablePath] = process.argv.slice(2);
if (!probe || !tablePath) {
  console.error("usage: node url_origins.mjs URL-SCOPE-PROBE TABLE.json");
  process.exit(2);
}
const table = JSON.parse(readFileSync(tablePath, "utf8"));
const urls = Object.values(table).flat();

// The origin of an http or https URL as the browser reads it; null for anything else.
const browserOrigin = (text) => {
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? url.origin : null;
  } catch {
    return null;
  }
};

// The host as written, between the slashes after the scheme and the path, after the last
// "@", the way both readers cut it.
const writtenHost = (text) => {
  const authority = text.replace(/^[a-z][a-z0-9+.-]*:[/\\]*/i, "").split(/[/\\?#]/)[0];
  return authority.slice(authority.lastIndexOf("@") + 1);
};

const strictlyRefused = (text) => {
  if (/[\u0000-\u0020\u007f]/.test(text)) return true;
  const host = writtenHost(text);
  // An IPv6 host, or one that needs international-name processing.
  return host.startsWith("[") || /[^\u0000-\u007f]|%[89a-f][0-9a-f]/i.test(host) || /(^|\.)xn--/i.test(host);
};

const failures = [];
let admittedCount = 0;
for (const websiteOrigin of ["https://corvilane.com", "https://127.0.0.1:47443"]) {
  const run = spawnSync(probe, [websiteOrigin], {
    input: urls.map((u) => JSON.stringify(u)).join("\n") + "\n",
    encoding: "utf8",
  });
  if (run.status !== 0) {
    console.error(`url-scope-probe ended with ${run.status}: ${run.stderr}`);
    process.exit(1);
  }
  const answers = run.stdout.trimEnd().split("\n").map((line) => JSON.parse(line));
  if (answers.length !== urls.length) {
    console.error(`url-scope-probe answered ${answers.length} of ${urls.length} URLs`);
    process.exit(1);
  }
  const inScope = (origin) => origin === websiteOrigin || /^http:\/\/127\.0\.0\.1(:\d+)?$/.test(origin ?? "");
  urls.forEach((url, i) => {
    const { admitted, origin: hubOrigin } = answers[i];
    const origin = browserOrigin(url);
    const where = `${JSON.stringify(url)} (scope of ${websiteOrigin})`;
    if (admitted !== null) {
      ++admittedCount;
      if (origin !== hubOrigin) failures.push(`${where}: admitted as ${hubOrigin}, but the browser reads ${origin}`);
      if (browserOrigin(admitted) !== origin)
        failures.push(`${where}: admitted form ${JSON.stringify(admitted)} reads as ${browserOrigin(admitted)}`);
      if (!inScope(origin)) failures.push(`${where}: admitted, but the browser's origin ${origin} is outside the scope`);
    } else if (inScope(origin) && !strictlyRefused(url)) {
      failures.push(`${where}: refused, but the browser reads it as ${origin}, inside the scope`);
    }
  });
}

for (const failure of failures) console.error(failure);
console.log(`${urls.length} URLs against 2 scopes: ${admittedCount} admitted, ${failures.length} disagreements`);
process.exit(failures.length === 0 ? 0 : 1);
