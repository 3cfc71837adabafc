import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { account, catalog } from "../src/testing/fixtures";
import { deferred, dist, openHub, recordStates, reject, startBench, stopBench, websiteOrigin, type Answer, type HubPage, type OpenOptions } from "./bench";

beforeAll(startBench);
afterAll(stopBench);

// One tab for each reduced-motion preference, started afresh for every case.
const tabs = new Map<string, HubPage>();
let hub: HubPage | null = null;
const open = async ({ reducedMotion = "no-preference", answers = {} }: OpenOptions = {}) => {
  const tab = tabs.get(reducedMotion);
  if (tab) await tab.restart(answers);
  else tabs.set(reducedMotion, await openHub({ reducedMotion, answers }));
  return (hub = tabs.get(reducedMotion)!);
};
const cleanups: (() => Promise<void> | void)[] = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0)) await cleanup();
});
afterAll(() => Promise.all([...tabs.values()].map((tab) => tab.close())));

// The shared account under a full name.
const ada = { ...account, username: "Ada Lovelace" };
const linkedAs = (who: typeof ada, extra: Record<string, Answer> = {}): Record<string, Answer> => ({
  native_connection_state: { linked: true, account: who },
  native_catalog: { ...catalog, account: who },
  lumenframe_available_release: { version: "1.1.0" },
  native_sign_out: null,
  ...extra,
});
const pairing = (expiresAt: number) => ({
  code: "WXYZ-2345",
  verification_url: `${websiteOrigin}/pair?code=WXYZ-2345`,
  expires_at: expiresAt,
  key_fingerprint: "SHA256:abc",
});
const inAnHour = () => Math.floor(Date.now() / 1000) + 3600;

type Page = HubPage["page"];
const chip = (page: Page) => page.locator(".account-chip .account-chip__copy > span").allTextContents();
const chipButton = (page: Page) => page.locator(".account-chip");
const menu = (page: Page) => page.locator("#hub-account-menu");
const menuLines = (page: Page) => menu(page).evaluate((m) => (m as HTMLElement).innerText.split("\n").filter((l) => l !== ""));
const disabled = (page: Page) =>
  menu(page).locator("button").evaluateAll((buttons) => (buttons as HTMLButtonElement[]).filter((b) => b.disabled).map((b) => b.textContent));
const avatar = (page: Page) =>
  page.locator(".account-chip .account-chip__avatar").evaluate((a) => {
    const img = a.querySelector("img");
    return img ? `img ${img.getAttribute("src")}` : a.textContent;
  });
// The first refresh has ended once the connect button no longer waits for it.
const settled = (h: HubPage) =>
  expect.poll(() => h.callsOf("native_pending_pairing").length + h.callsOf("lumenframe_available_release").length + h.callsOf("native_catalog").length).toBeGreaterThan(0);

