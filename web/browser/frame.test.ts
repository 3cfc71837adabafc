import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { WINDOWS_UA, openHub, recordStates, reject, startBench, stopBench, type HubPage, type OpenOptions } from "./bench";

beforeAll(startBench);
afterAll(stopBench);

let hub: HubPage | null = null;
const open = async (options: OpenOptions = {}) => (hub = await openHub(options));
afterEach(async () => {
  await hub?.close();
  hub = null;
});

const visible = (page: HubPage["page"], selector: string) => page.locator(selector).first().isVisible();

describe("layout at the three widths", () => {
  it.each([
    { width: 1420, height: 900, pad: "clamp(24px, 3.2vw, 48px)", toolbar: 64, label: true, searchText: true, scrolls: false },
    { width: 860, height: 900, pad: "20px", toolbar: 58, label: false, searchText: false, scrolls: true },
    { width: 420, height: 800, pad: "20px", toolbar: 58, label: false, searchText: false, scrolls: true },
  ])("$width x $height", async ({ width, height, pad, toolbar, label, searchText, scrolls }) => {
    const { page } = await open({ width, height, userAgent: WINDOWS_UA });
    const css = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const main = getComputedStyle(document.querySelector(".app-main")!);
      return { pad: root.getPropertyValue("--pad").trim(), overflow: main.overflowY };
    });
    expect(css.pad).toBe(pad);
    expect(css.overflow).toBe(scrolls ? "visible" : "hidden");
    expect((await page.locator(".toolbar").boundingBox())?.height).toBe(toolbar);
    expect(await visible(page, ".brand__label")).toBe(label);
    expect(await visible(page, ".toolbar__divider")).toBe(label);
    expect(await visible(page, ".toolbar__search-text")).toBe(searchText);
    const search = await page.getByRole("button", { name: "Search apps and tools" }).boundingBox();
    if (!searchText) expect([search?.width, search?.height]).toEqual([38, 38]);

    const controls = await page.locator(".window-controls button:visible").evaluateAll((buttons) =>
      buttons.map((b) => b.getAttribute("aria-label")),
    );
    expect(controls).toEqual(width <= 420 ? ["Close window"] : ["Minimize", "Maximize", "Close window"]);
    // The top bar never overflows the window.
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
    if (width <= 860) {
      // The tabs sit at the right end: only the spacer and the gaps lie between them and search.
      const tabs = await page.locator(".tab-nav").boundingBox();
      expect(search!.x - (tabs!.x + tabs!.width)).toBe(width <= 420 ? 8 : 12 + 20 + 12);
    }
  });
});

describe("section tabs", () => {
  const pillMatchesCurrent = (page: HubPage["page"]) =>
    page.evaluate(() => {
      const pill = document.querySelector(".tab-nav__pill")!.getBoundingClientRect();
      const tab = document.querySelector(".tab-nav__tab[aria-current=page]")!.getBoundingClientRect();
      // Measured from layout offsets, which are whole pixels.
      return Math.abs(pill.left - tab.left) < 1 && Math.abs(pill.right - tab.right) < 1;
    });

  it("enters on the current tab, moves with the arrows and wraps at both ends", async () => {
    const { page } = await open();
    await page.getByRole("button", { name: "JORV Hub, go to Library" }).focus();
    await page.keyboard.press("Tab");
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    const current = () => page.locator(".tab-nav__tab[aria-current=page]").textContent();
    expect(await focused()).toBe("Library");
    for (const [key, expected] of [
      ["ArrowLeft", "Settings"],
      ["ArrowLeft", "Updates"],
      ["ArrowRight", "Settings"],
      ["ArrowRight", "Library"],
      ["ArrowDown", "Library"],
    ] as const) {
      await page.keyboard.press(key);
      expect([await current(), await focused()]).toEqual([expected, expected]);
    }
    expect(await page.locator(".tab-nav__tab[tabindex='0']").count()).toBe(1);
    await expect.poll(() => pillMatchesCurrent(page)).toBe(true);
  });

  it("slides with its leading edge first, and jumps on a resize", async () => {
    const { page } = await open();
    const pill = await recordStates(page, ".tab-nav__pill");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Updates" }).click();
    await expect.poll(() => pillMatchesCurrent(page)).toBe(true);

    await page.setViewportSize({ width: 700, height: 900 });
    await expect
      .poll(() => pill.seen())
      .toEqual([["tab-nav__pill"], ["tab-nav__pill tab-nav__pill--right"], ["tab-nav__pill tab-nav__pill--left"], ["tab-nav__pill"]]);
    expect(await pillMatchesCurrent(page)).toBe(true);
  });

  it("does not slide with the Reduce motion setting on", async () => {
    const { page } = await open();
    await page.evaluate(() => localStorage.setItem("jorv-reduce-motion", "true"));
    await hub!.reload();
    await page.getByRole("button", { name: "Settings" }).click();
    expect(await page.locator(".tab-nav__pill").getAttribute("class")).toBe("tab-nav__pill");
  });
});

