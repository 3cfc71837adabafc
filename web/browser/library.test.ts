import { afterAll, beforeAll, describe, expect, it, onTestFinished } from "vitest";
import { CALL_LIMIT, LOAD_LIMIT, openHub, startBench, stopBench, type HubPage } from "./bench";

// One tab for the whole file, started afresh where a case needs it.
let hub: HubPage;
beforeAll(async () => {
  await startBench();
  hub = await openHub();
});
afterAll(async () => {
  await hub.close();
  await stopBench();
});

const rowId = (name: string) => `#catalog-${name.toLowerCase()}`;

// What the stage and the rail show for the selected product, read off the page.
const readStage = (page: HubPage["page"]) =>
  page.evaluate(() => {
    const stage = document.querySelector<HTMLElement>(".stage")!;
    const text = (selector: string) => stage.querySelector(selector)?.textContent ?? null;
    const side = [...stage.querySelectorAll(".stage__side > *")].map((e) =>
      e.matches(".stage__native") ? "actions" : `${e.tagName.toLowerCase()}${e.className ? "." + e.className : ""}: ${e.textContent}`,
    );
    const pressed = [...document.querySelectorAll(".rail-row[aria-pressed=true]")].map((r) => r.id);
    const row = document.querySelector<HTMLElement>(".rail-row[aria-pressed=true]")!;
    const labelled = document.getElementById(stage.getAttribute("aria-labelledby") ?? "");
    // The row's icon (an image without alternative text, or markup) or monogram, hidden from
    // assistive technology either way.
    const art = row.querySelector(".rail-row__icon, .rail-row__mono");
    const hidden = art?.getAttribute("aria-hidden") === "true" || (art instanceof HTMLImageElement && art.alt === "");
    return {
      title: labelled?.textContent,
      kind: stage.querySelector(".stage__bar > span")?.textContent,
      badge: text(".stage__bar .status"),
      badgeClass: stage.querySelector(".stage__bar .status")?.className,
      tagline: text(".stage__tagline"),
      side,
      slot: text("[data-slot=stage-title]"),
      hero: stage.querySelector("canvas.stage__photo") !== null,
      accent: [stage.style.getPropertyValue("--accent"), row.style.getPropertyValue("--accent")],
      rowBadge: row.querySelector(".status")?.textContent,
      rowArt: `${art?.matches(".rail-row__mono") ? `mono ${art.textContent}` : art ? "icon" : "none"}, ${hidden ? "hidden" : "shown"}`,
      pressed,
    };
  });

const LIVE = "status status--live";
const SOON = "status status--soon";

// Every entry of the catalog: its group's kind, its status, its texts and its action.
const entries = [
  { name: "Lumenframe", kind: "Desktop app", badge: "Live", badgeClass: LIVE, accent: "#ff6c2f", tagline: "Photo editor.", side: ["actions"] },
  {
    name: "VANTREL", kind: "Desktop app", badge: "Alpha", badgeClass: "status status--alpha", accent: "#FF3B3B", mono: "V",
    tagline: "Our own DAW. We already make records in it.", side: ["p.stage__note: In alpha. Not available to install yet."],
  },
  { name: "Tallowin", kind: "Desktop app", badge: "Coming soon", badgeClass: SOON, accent: "#F4F3EF", tagline: "Coming soon.", side: ["p.stage__note: Not available yet."] },
  { name: "Quillary", kind: "Browser app", badge: "Live", badgeClass: LIVE, accent: "#FF4D6D", tagline: "Drop in a song, get a lyric video.", path: "/quillary/" },
  { name: "Marrowby", kind: "Browser app", badge: "Live", badgeClass: LIVE, accent: "#3A6BFF", tagline: "Type it, watch it move.", path: "/marrowby/" },
  { name: "Dotwright", kind: "Browser app", badge: "Live", badgeClass: LIVE, accent: "#B79CFF", tagline: "A canvas that thinks in pixels.", path: "/apps/dotwright/" },
  {
    name: "Wardlight", kind: "Vibe coding tool", badge: "Live", badgeClass: LIVE, accent: "#34D399",
    tagline: "Finds the leaks before someone else does.",
    description: "Scans your repo or live site for exposed keys, open databases, missing auth and missing rate limits, and tells you what to close before launch.",
    path: "/vibe-coding/wardlight/",
  },
  {
    name: "Plainform", kind: "Vibe coding tool", badge: "Coming soon", badgeClass: SOON, accent: "#F472B6",
    tagline: "Your app, without the AI look.",
    description: "Gives your app its own look: type, colour and spacing rules your agent follows, so it stops looking like every other AI-built app.",
  },
  {
    name: "Sketchplan", kind: "Vibe coding tool", badge: "Live", badgeClass: LIVE, accent: "#FBBF24",
    tagline: "From idea to a spec your agent can build.",
    description: "Turns a rough idea into a spec, an agent rules file and a task list your coding agent can build from.",
    path: "/vibe-coding/sketchplan/",
  },
  {
    name: "Glyphmill", kind: "Vibe coding tool", badge: "Coming soon", badgeClass: SOON, accent: "#60A5FA",
    tagline: "Icons, OG images and pixel art, made by your agent.",
    description: "Lets your agent make its own icons, favicons, social images, pixel art and store screenshots. Runs on Dotwright.",
  },
  {
    name: "Rampwatch", kind: "Vibe coding tool", badge: "Live", badgeClass: LIVE, accent: "#FB923C",
    tagline: "SEO and speed, fixed as agent tasks.",
    description: "Audits a live site for SEO, metadata, social previews, sitemap and speed, and hands the fixes back as agent tasks.",
    path: "/vibe-coding/rampwatch/",
  },
  {
    name: "Clickery", kind: "Vibe coding tool", badge: "Coming soon", badgeClass: SOON, accent: "#A78BFA",
    tagline: "Clicks and cues from Corvilane Records.",
    description: "Licensed click, alert and success sounds, plus loops from Corvilane Records, ready to drop into an app.",
  },
  {
    name: "Pagewright", kind: "Vibe coding tool", badge: "Coming soon", badgeClass: SOON, accent: "#22D3EE",
    tagline: "A website-building skill for your agent.",
    description: "A skill that teaches your agent to build a website properly.",
  },
];