describe("the chip and the menu in each session state", () => {
  it.each([
    {
      state: "not linked, no pairing",
      answers: {},
      chip: ["Connect account", "Sign in once"],
      avatar: "+",
      menu: ["Connect Corvilane", "Approve this computer in your browser. Hub will remember it.", "Connect account"],
      disabled: [],
      error: null,
    },
    {
      state: "not linked, a pairing pending",
      answers: { native_pending_pairing: pairing(inAnHour()), native_poll_pairing: { status: "pending", device_id: null } },
      chip: ["Check your browser", "WXYZ-2345"],
      avatar: "+",
      menu: [
        "Connect Corvilane",
        "Approve this computer in your browser. Hub will remember it.",
        "Device code",
        "WXYZ-2345",
        "Match this code before approving.",
        "Open approval page",
      ],
      disabled: [],
      error: null,
    },
    {
      state: "not linked, the pairing expired",
      answers: { native_pending_pairing: pairing(1) },
      chip: ["Connect account", "Sign in once"],
      avatar: "+",
      menu: ["Connect Corvilane", "Approve this computer in your browser. Hub will remember it.", "Connect account", "That code expired. Connect again."],
      disabled: [],
      error: "That code expired. Connect again.",
    },
    {
      state: "linked",
      answers: linkedAs(ada),
      chip: ["Ada Lovelace", "Corvilane account"],
      avatar: "A",
      menu: ["A", "Ada Lovelace", "ada@example.com", "My profile", "Manage devices", "Hub settings", "Sign out of Hub"],
      disabled: [],
      error: null,
    },
    {
      state: "linked, the summary refused",
      answers: linkedAs({ ...ada, username: "from the state" }, { native_catalog: reject("Device token is not valid.") }),
      chip: ["from the state", "Connection needs a check"],
      avatar: "F",
      menu: [
        "F", "from the state", "ada@example.com", "My profile", "Manage devices", "Hub settings", "Sign out of Hub",
        "Device token is not valid.", "Check again",
      ],
      disabled: [],
      error: "Device token is not valid.",
    },
    {
      state: "linked, a summary of the wrong shape",
      answers: linkedAs(ada, { native_catalog: { ...catalog, account: { email: "ada@example.com", avatar_url: "" } } }),
      chip: ["Ada Lovelace", "Connection needs a check"],
      avatar: "A",
      menu: [
        "A", "Ada Lovelace", "ada@example.com", "My profile", "Manage devices", "Hub settings", "Sign out of Hub",
        "The hub sent an answer the page could not read.", "Check again",
      ],
      disabled: [],
      error: "The hub sent an answer the page could not read.",
    },
    {
      state: "linked, an account without names",
      answers: linkedAs({ ...account, email: "", username: "   " }),
      chip: ["Corvilane account", "Corvilane account"],
      avatar: "C",
      menu: ["C", "Corvilane account", "Connected computer", "My profile", "Manage devices", "Hub settings", "Sign out of Hub"],
      disabled: [],
      error: null,
    },
  ])("$state", async ({ answers, ...expected }) => {
    const { page } = await open({ answers });
    await settled(hub!);
    await expect.poll(() => chip(page)).toEqual(expected.chip);
    expect(await avatar(page)).toBe(expected.avatar);
    expect(await chipButton(page).getAttribute("aria-expanded")).toBe("false");
    await chipButton(page).click();
    expect(await chipButton(page).getAttribute("aria-expanded")).toBe("true");
    expect(await chipButton(page).getAttribute("aria-controls")).toBe("hub-account-menu");
    await expect.poll(() => disabled(page)).toEqual(expected.disabled);
    expect(await menuLines(page)).toEqual(expected.menu);
    expect(await page.locator(".account-menu__error[role=status]").allTextContents()).toEqual(expected.error ? [expected.error] : []);
  });

  it("while the first refresh runs: the connect texts, and the button waits", async () => {
    const { page } = await open({ answers: { native_connection_state: () => new Promise(() => undefined) } });
    await chipButton(page).click();
    expect(await chip(page)).toEqual(["Connect account", "Sign in once"]);
    expect(await disabled(page)).toEqual(["Connect account"]);
  });
});

