// The signed-in account the page's tests answer with, its summary and Lumenframe's release at
// 1.1.0, in one place for the unit tests and the browser suite alike. A test that needs another
// account or release spreads these and changes what it is about.
import type { Catalog, HubAccount, Release } from "../session/records";

export const account: HubAccount = { email: "ada@example.com", username: "Ada", avatar_url: "" };
export const catalog: Catalog = { account, device_id: "dev-1" };
export const release: Release = {
  schemaVersion: 1,
  product: "lumenframe",
  version: "1.1.0",
  platform: "windows-x86_64",
  files: [],
};
