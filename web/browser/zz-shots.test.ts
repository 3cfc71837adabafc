import { afterAll, beforeAll, it } from "vitest";
import { openHub, startBench, stopBench, type HubPage } from "./bench";
let hub: HubPage;
beforeAll(async () => { await startBench(); }, 60_000);
afterAll(async () => { await stopBench(); });
const linked = {
  native_connection_state: { linked: true, account: { email: "a@b.c", username: "Ada", avatar_url: "" } },
  native_catalog: { account: { email: "a@b.c", username: "Ada", avatar_url: "" }, device_id: "d" },
  lumenframe_available_release: { schemaVersion: 1, product: "lumenframe", version: "1.1.0", platform: "windows-x86_64", files: [] },
  lumenframe_installed_version: "1.0.0",
  lumenframe_previous_version: "0.9.0",
  "updater|check": { rid: 3, version: "0.2.8", currentVersion: "0.2.7", date: "", notes: "" },
};
it("shots", async () => {
  hub = await openHub({ answers: linked });
  await hub.page.waitForTimeout(500);
  await hub.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 40, total: 100 });
  await hub.page.getByRole("button", { name: "Uninstall Lumenframe" }).click();
  await hub.page.screenshot({ path: "/tmp/i13shots/library.png" });
  await hub.page.getByRole("button", { name: "Updates" }).click();
  await hub.page.waitForTimeout(800);
  await hub.push("jorv:install-progress", { name: "AI_MODELS.zip", downloaded: 40, total: 100 });
  await hub.page.screenshot({ path: "/tmp/i13shots/updates.png", fullPage: true });
  await hub.page.setViewportSize({ width: 420, height: 800 });
  await hub.page.screenshot({ path: "/tmp/i13shots/updates420.png", fullPage: true });
  await hub.close();
}, 60_000);