describe("the account's actions", () => {
  it("connect: opening, the approval page in the browser, the code on the chip, then linked after approval", async () => {
    const begun = deferred();
    const { page } = await open({
      answers: { native_begin_pairing: () => begun.promise, native_poll_pairing: { status: "pending", device_id: null } },
    });
    await settled(hub!);
    await chipButton(page).click();
    await expect.poll(() => disabled(page)).toEqual([]);
    await page.locator(".account-menu__connect").click();
    await expect.poll(() => disabled(page)).toEqual(["Opening…"]);
    begun.resolve(pairing(inAnHour()));
    await expect.poll(() => chip(page)).toEqual(["Check your browser", "WXYZ-2345"]);
    expect(hub!.callsOf("native_begin_pairing").map((c) => c.args)).toEqual([{ label: "This Windows computer" }]);
    // The approval page opens once the code is shown.
    await expect.poll(() => hub!.callsOf("opener|open_url").map((c) => c.args.url)).toEqual([`${websiteOrigin}/pair?code=WXYZ-2345`]);
    expect(await menuLines(page)).toContain("Open approval page");

    for (const [name, answer] of Object.entries(linkedAs(ada))) hub!.answer(name, answer);
    hub!.answer("native_poll_pairing", { status: "approved", device_id: "device-1" });
    // The menu stays open and turns into the linked one.
    await expect.poll(() => chip(page)).toEqual(["Ada Lovelace", "Corvilane account"]);
    expect(await menuLines(page)).toContain("Sign out of Hub");
  });

  it("sign-out: waits while busy, and the open menu turns into the pairing view", async () => {
    const signedOut = deferred();
    const { page } = await open({ answers: linkedAs(ada, { native_sign_out: () => signedOut.promise }) });
    await expect.poll(() => chip(page)).toEqual(["Ada Lovelace", "Corvilane account"]);
    await chipButton(page).click();
    await page.getByRole("button", { name: "Sign out of Hub" }).click();
    await expect.poll(() => disabled(page)).toEqual(["Sign out of Hub"]);
    signedOut.resolve(null);
    await expect.poll(() => chip(page)).toEqual(["Connect account", "Sign in once"]);
    expect(await menuLines(page)).toEqual(["Connect Corvilane", "Approve this computer in your browser. Hub will remember it.", "Connect account"]);
  });

  it("a refused sign-out keeps the account and shows why", async () => {
    const { page } = await open({ answers: linkedAs(ada, { native_sign_out: reject("Sign-out did not reach the service.") }) });
    await expect.poll(() => chip(page)).toEqual(["Ada Lovelace", "Corvilane account"]);
    await chipButton(page).click();
    await page.getByRole("button", { name: "Sign out of Hub" }).click();
    await expect.poll(() => page.locator(".account-menu [role=status]").textContent()).toBe("Sign-out did not reach the service.");
    expect(await chip(page)).toEqual(["Ada Lovelace", "Connection needs a check"]);
    expect(await menuLines(page)).toContain("Check again");
  });

  it("check again reads the account once more", async () => {
    const { page } = await open({ answers: linkedAs(ada, { native_catalog: reject("The account service did not answer.") }) });
    await expect.poll(() => chip(page)).toEqual(["Ada Lovelace", "Connection needs a check"]);
    hub!.answer("native_catalog", { ...catalog, account: ada });
    await chipButton(page).click();
    await page.getByRole("button", { name: "Check again" }).click();
    await expect.poll(() => chip(page)).toEqual(["Ada Lovelace", "Corvilane account"]);
    expect(hub!.callsOf("native_catalog")).toHaveLength(2);
    expect(await page.locator("[role=status]").count()).toBe(0);
  });

  it.each([
    ["My profile", "/account/?view=profile"],
    ["Manage devices", "/account/?view=settings"],
  ])("%s closes the menu and opens the website at %s", async (item, path) => {
    const { page } = await open({ answers: linkedAs(ada), reducedMotion: "reduce" });
    await chipButton(page).click();
    await page.getByRole("button", { name: item }).click();
    expect(await menu(page).count()).toBe(0);
    await expect.poll(() => hub!.callsOf("opener|open_url").map((c) => c.args.url)).toEqual([`${websiteOrigin}${path}`]);
  });

  it("a link the opener refuses changes nothing", async () => {
    const { page } = await open({ answers: linkedAs(ada, { "opener|open_url": reject("Not allowed to open url") }) });
    await chipButton(page).click();
    await page.getByRole("button", { name: "My profile" }).click();
    await expect.poll(() => hub!.callsOf("opener|open_url").length).toBe(1);
    expect(await chip(page)).toEqual(["Ada Lovelace", "Corvilane account"]);
    expect(await page.locator("[role=status]").count()).toBe(0);
  });

  it("hub settings closes the menu and shows the Settings view", async () => {
    const { page } = await open({ answers: linkedAs(ada), reducedMotion: "reduce" });
    await chipButton(page).click();
    await page.getByRole("button", { name: "Hub settings" }).click();
    await expect.poll(() => page.locator("main h1").textContent()).toBe("Settings");
    expect(await page.locator(".tab-nav__tab[aria-current=page]").textContent()).toBe("Settings");
  });
});