describe("view switching", () => {
  const mainState = (page: HubPage["page"]) =>
    page.evaluate(() => {
      const mains = [...document.querySelectorAll("main")];
      return mains.map((m) => `${m.querySelector("h1")?.textContent}${m.className.replace("app-main", "")}`);
    });

  it("fades the old view out before the new one enters; the first view does not enter", async () => {
    const { page } = await open();
    expect(await mainState(page)).toEqual(["Lumenframe"]);
    const right = await page.evaluate(async () => {
      (document.querySelector(".tab-nav__tab:nth-of-type(2)") as HTMLButtonElement).click();
      await new Promise((r) => requestAnimationFrame(r));
      return [...document.querySelectorAll("main")].map((m) => m.className);
    });
    expect(right).toEqual(["app-main view--leave"]);
    await expect.poll(() => mainState(page)).toEqual(["Updates view--enter"]);
  });

  it.each([
    ["the system's reduced-motion preference", { reducedMotion: "reduce" } as OpenOptions, false],
    ["the Reduce motion setting", {} as OpenOptions, true],
  ])("switches at once under %s", async (_what, options, setting) => {
    const { page } = await open(options);
    if (setting) {
      await page.evaluate(() => localStorage.setItem("jorv-reduce-motion", "true"));
      await hub!.reload();
    }
    // Already so in the first frame after the click.
    const after = await page.evaluate(async () => {
      (document.querySelector(".tab-nav__tab:nth-of-type(3)") as HTMLButtonElement).click();
      await new Promise((r) => requestAnimationFrame(r));
      return [...document.querySelectorAll("main")].map((m) => `${m.querySelector("h1")?.textContent}${m.className}`);
    });
    expect(after).toEqual(["Settingsapp-main"]);
    // Every stylesheet transition completes at once.
    const duration = await page.locator(".tab-nav__tab").first().evaluate((t) => getComputedStyle(t).transitionDuration);
    expect(duration).toBe("1e-05s");
  });

  it("the brand button goes back to the Library", async () => {
    const { page } = await open({ reducedMotion: "reduce" });
    await page.getByRole("button", { name: "Updates" }).click();
    await page.getByRole("button", { name: "JORV Hub, go to Library" }).click();
    expect(await mainState(page)).toEqual(["Lumenframe"]);
  });
});

