import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openHub, startBench, stopBench, type HubPage } from "./bench";

beforeAll(startBench);
afterAll(stopBench);

type Page = HubPage["page"];

const dialog = (page: Page) => page.getByRole("dialog", { name: "Search apps and tools" });
const input = (page: Page) => page.getByRole("textbox", { name: "Search Corvilane apps and tools" });
const results = (page: Page) => page.locator(".search-list__row .search-list__name").allTextContents();
const focused = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    return e?.getAttribute("aria-label") ?? e?.querySelector(".search-list__name")?.textContent ?? e?.tagName;
  });
const selected = (page: Page) => page.locator(".rail-row[aria-pressed=true]").getAttribute("id");

const openSearch = async (page: Page) => {
  await page.getByRole("button", { name: "Search apps and tools" }).click();
  await dialog(page).waitFor();
};

// One hub for a describe block, kept by its hooks; each case starts with the dialog closed,
// also after a case that failed with it open.
function searchHub() {
  let hub: HubPage;
  beforeAll(async () => {
    hub = await openHub({ reducedMotion: "reduce" });
  });
  afterAll(() => hub.close());
  afterEach(async () => {
    if (await dialog(hub.page).count()) await hub.page.getByRole("button", { name: "Close search" }).click();
  });
  return { get page() { return hub.page; } };
}

describe("search", () => {
  const hub = searchHub();

  it("opens with the first five products, the labels, and the focus in the input", async () => {
    const { page } = hub;
    await openSearch(page);
    expect(await results(page)).toEqual(["Lumenframe", "VANTREL", "Tallowin", "Quillary", "Marrowby"]);
    expect(await focused(page)).toBe("Search Corvilane apps and tools");
    expect(await input(page).getAttribute("placeholder")).toBe("Search apps and tools");
    expect(await dialog(page).getAttribute("aria-modal")).toBe("true");
    expect(await dialog(page).evaluate((d) => (d as HTMLElement).innerText.split("\n").filter(Boolean).slice(0, 1))).toEqual(["SEARCH CATALOG"]);
    expect(await page.locator(".search-panel__foot").innerText()).toBe("Product links will be added later.\nEsc");
    expect(await page.locator(".search-list__row").first().innerText()).toBe("Lumenframe\nPhoto editor.\nLIVE");
    expect(await page.getByRole("button", { name: "Clear search" }).count()).toBe(0);
    await page.keyboard.press("Escape");
  });

  it.each([
    ["soon", ["Tallowin", "Plainform", "Glyphmill", "Clickery", "Pagewright"]],
    ["LIVE", ["Lumenframe", "Quillary", "Marrowby", "Dotwright", "Wardlight", "Sketchplan", "Rampwatch"]],
    ["alpha", ["VANTREL"]],
    ["agent", ["Plainform", "Sketchplan", "Glyphmill", "Rampwatch", "Pagewright"]],
    ["wright", ["Dotwright", "Glyphmill", "Pagewright"]],
    ["leaks", ["Wardlight"]],
    ["Corvilane Records", ["Clickery"]],
    ["photo editor. live", ["Lumenframe"]],
    [" ", ["Lumenframe", "VANTREL", "Tallowin", "Quillary", "Marrowby", "Dotwright", "Wardlight", "Plainform", "Sketchplan", "Glyphmill", "Rampwatch", "Clickery", "Pagewright"]],
    [" lumenframe", []],
    ["zzz", []],
  ])("the query %j", async (query, names) => {
    const { page } = hub;
    await openSearch(page);
    await input(page).fill(query);
    expect(await results(page)).toEqual(names);
    const empty = page.locator(".search-list__empty");
    expect(await empty.count()).toBe(names.length === 0 ? 1 : 0);
    if (names.length === 0) expect(await empty.innerText()).toBe("No products found\nTry another name or description.");
    expect(await page.getByRole("button", { name: "Clear search" }).count()).toBe(1);

    const before = await selected(page);
    await input(page).press("Enter");
    if (names.length === 0) {
      // Nothing to pick: the dialog stays and nothing changes.
      expect(await dialog(page).count()).toBe(1);
      expect(await selected(page)).toBe(before);
      await page.keyboard.press("Escape");
    } else {
      await dialog(page).waitFor({ state: "detached" });
      expect(await selected(page)).toBe(`catalog-${names[0]!.toLowerCase()}`);
    }
  });

  it("the clear button empties the query and puts the focus back", async () => {
    const { page } = hub;
    await openSearch(page);
    await input(page).fill("dot");
    await page.getByRole("button", { name: "Clear search" }).click();
    expect(await input(page).inputValue()).toBe("");
    expect(await focused(page)).toBe("Search Corvilane apps and tools");
    expect(await results(page)).toHaveLength(5);
    await page.keyboard.press("Escape");
  });

  it("each opening starts afresh", async () => {
    const { page } = hub;
    await openSearch(page);
    await input(page).fill("agent");
    await page.keyboard.press("Escape");
    await openSearch(page);
    expect(await input(page).inputValue()).toBe("");
    expect(await results(page)).toHaveLength(5);
    await page.keyboard.press("Escape");
  });

  it.each([
    ["with results", "", "Marrowby"],
    ["with nothing found", "zzz", "Clear search"],
  ])("the focus stays inside, %s", async (_what, query, last) => {
    const { page } = hub;
    await openSearch(page);
    if (query) await input(page).fill(query);
    await page.getByRole("button", { name: "Close search" }).focus();
    await page.keyboard.press("Shift+Tab");
    expect(await focused(page)).toBe(last);
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("Close search");
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("Search Corvilane apps and tools");
    await page.keyboard.press("Shift+Tab");
    expect(await focused(page)).toBe("Close search");
    await page.keyboard.press("Escape");
  });

  it.each([
    ["Escape on a result row", async (page: Page) => {
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      expect(await focused(page)).toBe("VANTREL");
      await page.keyboard.press("Escape");
    }],
    ["the close button", (page: Page) => page.getByRole("button", { name: "Close search" }).click()],
    ["a click on the scrim", (page: Page) => page.mouse.click(30, 860)],
  ])("%s closes it, and the focus returns to the search button", async (_how, close) => {
    const { page } = hub;
    await openSearch(page);
    // A click inside the panel keeps it open.
    await page.locator(".search-panel__foot").click();
    expect(await dialog(page).count()).toBe(1);
    await input(page).focus();
    await close(page);
    expect(await dialog(page).count()).toBe(0);
    expect(await focused(page)).toBe("Search apps and tools");
  });

  it("the highlight glides to the row under the pointer or in focus, and hides when they leave", async () => {
    const { page } = hub;
    await openSearch(page);
    const highlight = () =>
      page.evaluate(() => {
        const h = document.querySelector<HTMLElement>(".glide-menu__highlight")!;
        const rows = [...document.querySelectorAll<HTMLElement>(".search-list__row")];
        const box = h.getBoundingClientRect();
        const at = rows.findIndex((r) => {
          const row = r.getBoundingClientRect();
          return Math.abs(row.top - box.top) < 1 && Math.abs(row.height - box.height) < 1;
        });
        return { at, opacity: h.style.opacity };
      });
    await expect.poll(highlight).toMatchObject({ opacity: "0" });
    await page.locator(".search-list__row").nth(2).hover();
    await expect.poll(highlight).toEqual({ at: 2, opacity: "1" });
    await page.mouse.move(5, 5);
    await expect.poll(highlight).toEqual({ at: 2, opacity: "0" });
    await page.locator(".search-list__row").nth(3).focus();
    await expect.poll(highlight).toEqual({ at: 3, opacity: "1" });
    await page.keyboard.press("Tab");
    await expect.poll(highlight).toEqual({ at: 4, opacity: "1" });
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("Close search");
    await expect.poll(highlight).toEqual({ at: 4, opacity: "0" });
    await page.keyboard.press("Escape");
  });
});