describe("closing the menu", () => {
  const isOpen = (page: Page) => chipButton(page).getAttribute("aria-expanded").then((v) => v === "true");

  it.each([
    ["a second press on the chip", (page: Page) => chipButton(page).click()],
    ["a press elsewhere on the page", (page: Page) => page.locator(".stage").click({ position: { x: 30, y: 200 } })],
    ["Escape, wherever the focus is", async (page: Page) => {
      await page.locator("#catalog-quillary").focus();
      await page.keyboard.press("Escape");
    }],
  ])("%s closes it; it fades out before it goes", async (_how, close) => {
    const { page } = await open({ answers: linkedAs(ada) });
    await chipButton(page).click();
    await expect.poll(() => menu(page).getAttribute("class")).toBe("account-menu account-menu--enter");
    // Presses inside the menu keep it open.
    await menu(page).click({ position: { x: 20, y: 20 } });
    expect(await isOpen(page)).toBe(true);
    const states = await recordStates(page, "#hub-account-menu");
    await close(page);
    expect(await isOpen(page)).toBe(false);
    await expect.poll(() => states.seen()).toEqual([["account-menu account-menu--enter"], ["account-menu account-menu--leave"], []]);
  });

  it.each([
    ["the Reduce motion setting", {} as OpenOptions, true],
    ["the system's reduced-motion preference", { reducedMotion: "reduce" } as OpenOptions, false],
  ])("with %s it shows and goes at once", async (_what, options, setting) => {
    const { page } = await open({ ...options, answers: linkedAs(ada) });
    if (setting) {
      await page.evaluate(() => localStorage.setItem("jorv-reduce-motion", "true"));
      await hub!.reload();
    }
    await chipButton(page).click();
    expect(await menu(page).getAttribute("class")).toBe("account-menu");
    const gone = await page.evaluate(async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
      await new Promise((r) => requestAnimationFrame(r));
      return document.getElementById("hub-account-menu") === null;
    });
    expect(gone).toBe(true);
  });
});

describe("the avatar", () => {
  const png = readFileSync(join(dist, "assets", readdirSync(join(dist, "assets")).find((f) => f.startsWith("logo-"))!));

  // Serves avatars from the website origin as the service would, and records every request
  // for an image outside the page's own files.
  const watchImages = async (h: HubPage, status = 200) => {
    const requested: string[] = [];
    const onRequest = (r: import("playwright-core").Request) => {
      if (r.resourceType() === "image" && !r.url().startsWith("data:") && !r.url().includes("/assets/")) requested.push(r.url());
    };
    const serve = (route: import("playwright-core").Route) =>
      route.fulfill(status === 200 ? { status, contentType: "image/png", body: png } : { status });
    h.page.on("request", onRequest);
    await h.context.route("https://**/*", serve);
    cleanups.push(async () => {
      h.page.off("request", onRequest);
      await h.context.unroute("https://**/*", serve);
    });
    return requested;
  };

  it("an accepted path loads from the website origin", async () => {
    const h = await open({ answers: linkedAs({ ...ada, avatar_url: "/uploads/avatars/ada-1.png?v=9f0e" }) });
    const requested = await watchImages(h);
    await h.reload();
    await expect.poll(() => avatar(h.page)).toBe(`img ${websiteOrigin}/uploads/avatars/ada-1.png?v=9f0e`);
    await h.page.waitForFunction(() => (document.querySelector(".account-chip img") as HTMLImageElement | null)?.naturalWidth === 128);
    expect(await h.page.locator(".account-chip img").getAttribute("alt")).toBe("");
    expect(requested).toEqual([`${websiteOrigin}/uploads/avatars/ada-1.png?v=9f0e`]);
  });

  it.each([
    ["a full address", "https://elsewhere.example/uploads/avatars/ada.png"],
    ["protocol-relative", "//elsewhere.example/uploads/avatars/ada.png"],
    ["upper-case hex in the version", "/uploads/avatars/ada.png?v=9F"],
    ["a query after the version", "/uploads/avatars/ada.png?v=9&size=64"],
    ["a parent segment", "/uploads/avatars/.."],
    ["a path into another folder", "/uploads/avatars/../../account/"],
  ])("%s is refused: the initial, and no image requested at all", async (_what, path) => {
    const h = await open({ answers: linkedAs({ ...ada, avatar_url: path }) });
    const requested = await watchImages(h);
    await h.reload();
    await expect.poll(() => chip(h.page)).toEqual(["Ada Lovelace", "Corvilane account"]);
    // The chip and its image come in one render; an image asked for then is seen well within this.
    await h.page.waitForTimeout(300);
    expect(await avatar(h.page)).toBe("A");
    expect(requested).toEqual([]);
  });

  it("an image that fails shows the initial; a changed address tries again", async () => {
    const summary = deferred();
    const h = await open({
      answers: linkedAs({ ...ada, avatar_url: "/uploads/avatars/missing.png" }, { native_catalog: () => summary.promise }),
    });
    await watchImages(h, 404);
    await h.reload();
    await expect.poll(() => avatar(h.page)).toBe("A");
    await cleanups.pop()!();
    await watchImages(h);
    summary.resolve({ ...catalog, account: { ...ada, avatar_url: "/uploads/avatars/found.png?v=2" } });
    await expect.poll(() => avatar(h.page)).toBe(`img ${websiteOrigin}/uploads/avatars/found.png?v=2`);
  });
});

