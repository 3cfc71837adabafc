import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openHub, startBench, stopBench, stopClock, type HubPage, type OpenOptions } from "./bench";

beforeAll(startBench);
afterAll(stopBench);

let hub: HubPage | null = null;
afterEach(async () => {
  await hub?.close();
  hub = null;
});

const CONFIG = { allowed_roots: [] as string[], args: ["lumenframe"], command: "/opt/JORV Hub/jorv-mcp" };

// The Settings view, with the Reduce motion setting as stored before the page loads.
async function settings(setting: boolean, options: OpenOptions = {}) {
  hub = await openHub({ ...options, clock: true, storage: { "jorv-reduce-motion": String(setting) }, answers: { mcp_configuration: CONFIG, ...options.answers } });
  await hub.page.getByRole("button", { name: "Settings" }).click();
  await hub.page.getByRole("switch", { name: "Reduce motion" }).waitFor();
  return hub.page;
}

// Clicks the switch and follows the thumb's left edge, relative to the switch, frame by frame.
// The page's clock stands still but for 16 ms steps, one frame each, so the path it sees is
// the same however slowly the machine draws (a loaded one may draw the whole spring in a frame).
async function clickAndFollow(page: HubPage["page"], frames: number) {
  await stopClock(page);
  const place = () =>
    page.evaluate(() => {
      const control = document.querySelector<HTMLElement>("[role=switch]")!;
      const thumb = control.firstElementChild!;
      // Under the system's reduced-motion preference every change of style is a transition of
      // .01 ms, which ends only at the browser's next real frame: end it, to see this step's place.
      for (const transition of thumb.getAnimations()) transition.finish();
      return thumb.getBoundingClientRect().left - control.getBoundingClientRect().left;
    });
  await page.evaluate(() => document.querySelector<HTMLElement>("[role=switch]")!.click());
  const seen: number[] = [];
  for (let i = 0; i < frames; i++) {
    await page.clock.runFor(16);
    seen.push(await place());
  }
  return seen;
}

// Border 1 px, padding 4 px: the thumb rests 5 px from either inner edge of the 50 px switch.
const LEFT = 5;
const RIGHT = 50 - 5 - 20;

describe("the Reduce motion switch", () => {
  it("turning it on jumps the thumb to the right at once", async () => {
    const page = await settings(false);
    const seen = await clickAndFollow(page, 3);
    expect(seen).toEqual([RIGHT, RIGHT, RIGHT]);
    expect(await page.evaluate(() => document.documentElement.classList.contains("reduce-motion"))).toBe(true);
  });

  it.each([
    ["", {}],
    [" with the system's reduced-motion preference on", { reducedMotion: "reduce" } as OpenOptions],
  ])("turning it off springs the thumb back to the left%s", async (_what, options) => {
    const page = await settings(true, options);
    const seen = await clickAndFollow(page, 60);
    // On its way: between the two places for several frames, then a slight overshoot past
    // the left (the spring is underdamped), then at rest.
    const between = seen.filter((x) => x > LEFT + 0.5 && x < RIGHT - 0.5);
    expect(between.length).toBeGreaterThanOrEqual(4);
    expect(Math.min(...seen)).toBeLessThan(LEFT - 0.2);
    expect(Math.min(...seen)).toBeGreaterThan(LEFT - 2);
    expect(seen.at(-1)).toBeCloseTo(LEFT, 1);
    expect(await page.getByRole("switch", { name: "Reduce motion" }).getAttribute("aria-checked")).toBe("false");
  });

  it.each([
    { setting: false, rests: "left", grows: "right" },
    { setting: true, rests: "right", grows: "left" },
  ])("held down while $setting, the thumb widens by 1 px to the $grows, and narrows again when the press is let go", async ({ setting }) => {
    const page = await settings(setting);
    const control = page.getByRole("switch", { name: "Reduce motion" });
    const thumb = () =>
      page.evaluate(() => {
        const r = document.querySelector("[role=switch]")!.firstElementChild!.getBoundingClientRect();
        return { left: r.left, right: r.right, width: r.width };
      });
    const before = await thumb();
    expect(before.width).toBe(20);
    const box = (await control.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await expect.poll(async () => (await thumb()).width).toBeCloseTo(21, 1);
    const held = await thumb();
    if (setting) expect([held.left, held.right]).toEqual([expect.closeTo(before.left - 1, 1), before.right]);
    else expect([held.left, held.right]).toEqual([before.left, expect.closeTo(before.right + 1, 1)]);
    // Let go outside the switch: the press is cancelled and the setting stays.
    await page.mouse.move(box.x - 200, box.y - 200);
    await page.mouse.up();
    await expect.poll(async () => (await thumb()).width).toBeCloseTo(20, 1);
    expect(await control.getAttribute("aria-checked")).toBe(String(setting));
  });

  it("the keyboard flips it too, and the setting survives a reload", async () => {
    const page = await settings(false);
    await page.getByRole("switch", { name: "Reduce motion" }).focus();
    await page.keyboard.press("Space");
    await expect.poll(() => page.evaluate(() => localStorage.getItem("jorv-reduce-motion"))).toBe("true");
    await hub!.reload();
    expect(await page.evaluate(() => document.documentElement.classList.contains("reduce-motion"))).toBe(true);
  });
});

describe("agent access", () => {
  const ROOTS = ["/home/ada/Projects/" + "deep/".repeat(30) + "end", "/home/ada/Notes"];

  it("copies the chosen setup to the real clipboard", async () => {
    const page = await settings(true, { answers: { mcp_configuration: { ...CONFIG, allowed_roots: ROOTS } } });
    await hub!.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.getByRole("button", { name: "Claude Code" }).click();
    await page.getByRole("button", { name: "Copy Claude Code setup" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Claude Code setup copied. Paste it into that client's configuration.");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      'claude mcp add --transport stdio --scope user jorv-lumenframe -- "/opt/JORV Hub/jorv-mcp" lumenframe',
    );
  });

  it.each([
    { width: 1420, height: 900 },
    { width: 420, height: 800 },
  ])("at $width px: pills, one-line paths cut at 68 % of the row, a setup block that scrolls sideways", async ({ width, height }) => {
    const page = await settings(true, { width, height, answers: { mcp_configuration: { ...CONFIG, allowed_roots: ROOTS } } });
    const look = await page.evaluate(() => {
      const choose = [...document.querySelectorAll("button")].find((b) => b.textContent === "Choose folders")!;
      const path = document.querySelector(".mcp-settings__root code") as HTMLElement;
      const row = path.parentElement!;
      const pre = document.querySelector("pre")!;
      return {
        chooseHeight: choose.getBoundingClientRect().height,
        pathShare: path.getBoundingClientRect().width / row.getBoundingClientRect().width,
        pathCut: path.scrollWidth > path.clientWidth && getComputedStyle(path).textOverflow === "ellipsis",
        pathTitle: path.title,
        preFits: pre.getBoundingClientRect().right <= document.documentElement.clientWidth,
        preScrolls: getComputedStyle(pre).overflowX,
        pageOverflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      };
    });
    expect(look.chooseHeight).toBeGreaterThanOrEqual(40);
    expect(look.pathShare).toBeLessThanOrEqual(0.681);
    expect(look.pathCut).toBe(true);
    expect(look.pathTitle).toBe(ROOTS[0]);
    expect(look.preFits).toBe(true);
    expect(look.preScrolls).toBe("auto");
    expect(look.pageOverflow).toBe(0);
    // One line: it never wraps.
    expect(look.chooseHeight).toBeLessThan(50);
  });
});