describe("picking a result", () => {
  it.each([
    [0, "with the page idle"],
    [600, "with a long task holding up the fade"],
  ])("from another view: the Library, the product selected, its row scrolled into view (%i ms busy, %s)", async (busy) => {
    const hub = await openHub({ width: 1000, height: 650 });
    const { page } = hub;
    const rowInList = () =>
      page.evaluate(() => {
        const list = document.querySelector(".rail__list")!.getBoundingClientRect();
        const row = document.getElementById("catalog-pagewright")?.getBoundingClientRect();
        return row !== undefined && row.top >= list.top && row.bottom <= list.bottom;
      });
    expect(await rowInList()).toBe(false);
    await page.getByRole("button", { name: "Updates" }).click();
    await page.keyboard.press("Control+k");
    await input(page).fill("website");
    await page.locator(".search-list__row").first().click();
    // A long task in the middle of the fade holds the page's clock still meanwhile.
    if (busy > 0) await page.evaluate((ms) => setTimeout(() => { for (const end = performance.now() + ms; performance.now() < end; ); }, 20), busy);
    await expect.poll(() => page.locator(".tab-nav__tab[aria-current=page]").textContent()).toBe("Library");
    await expect.poll(() => selected(page)).toBe("catalog-pagewright");
    await expect.poll(rowInList).toBe(true);
    expect(await page.locator(".stage h1").textContent()).toBe("Pagewright");
    await hub.close();
  });
});

describe("the dialog keeps the focus", () => {
  const hub = searchHub();

  const inDialog = (page: Page) => page.evaluate(() => document.activeElement?.closest("[role=dialog]") !== null);

  it.each([
    ["its head's text", ".search-panel__head > span"],
    ["its foot's text", ".search-panel__foot > span"],
    ["the empty space of the result list", ".search-list__results"],
  ])("after a press on %s: Tab stays inside and Escape closes", async (_what, target) => {
    const { page } = hub;
    await openSearch(page);
    await page.locator(target).click({ position: { x: 4, y: 4 } });
    expect(await inDialog(page)).toBe(true);
    for (const key of ["Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect([key, await inDialog(page)]).toEqual([key, true]);
    }
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog(page).count()).toBe(0);
  });
});