describe("what the service sends is shown as text", () => {
  it("markup in a name stays text, and an overlong name is cut on one line", async () => {
    const name = `<img src=x onerror="document.title='owned'">${"W".repeat(200)}`;
    const { page } = await open({ answers: linkedAs({ ...account, email: "<b>a</b>@example.com", username: name }) });
    await expect.poll(async () => (await chip(page))[0]).toBe(name);
    await chipButton(page).click();
    expect(await menuLines(page)).toContain("<b>a</b>@example.com");
    expect(await page.locator(".native-account img, .native-account b").count()).toBe(0);
    expect(await page.title()).toBe("JORV Hub");
    const fit = await page.locator(".account-chip .account-chip__copy > span").first().evaluate((line) => ({
      cut: line.scrollWidth > line.clientWidth,
      ellipsis: getComputedStyle(line).textOverflow,
      lines: Math.round(line.getBoundingClientRect().height / parseFloat(getComputedStyle(line).lineHeight)),
      inside: line.getBoundingClientRect().right <= document.querySelector(".rail")!.getBoundingClientRect().right,
    }));
    expect(fit).toEqual({ cut: true, ellipsis: "ellipsis", lines: 1, inside: true });
  });
});

describe("the menu with long texts and the keyboard", () => {
  // Every element of the menu lies within the menu's own box.
  const overflow = (page: Page) =>
    menu(page).evaluate((m) => {
      const box = m.getBoundingClientRect();
      return [...m.querySelectorAll("*")]
        .map((e) => [e.className || e.tagName, e.getBoundingClientRect()] as const)
        .filter(([, r]) => r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5))
        .map(([name, r]) => `${String(name)}: ${Math.round(r.left - box.left)}..${Math.round(r.right - box.left)} of ${Math.round(box.width)}`);
    });

  it("an error without spaces breaks inside the menu, and the identity lines keep their ellipsis", async () => {
    const error = "E".repeat(300);
    const long = { ...ada, username: "N".repeat(120), email: `${"m".repeat(120)}@example.com` };
    const { page } = await open({ answers: linkedAs(long, { native_catalog: reject(error) }) });
    await expect.poll(() => page.locator(".account-chip__copy > span").nth(1).textContent()).toBe("Connection needs a check");
    await chipButton(page).click();
    expect(await page.locator(".account-menu__error").textContent()).toBe(error);
    expect(await overflow(page)).toEqual([]);
    const identity = await page.locator(".account-menu__identity .account-chip__copy > span").evaluateAll((lines) =>
      lines.map((line) => ({ cut: line.scrollWidth > line.clientWidth, ellipsis: getComputedStyle(line).textOverflow })),
    );
    expect(identity).toEqual([
      { cut: true, ellipsis: "ellipsis" },
      { cut: true, ellipsis: "ellipsis" },
    ]);
  });

  it("a long device code stays inside its box", async () => {
    const code = "ABCDEFGHJKLMNPQRSTUVWXYZ234567892345";
    const { page } = await open({
      answers: { native_pending_pairing: { ...pairing(inAnHour()), code }, native_poll_pairing: { status: "pending", device_id: null } },
    });
    await expect.poll(() => chip(page)).toEqual(["Check your browser", code]);
    await chipButton(page).click();
    expect(await overflow(page)).toEqual([]);
    const inBox = await page.locator(".account-menu__code").evaluate((box) => {
      const outer = box.getBoundingClientRect();
      const strong = box.querySelector("strong")!.getBoundingClientRect();
      return strong.left >= outer.left && strong.right <= outer.right;
    });
    expect(inBox).toBe(true);
  });

  it("Escape from inside the menu gives the focus back to the chip", async () => {
    const { page } = await open({ answers: linkedAs(ada) });
    await expect.poll(() => chip(page)).toEqual(["Ada Lovelace", "Corvilane account"]);
    await chipButton(page).click();
    await menu(page).getByRole("button", { name: "Manage devices" }).focus();
    await page.keyboard.press("Escape");
    await expect.poll(() => menu(page).count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("account-chip");
  });
});