describe("the stage of every catalog entry", () => {
  it("with nothing picked, Lumenframe is selected and shows the managed app's actions", async () => {
    const stage = await readStage(hub.page);
    expect([stage.title, stage.side, stage.pressed]).toEqual(["Lumenframe", ["actions"], ["catalog-lumenframe"]]);
  });

  it.each(entries)("$name", async (entry) => {
    const { page } = hub;
    await page.locator(rowId(entry.name)).click();
    const stage = await readStage(page);
    const action =
      entry.side ?? (entry.path !== undefined ? [`button.stage__action: Open ${entry.name}`] : ["p.stage__note: Not available yet."]);
    expect(stage).toEqual({
      title: entry.name,
      kind: entry.kind,
      badge: entry.badge,
      badgeClass: entry.badgeClass,
      tagline: entry.tagline,
      side: [...(entry.description === undefined ? [] : [`p: ${entry.description}`]), ...action],
      // Every product has its hero, which draws the word into the slot.
      slot: "",
      hero: true,
      accent: [entry.accent, entry.accent],
      rowBadge: entry.badge === "Coming soon" ? "Soon" : entry.badge,
      rowArt: `${entry.mono ? `mono ${entry.mono}` : "icon"}, hidden`,
      pressed: [`catalog-${entry.name.toLowerCase()}`],
    });
    if (entry.path !== undefined) {
      const before = hub.callsOf("opener|open_url").length;
      await page.getByRole("button", { name: `Open ${entry.name}` }).click();
      await expect.poll(() => hub.callsOf("opener|open_url").length).toBe(before + 1);
      expect(String(hub.callsOf("opener|open_url").at(-1)?.args.url)).toMatch(new RegExp(`^https://[^/]+${entry.path}$`));
    }
  });

  it("every row's icon is drawn, and all links lead to the one website", async () => {
    // An icon is an image file or markup of its own in the page, whose ids must not meet
    // another's (a gradient would be taken from the wrong icon).
    const icons = await hub.page.locator(".rail-row__icon").evaluateAll((icons) =>
      icons.map((icon) => {
        const drawn =
          icon instanceof HTMLImageElement
            ? icon.complete && icon.naturalWidth === 128 && icon.naturalHeight === 128
            : icon.querySelector(":scope > svg")?.getAttribute("viewBox") === "0 0 128 128";
        return [drawn, icon.getBoundingClientRect().width, icon.getBoundingClientRect().height];
      }),
    );
    expect(icons).toEqual(Array(12).fill([true, 30, 30]));
    const ids = await hub.page.evaluate(() => [...document.querySelectorAll("[id]")].map((e) => e.id));
    expect(ids.filter((id, i) => ids.indexOf(id) !== i)).toEqual([]);
    const origins = new Set(hub.callsOf("opener|open_url").map((c) => new URL(String(c.args.url)).origin));
    expect(origins.size).toBe(1);
  });

  it("groups are labelled sections with their headings", async () => {
    const groups = await hub.page.locator(".rail__list > section").evaluateAll((sections) =>
      sections.map((s) => [s.id, document.getElementById(s.getAttribute("aria-labelledby")!)?.textContent, s.querySelectorAll(".rail-row").length]),
    );
    expect(groups).toEqual([
      ["desktop-apps", "Desktop apps", 3],
      ["browser-apps", "Browser apps", 3],
      ["vibe-coding-tools", "Vibe coding tools", 7],
    ]);
  });
});

