import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { account, catalog, release } from "../src/testing/fixtures";
import { deferred, openHub, reject, startBench, stopBench, type Answer, type HubPage } from "./bench";

// One tab for the whole file, started afresh for each case.
let hub: HubPage;
beforeAll(async () => {
  await startBench();
  hub = await openHub();
});
afterAll(async () => {
  await hub.close();
  await stopBench();
});

const linked = (installed: string | null, more: Record<string, Answer> = {}): Record<string, Answer> => ({
  native_connection_state: { linked: true, account },
  native_catalog: catalog,
  lumenframe_available_release: release,
  lumenframe_installed_version: installed,
  lumenframe_previous_version: null,
  "updater|check": null,
  "resources|close": null,
  ...more,
});

// The progress bars on the page: label, value, maximum.
const bars = () =>
  hub.page.locator("progress").evaluateAll((all) =>
    (all as HTMLProgressElement[]).map((p) => [p.getAttribute("aria-label"), p.value, p.max]),
  );
const stageAction = () => hub.page.locator(".stage__action");
const toUpdates = async () => {
  await hub.page.getByRole("button", { name: "Updates", exact: true }).click();
  await hub.page.locator(".updates .page__lede").waitFor();
};
const row = (title: string) => hub.page.locator(".update-row", { has: hub.page.getByRole("heading", { name: title }) });

describe("Lumenframe's stage", () => {
  it("draws the progress of pushed events while installing, 5 px high and at most 260 px wide, and drops it at the end", async () => {
    const install = deferred();
    await hub.restart(linked(null, { lumenframe_install: () => install.promise }));
    await expect.poll(() => stageAction().textContent()).toBe("Install Lumenframe");
    await stageAction().click();
    await expect.poll(() => stageAction().textContent()).toBe("Working…");
    expect(await stageAction().isDisabled()).toBe(true);
    await hub.push("jorv:install-progress", { name: "lumenframe.exe", downloaded: 100, total: 400 });
    await expect.poll(bars).toEqual([["Downloading lumenframe.exe", 100, 400]]);
    await hub.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 300, total: 400 });
    await expect.poll(bars).toEqual([["Downloading AI_MODELS.zip", 300, 400]]);
    const look = await hub.page.locator(".stage__download").evaluate((bar) => {
      const box = bar.getBoundingClientRect();
      const block = bar.parentElement!.getBoundingClientRect();
      return { height: box.height, width: box.width, fits: box.width === Math.min(260, block.width) };
    });
    expect(look).toMatchObject({ height: 5, fits: true });
    install.resolve("1.1.0");
    await expect.poll(() => stageAction().textContent()).toBe("Launch Lumenframe");
    expect(await bars()).toEqual([]);
  });

  it("a removal with a warning shows the warning alone, and the buttons go", async () => {
    const warning = "The managed desktop shortcut could not be removed.";
    // The app is gone from the moment of its removal: a read of the version the page makes
    // before then (the page reads it now and then) still finds it.
    const remove = () => {
      hub.answer("lumenframe_installed_version", null);
      return { removedApp: true, removedModels: false, warning };
    };
    await hub.restart(linked("1.1.0", { lumenframe_remove: remove }));
    await hub.page.getByRole("button", { name: "Uninstall Lumenframe" }).click();
    await hub.page.getByRole("button", { name: "Uninstall app" }).click();
    const message = hub.page.locator(".stage__native .app-management__message");
    await expect.poll(() => message.textContent()).toBe(warning);
    expect(await hub.page.locator(".stage__native .app-management button").count()).toBe(0);
    expect(await hub.page.locator(".stage__native [role=status]").allTextContents()).toEqual([warning]);
  });

  it("keeps the model-cache box through Keep app and sends it; the confirmation's buttons are outlined", async () => {
    await hub.restart(linked("1.1.0", { lumenframe_remove: { removedApp: true, removedModels: true, warning: null } }));
    const { page } = hub;
    await page.getByRole("button", { name: "Uninstall Lumenframe" }).click();
    const box = page.getByRole("checkbox", { name: "Also delete the AI model cache (about 1.6 GB)" });
    await box.check();
    const outline = await page.getByRole("button", { name: "Uninstall app" }).evaluate((b) => {
      const css = getComputedStyle(b);
      return [css.borderTopWidth, css.borderRadius, css.backgroundColor, b.getBoundingClientRect().height >= 36];
    });
    expect(outline).toEqual(["1px", "7px", "rgba(0, 0, 0, 0)", true]);
    await page.getByRole("button", { name: "Keep app" }).click();
    expect(await page.getByRole("group", { name: "Confirm Lumenframe uninstall" }).count()).toBe(0);
    await page.getByRole("button", { name: "Uninstall Lumenframe" }).click();
    expect(await box.isChecked()).toBe(true);
    await page.getByRole("button", { name: "Uninstall app" }).click();
    await expect.poll(() => hub.callsOf("lumenframe_remove").map((c) => c.args)).toEqual([{ deleteModels: true }]);
  });
});