describe("search shortcut", () => {
  it.each([
    ["Control+k", "Control+k"],
    ["Meta+k", "Meta+k"],
    ["Control+Shift+K", "Control+Shift+K"],
  ])("%s opens the search dialog from anywhere, also from a text field, and keeps it open", async (_name, keys) => {
    const { page } = await open();
    await page.evaluate(() => {
      const input = document.createElement("input");
      input.id = "probe";
      document.body.append(input);
      input.focus();
    });
    await page.keyboard.press(keys);
    const dialog = page.getByRole("dialog", { name: "Search apps and tools" });
    await expect.poll(() => dialog.count()).toBe(1);
    await page.keyboard.press(keys);
    expect(await dialog.count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it("the search button opens it", async () => {
    const { page } = await open();
    await page.getByRole("button", { name: "Search apps and tools" }).click();
    expect(await page.getByRole("dialog", { name: "Search apps and tools" }).count()).toBe(1);
  });
});

describe("the Reduce motion setting's stored value", () => {
  it.each([
    [null, false],
    ["true", true],
    ["false", false],
    ["TRUE", false],
    ["yes", false],
  ])("stored %j: class %s, and the key then holds a clean value across reloads", async (stored, on) => {
    const { page } = await open();
    expect(await page.evaluate(() => localStorage.getItem("jorv-reduce-motion"))).toBe("false");
    await page.evaluate((value) => {
      if (value === null) localStorage.removeItem("jorv-reduce-motion");
      else localStorage.setItem("jorv-reduce-motion", value);
    }, stored);
    await hub!.reload();
    expect(await page.evaluate(() => document.documentElement.classList.contains("reduce-motion"))).toBe(on);
    expect(await page.evaluate(() => localStorage.getItem("jorv-reduce-motion"))).toBe(String(on));
  });

  it("the page still renders where storage is refused", async () => {
    const { page, context } = await open();
    await context.addInitScript(() => {
      Object.defineProperty(window, "localStorage", {
        get() {
          throw new DOMException("The operation is insecure.", "SecurityError");
        },
      });
    });
    await hub!.reload();
    expect(await page.getByRole("navigation", { name: "Sections" }).isVisible()).toBe(true);
    expect(await page.evaluate(() => document.documentElement.classList.contains("reduce-motion"))).toBe(false);
  });
});

describe("window chrome", () => {
  it("under Windows in the shell: controls, a border, and drag marks on the bar and the spacer only", async () => {
    const { page } = await open({ userAgent: WINDOWS_UA });
    expect(await page.locator(".app-shell").getAttribute("class")).toBe("app-shell app-shell--native");
    const marks = await page.evaluate(() =>
      [...document.querySelectorAll("[data-jorv-drag-region]")].map((e) => `${e.className}=${e.getAttribute("data-jorv-drag-region")}`),
    );
    expect(marks).toEqual(["toolbar=", "toolbar__spacer=", "window-controls=false"]);
    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Close window" }).click();
    await expect.poll(() => hub!.calls.map((c) => c.name).filter((n) => /minimize|close/.test(n))).toEqual([
      "window|minimize",
      "window|close",
    ]);
  });

  it("the middle control follows the window's maximized state after each resize event", async () => {
    const { page } = await open({ userAgent: WINDOWS_UA });
    expect(await page.getByRole("button", { name: "Maximize" }).count()).toBe(1);
    hub!.answer("window|is_maximized", true);
    await page.getByRole("button", { name: "Maximize" }).click();
    await hub!.push("window:resized", { width: 1600, height: 1000 });
    await page.getByRole("button", { name: "Restore" }).waitFor();
    await expect.poll(() => hub!.callsOf("window|toggle_maximize")).toHaveLength(1);
  });

  it("failing window calls change nothing on the page", async () => {
    const { page } = await open({
      userAgent: WINDOWS_UA,
      answers: { "window|is_maximized": reject("no window"), "window|minimize": reject("no window") },
    });
    await page.getByRole("button", { name: "Minimize" }).click();
    expect(await page.getByRole("button", { name: "Maximize" }).count()).toBe(1);
    expect(await page.locator("[role=status]").count()).toBe(0);
  });

  it.each([
    ["in the shell under another system", { userAgent: undefined }],
    ["in a plain browser under Windows", { userAgent: WINDOWS_UA, inShell: false }],
  ])("no controls and no border %s", async (_what, options) => {
    const { page } = await open(options);
    expect(await page.locator(".window-controls").count()).toBe(0);
    expect(await page.locator(".app-shell").getAttribute("class")).toBe("app-shell");
  });
});

describe("bad input", () => {
  it("a plain browser calls nothing", async () => {
    const { page } = await open({ inShell: false });
    await page.getByRole("button", { name: "Updates" }).click();
    await page.locator(".updates").waitFor();
    // In the shell the view's first calls reach the bench within a few frames of its showing.
    await page.waitForTimeout(300);
    expect(hub!.calls).toEqual([]);
  });

  it.each([
    ["an answer of the wrong shape", { linked: "yes" }, "The hub sent an answer the page could not read."],
    ["a rejection without text", reject(null), "Something went wrong. Try again."],
    ["a rejection with a sentence", reject("Connection check stopped unexpectedly."), "Connection check stopped unexpectedly."],
  ])("%s shows a sentence, never a blank page or undefined", async (_what, answer, shown) => {
    const { page } = await open({ answers: { native_connection_state: answer } });
    await page.locator(".account-chip").click();
    // In the account menu and on Lumenframe's stage.
    await expect.poll(() => page.locator("[role=status]").allTextContents()).toEqual([shown, shown]);
    expect(await page.getByRole("navigation", { name: "Sections" }).isVisible()).toBe(true);
  });

  it("a channel reply that is not JSON is reported as unreadable", async () => {
    const { page, context } = await open();
    await context.route("**/__ipc__/native_connection_state", (route) => route.fulfill({ status: 200, body: "<html>" }));
    await hub!.reload();
    await page.locator(".account-chip").click();
    await expect.poll(() => page.locator(".account-menu [role=status]").textContent()).toBe("The hub sent an answer the page could not read.");
  });
});