describe("arrow keys in the rail", () => {
  it("move the selection and the focus, wrapping across groups and at both ends", async () => {
    await hub.restart();
    const { page } = hub;
    await page.locator(rowId("Tallowin")).click();
    const state = () =>
      page.evaluate(() => [document.querySelector(".rail-row[aria-pressed=true]")?.id, document.activeElement?.id]);
    for (const [key, name] of [
      ["ArrowDown", "quillary"],
      ["ArrowUp", "tallowin"],
      ["ArrowRight", "tallowin"],
      ["a", "tallowin"],
    ] as const) {
      await page.keyboard.press(key);
      expect(await state()).toEqual([`catalog-${name}`, `catalog-${name}`]);
    }
    await page.locator(rowId("Pagewright")).click();
    await page.keyboard.press("ArrowDown");
    expect(await state()).toEqual(["catalog-lumenframe", "catalog-lumenframe"]);
    // In a short window the last row lies below the list's fold; it is scrolled just into view.
    await page.setViewportSize({ width: 1420, height: 650 });
    const gap = () =>
      page.evaluate(() =>
        Math.round(document.querySelector(".rail__list")!.getBoundingClientRect().bottom - document.getElementById("catalog-pagewright")!.getBoundingClientRect().bottom),
      );
    expect(await gap()).toBeLessThan(0);
    await page.keyboard.press("ArrowUp");
    expect(await state()).toEqual(["catalog-pagewright", "catalog-pagewright"]);
    expect(await gap()).toBe(0);
    await page.setViewportSize({ width: 1420, height: 900 });
  });
});

describe("in a plain browser", () => {
  it("a product's page opens in a new tab, and no command is called", async () => {
    const preview = await openHub({ inShell: false });
    onTestFinished(() => preview.close());
    await preview.context.route("https://**/*", (route) => route.fulfill({ contentType: "text/html", body: "<p>website</p>" }));
    await preview.page.locator(rowId("Sketchplan")).click();
    // The wait covers the click that opens the tab, then the tab's start in a process of its own.
    const [tab] = await Promise.all([
      preview.context.waitForEvent("page", { timeout: CALL_LIMIT + LOAD_LIMIT }),
      preview.page.getByRole("button", { name: "Open Sketchplan" }).click(),
    ]);
    await tab.waitForLoadState();
    expect(tab.url()).toMatch(/^https:\/\/[^/]+\/vibe-coding\/sketchplan\/$/);
    // Opened without a way back to the hub's page.
    expect(await tab.evaluate(() => window.opener)).toBeNull();
    expect(preview.calls).toEqual([]);
  });
});

describe("layout", () => {
  const measure = (page: HubPage["page"]) =>
    page.evaluate(() => {
      const rect = (s: string) => document.querySelector(s)!.getBoundingClientRect();
      const info = getComputedStyle(document.querySelector(".stage__info")!);
      return {
        railWidth: rect(".rail").width,
        stageAboveRail: rect(".stage").bottom <= rect(".rail").top,
        infoColumns: info.gridTemplateColumns.split(" ").length,
        rowHeight: rect(".rail-row").height,
        slotHeight: rect(".stage__slot").height,
      };
    });

  it.each([
    { width: 1420, height: 900, railWidth: 320, stageAboveRail: false, infoColumns: 2 },
    { width: 1000, height: 800, railWidth: 320, stageAboveRail: false, infoColumns: 1 },
    { width: 860, height: 900, railWidth: 860, stageAboveRail: true, infoColumns: 1, slotHeight: 240 },
    { width: 420, height: 800, railWidth: 420, stageAboveRail: true, infoColumns: 1, slotHeight: 151 },
  ])("$width x $height", async ({ width, height, slotHeight, ...expected }) => {
    await hub.page.setViewportSize({ width, height });
    await hub.restart();
    const measured = await measure(hub.page);
    expect(measured).toMatchObject(expected);
    expect(measured.rowHeight).toBeGreaterThanOrEqual(48);
    if (slotHeight !== undefined) expect(Math.round(measured.slotHeight)).toBe(slotHeight);
    else expect(measured.slotHeight).toBeGreaterThanOrEqual(160);
    // Nothing sticks out sideways.
    expect(await hub.page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
  });

  it("in one column a click on a row brings the stage into view, the arrow keys do not", async () => {
    await hub.page.setViewportSize({ width: 860, height: 700 });
    await hub.restart();
    const { page } = hub;
    const stageTop = () => page.evaluate(() => Math.round(document.querySelector(".stage")!.getBoundingClientRect().top));
    await page.locator(rowId("Pagewright")).scrollIntoViewIfNeeded();
    expect(await stageTop()).toBeLessThan(-100);
    await page.locator(rowId("Rampwatch")).click();
    await expect.poll(stageTop).toBe(0);
    expect(await page.locator(".stage h1").textContent()).toBe("Rampwatch");

    await page.locator(rowId("Pagewright")).scrollIntoViewIfNeeded();
    await page.keyboard.press("ArrowDown");
    // A smooth scroll toward the stage would have moved it well down by then.
    await page.waitForTimeout(400);
    expect(await page.locator(".stage h1").textContent()).toBe("Clickery");
    // The stage stays out of sight above.
    expect(await page.evaluate(() => document.querySelector(".stage")!.getBoundingClientRect().bottom)).toBeLessThan(0);
  });
});