describe("the Updates view", () => {
  it("draws the hub download from the shell's events on its channel, through to the installer", async () => {
    const run = deferred();
    let channel: unknown = null;
    await hub.restart(
      linked("1.1.0", {
        "updater|check": { rid: 5, version: "0.2.8", currentVersion: "0.2.7", date: "", notes: "" },
        "updater|download_and_install": (args: Record<string, unknown>) => {
          channel = args.onEvent;
          return run.promise;
        },
      }),
    );
    await toUpdates();
    const status = row("JORV Hub").locator(".update-row__status");
    await expect.poll(() => status.textContent()).toBe("JORV Hub 0.2.8 is ready to install.");
    await row("JORV Hub").getByRole("button", { name: "Update" }).click();
    await expect.poll(() => channel !== null).toBe(true);
    expect(hub.callsOf("updater|download_and_install")[0]?.args.rid).toBe(5);
    await hub.deliver(channel, { event: "start", contentLength: 1000 });
    await hub.deliver(channel, { event: "progress", chunkLength: 250 });
    await expect.poll(bars).toEqual([["Downloading Hub update", 250, 1000]]);
    await hub.deliver(channel, { event: "progress", chunkLength: 500 });
    await expect.poll(bars).toEqual([["Downloading Hub update", 750, 1000]]);
    expect(await status.textContent()).toBe("Downloading a signed Hub update…");
    expect(await hub.page.locator(".native-account__progress").evaluate((p) => p.getBoundingClientRect().height)).toBe(6);
    await hub.deliver(channel, { event: "finish" });
    await expect.poll(() => status.textContent()).toBe("Installing the verified update…");
    run.resolve(null);
    await expect.poll(() => status.textContent()).toBe("Update installed. JORV Hub will reopen.");
  });

  it("the hub update holds off Lumenframe's update and uninstall across the page; a check answering after it failed keeps its outcome", async () => {
    const run = deferred();
    const handle = (rid: number) => ({ rid, version: "0.2.8", currentVersion: "0.2.7", date: "", notes: "" });
    await hub.restart(linked("1.0.0", { "updater|check": handle(5), "updater|download_and_install": () => run.promise }));
    await toUpdates();
    const status = row("JORV Hub").locator(".update-row__status");
    const hubButton = row("JORV Hub").getByRole("button");
    await expect.poll(() => status.textContent()).toBe("JORV Hub 0.2.8 is ready to install.");
    await hubButton.click();
    const appButton = row("Lumenframe").getByRole("button");
    await expect.poll(() => appButton.textContent()).toBe("Working…");
    expect(await appButton.isDisabled()).toBe(true);
    // On the stage only the shortcut, which changes no installed file, stays free.
    await hub.page.getByRole("button", { name: "Library", exact: true }).click();
    await expect.poll(() => stageAction().textContent()).toBe("Update Lumenframe");
    const free = () =>
      hub.page.locator(".stage__native button").evaluateAll((all) => all.map((b) => [b.textContent, !(b as HTMLButtonElement).disabled]));
    expect(await free()).toEqual([
      ["Update Lumenframe", false],
      ["Create desktop shortcut", true],
      ["Uninstall Lumenframe", false],
    ]);
    // Shown again, the view waits on its check while the update fails.
    const check = deferred();
    hub.answer("updater|check", () => check.promise);
    await toUpdates();
    await expect.poll(() => hub.callsOf("updater|check").length).toBe(2);
    run.resolve(reject("The update's signature is not valid."));
    const failed = "Hub update did not install: The update's signature is not valid.";
    await expect.poll(() => status.textContent()).toBe(failed);
    check.resolve(handle(6));
    // The check's handle is held for another try; the row still tells how the update ended.
    await expect.poll(() => hubButton.textContent()).toBe("Update");
    expect(await status.textContent()).toBe(failed);
    await hub.page.getByRole("button", { name: "Library", exact: true }).click();
    await expect.poll(free).toEqual([
      ["Update Lumenframe", true],
      ["Create desktop shortcut", true],
      ["Uninstall Lumenframe", true],
    ]);
  });

  it("draws Lumenframe's download from pushed events; when it ends, the stage has no bar left", async () => {
    const install = deferred();
    // The new version is there from the moment the install ends, not before: the page reads it
    // now and then meanwhile.
    const installs = () =>
      install.promise.then((version) => {
        hub.answer("lumenframe_installed_version", version).answer("lumenframe_previous_version", "1.0.0");
        return version;
      });
    await hub.restart(linked("1.0.0", { lumenframe_install: installs }));
    await toUpdates();
    await row("Lumenframe").getByRole("button", { name: "Update" }).click();
    await hub.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 10, total: 20 });
    await expect.poll(bars).toEqual([["Downloading AI_MODELS.zip", 10, 20]]);
    install.resolve("1.1.0");
    await expect
      .poll(() => row("Lumenframe").locator(".update-row__status").textContent())
      .toBe("Lumenframe 1.1.0 is ready. Your projects were preserved.");
    // The bar goes once the previous version has been read and the update has ended.
    await expect.poll(bars).toEqual([]);
    await hub.page.getByRole("button", { name: "Library", exact: true }).click();
    await expect.poll(() => stageAction().textContent()).toBe("Launch Lumenframe");
    expect(await bars()).toEqual([]);
  });

  it("at 420 px a row's button moves below its texts", async () => {
    await hub.restart(linked("1.1.0"));
    await hub.page.setViewportSize({ width: 420, height: 800 });
    await toUpdates();
    const [copy, button] = await row("JORV Hub").evaluate((r) =>
      [r.querySelector(".update-row__copy")!, r.querySelector("button")!].map((e) => e.getBoundingClientRect()),
    ).then((boxes) => boxes.map((b) => ({ top: b.top, bottom: b.bottom, left: b.left })));
    expect(button!.top).toBeGreaterThanOrEqual(copy!.bottom);
    expect(button!.left).toBe(copy!.left);
    await hub.page.setViewportSize({ width: 1420, height: 900 });
  });
});

