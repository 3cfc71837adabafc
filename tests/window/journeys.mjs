// The page's session inside the real hub window, against the development service: what the
// page asks of the service at start, on focus and while polling, how it rides out a
// rate limit, and that it notices an install made outside it. Run inside
// tests/support/with-keyring.sh, under a display.
import assert from "node:assert/strict";
import { journeySetup, sleep } from "./service_journey.mjs";
import { Driver } from "./webdriver.mjs";
import { XInput } from "./x_input.mjs";

const RATE_LIMIT_MESSAGE = "Access is temporarily busy. Hub will check again automatically.";
const { opts, env, control, hubcmd, startService, step, failures } = journeySetup();

const servicePaths = () => control("/dev/requests").requests.map((r) => r.path);
const countOf = (paths, path) => paths.filter((p) => p === path).length;

// The session as the page shows it: the account chip's second line, the error line of the
// account menu while it is open, and Lumenframe's main button on its stage (disabled while
// the session checks).
const SESSION = `const chip = document.querySelector(".account-chip");
  const action = document.querySelector(".stage__native .stage__action");
  if (!chip || !action) return null;
  const state = chip.querySelectorAll(".account-chip__copy > span")[1]?.textContent;
  return { linked: state === "Corvilane account" || state === "Connection needs a check",
           needsCheck: state === "Connection needs a check",
           action: action.textContent, ready: !action.disabled,
           status: document.querySelector("#hub-account-menu [role=status]")?.textContent ?? "" };`;

async function settled(d) {
  return d.waitFor(`const s = (() => { ${SESSION} })(); return s && s.ready && s;`, "the first refresh to end");
}

const service = await startService();
const driver = await Driver.start(opts.driver, env);
try {
  hubcmd("native_begin_pairing", { label: "journeys" });
  control("/dev/approve");
  assert.equal(hubcmd("native_poll_pairing").status, "approved");
  const before = servicePaths().length;

  await driver.newSession(opts.hub);
  await driver.waitFor("return document.readyState === 'complete'", "the page to load");
  const input = await XInput.attach(driver);

  await step("a paired hub starts with exactly one account summary and one release request", async () => {
    const s = await settled(driver);
    assert.deepEqual(s, { linked: true, needsCheck: false, action: "Install Lumenframe", ready: true, status: "" });
    const paths = servicePaths().slice(before);
    assert.equal(countOf(paths, "/api/native/catalog"), 1, paths.join(" "));
    assert.equal(countOf(paths, "/api/native/release"), 1, paths.join(" "));
  });

  await step("focus and the 3 s polls within 60 s send nothing to the service", async () => {
    const start = servicePaths().length;
    for (let i = 0; i < 3; i++) {
      await driver.execute("window.dispatchEvent(new Event('focus')); return null");
      await sleep(1000);
    }
    await sleep(4000);
    assert.deepEqual(servicePaths().slice(start), []);
  });

  await step("the installed-version poll picks up an install made outside the page", async () => {
    assert.equal(hubcmd("lumenframe_install"), "1.1.0");
    await driver.waitFor(`return (() => { ${SESSION} })()?.action === "Launch Lumenframe"`, "the page to see 1.1.0 installed", 10_000);
  });

  await step("a rate-limited refresh shows the busy message and retries once after the back-off", async () => {
    control("/dev/fault", { path: "/api/native/catalog", count: 1, reply: { status: 429, body: "", content_type: "text/plain" } });
    const start = servicePaths().length;
    // A new page is a new session, whose first refresh is not throttled.
    await driver.execute("location.reload(); return null");
    // The chip asks for a check as soon as the refresh fails; the menu then says why.
    await driver.waitFor(`return (() => { ${SESSION} })()?.needsCheck`, "the chip to ask for a check");
    const limitedAt = Date.now();
    await input.click(".account-chip");
    await driver.waitFor(`return (() => { ${SESSION} })()?.status === ${JSON.stringify(RATE_LIMIT_MESSAGE)}`, "the rate-limit message");
    assert.equal(countOf(servicePaths().slice(start), "/api/native/catalog"), 1);
    await sleep(55_000);
    assert.equal(countOf(servicePaths().slice(start), "/api/native/catalog"), 1, "no retry before the back-off ends");
    await driver.waitFor(`const s = (() => { ${SESSION} })(); return s?.status === "" && s.linked && !s.needsCheck`, "the retry to succeed", 15_000);
    const waited = Date.now() - limitedAt;
    assert.ok(waited >= 59_000 && waited < 70_000, `the retry came after ${waited} ms`);
    const paths = servicePaths().slice(start);
    assert.equal(countOf(paths, "/api/native/catalog"), 2, paths.join(" "));
    assert.equal(countOf(paths, "/api/native/release"), 1, paths.join(" "));
  });
} finally {
  await driver.stop();
  service.kill("SIGTERM");
}
process.exit(failures() === 0 ? 0 : 1);
