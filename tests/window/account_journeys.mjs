// The account panel and the search in the real hub window, against the development
// service: connecting through the approval page, the account with its avatar, the account
// links, picking a product with Ctrl+K, and signing out. The system browser is a stand-in
// registered for https links that writes down every address it is asked to open. Run inside
// tests/support/with-keyring.sh, under a display.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ORIGIN, journeySetup, sleep } from "./service_journey.mjs";
import { Driver } from "./webdriver.mjs";
import { XInput } from "./x_input.mjs";

const { opts, work, env, control, startService, step, failures } = journeySetup();

// The default handler of https and http links, found by the hub's opener the way it finds
// the user's browser: a desktop entry named in mimeapps.list.
const opened = join(work, "opened.txt");
function registerBrowserStandIn() {
  const script = join(work, "browser-standin.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const applications = join(env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "jorv-browser-standin.desktop"),
    `[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n`,
  );
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=jorv-browser-standin.desktop\nx-scheme-handler/http=jorv-browser-standin.desktop\n",
  );
}
const openedUrls = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
// The stand-in writes within a second of the click; 10 s means the link was not opened.
async function waitForOpened(count) {
  for (let i = 0; i < 100 && openedUrls().length < count; i++) await sleep(100);
  return openedUrls();
}

const servicePaths = () => control("/dev/requests").requests.map((r) => `${r.method} ${r.path}`);

// The chip's two lines and what the open menu shows.
const CHIP = `return [...document.querySelectorAll(".account-chip .account-chip__copy > span")].map((e) => e.textContent);`;
const chipIs = (first, second) =>
  `const [a, b] = (() => { ${CHIP} })(); return a === ${JSON.stringify(first)} && b === ${JSON.stringify(second)};`;
const MENU = `const m = document.getElementById("hub-account-menu"); return m && m.innerText.split("\\n").filter(Boolean);`;
// Waits until the menu shows exactly these lines (null: no menu), else fails showing what it
// shows instead.
async function menuShows(lines) {
  const script = `return JSON.stringify((() => { ${MENU} })()) === ${JSON.stringify(JSON.stringify(lines))}`;
  await driver.waitFor(script, "the menu").catch(() => undefined);
  assert.deepEqual(await driver.execute(MENU), lines);
}

registerBrowserStandIn();
const service = await startService();
const driver = await Driver.start(opts.driver, env);
try {
  // The development service's own certificate, as a browser profile would hold it, so the
  // page can show the avatar from there.
  await driver.newSession(opts.hub, undefined, [{ host: "127.0.0.1", certificateFile: join(opts["tls-dir"], "server.pem") }]);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");
  const input = await XInput.attach(driver);

  let code = "";
  await step("Connect opens the approval page in the browser and shows the device code on the chip", async () => {
    await driver.waitFor(
      `return !document.querySelector(".stage__action:disabled") && (() => { ${chipIs("Connect account", "Sign in once")} })()`,
      "the connect state",
    );
    await input.click(".account-chip");
    await menuShows(["Connect Corvilane", "Approve this computer in your browser. Hub will remember it.", "Connect account"]);
    await input.click(".account-menu__connect");
    const lines = await driver.waitFor(`const l = (() => { ${CHIP} })(); return l[0] === "Check your browser" && l;`, "the code on the chip");
    code = lines[1];
    assert.match(code, /\S/);
    assert.deepEqual(await waitForOpened(1), [`${ORIGIN}/pair?code=${encodeURIComponent(code)}`]);
    await menuShows([
      "Connect Corvilane",
      "Approve this computer in your browser. Hub will remember it.",
      "Device code",
      code,
      "Match this code before approving.",
      "Open approval page",
    ]);
  });

  await step("approved through the service, the chip shows the account with its avatar from the service", async () => {
    control("/dev/approve", { code });
    await driver.waitFor(`return (() => { ${chipIs("Dev User", "Corvilane account")} })()`, "the account on the chip", 15_000);
    const avatar = await driver.waitFor(
      `const img = document.querySelector(".account-chip .account-chip__avatar img");
       return img && img.complete && img.naturalWidth > 0 && { src: img.src, alt: img.alt, width: img.naturalWidth };`,
      "the avatar to load",
    );
    assert.deepEqual({ src: avatar.src, alt: avatar.alt }, { src: `${ORIGIN}/uploads/avatars/dev.png?v=1`, alt: "" });
    assert.ok(servicePaths().includes("GET /uploads/avatars/dev.png"), "the service served the avatar");
    // The menu stayed open through the approval and is now the account's.
    await menuShows(["Dev User", "dev@example.com", "My profile", "Manage devices", "Hub settings", "Sign out of Hub"]);
  });

  await step("the account links open the website in the browser and close the menu", async () => {
    const before = openedUrls().length;
    await input.click(".account-menu nav button:nth-of-type(1)");
    await menuShows(null);
    await input.click(".account-chip");
    await menuShows(["Dev User", "dev@example.com", "My profile", "Manage devices", "Hub settings", "Sign out of Hub"]);
    await input.click(".account-menu nav button:nth-of-type(2)");
    await menuShows(null);
    assert.deepEqual((await waitForOpened(before + 2)).slice(before), [
      `${ORIGIN}/account/?view=profile`,
      `${ORIGIN}/account/?view=settings`,
    ]);
  });

  await step("Ctrl+K, a product picked: its row selected and scrolled into view", async () => {
    const rowShown = `const list = document.querySelector(".rail__list").getBoundingClientRect();
      const row = document.getElementById("catalog-pagewright").getBoundingClientRect();
      return row.top >= list.top && row.bottom <= list.bottom;`;
    await driver.execute(`document.querySelector(".rail__list").scrollTop = 0; return null`);
    assert.equal(await driver.execute(rowShown), false, "the last row starts below the fold");
    input.key("ctrl+k");
    await driver.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Search Corvilane apps and tools"`, "the search input");
    input.type("Pagewright");
    // The typed keys reach the page a little later.
    await driver.waitFor(
      `const names = [...document.querySelectorAll(".search-list__name")].map((e) => e.textContent); return names.length === 1 && names[0] === "Pagewright"`,
      "the list to hold only Pagewright",
    );
    input.key("Return");
    await driver.waitFor(`return !document.querySelector("[role=dialog]")`, "the dialog to close");
    await driver.waitFor(
      `return document.querySelector(".rail-row[aria-pressed=true]")?.id === "catalog-pagewright" && (() => { ${rowShown} })()`,
      "the row selected and in view",
    );
    assert.equal(await driver.execute(`return document.getElementById("product-title").textContent`), "Pagewright");
  });

  await step("sign out returns to the connect state", async () => {
    await input.click(".account-chip");
    await driver.waitFor(`return document.querySelector(".account-menu__signout")`, "the menu");
    await input.click(".account-menu__signout");
    await driver.waitFor(`return (() => { ${chipIs("Connect account", "Sign in once")} })()`, "the connect state");
    await menuShows(["Connect Corvilane", "Approve this computer in your browser. Hub will remember it.", "Connect account"]);
    assert.ok(servicePaths().includes("POST /api/native/disconnect"));
    assert.equal(await driver.execute(`return document.querySelector(".account-chip__avatar")?.textContent`), "+");
  });
} finally {
  await driver.stop();
  service.kill("SIGTERM");
}
process.exit(failures() === 0 ? 0 : 1);