describe("in a plain browser", () => {
  it("the stage and the Updates view show their preview texts, without the panel, and call nothing", async () => {
    const preview = await openHub({ inShell: false });
    const { page } = preview;
    const action = page.locator(".stage__action");
    expect(await action.textContent()).toBe("Open Windows Hub");
    await action.click();
    expect(await page.locator(".app-management").count()).toBe(0);
    await page.getByRole("button", { name: "Updates", exact: true }).click();
    await page.locator(".updates").waitFor();
    const view = await page.evaluate(() => ({
      lede: document.querySelector(".page__lede")?.textContent,
      rows: [...document.querySelectorAll(".update-row")].map((r) => (r as HTMLElement).innerText.split("\n").filter(Boolean)),
      actions: [...document.querySelectorAll(".update-actions button")].map((b) => [b.textContent, (b as HTMLButtonElement).disabled]),
      panel: document.querySelectorAll(".app-management").length,
    }));
    expect(view).toEqual({
      lede: "Updates install in the Windows Hub. This is a browser preview.",
      rows: [
        ["JORV Hub", "Installed Windows app", "Updates are available in the Windows Hub.", "Soon"],
        ["Lumenframe", "Not installed", "Desktop updates are available in the Windows Hub.", "Soon"],
      ],
      actions: [["Check again", true]],
      panel: 0,
    });
    expect(preview.calls).toEqual([]);
    await preview.close();
  });
});
