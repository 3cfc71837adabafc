// The complete surface the page may use to reach its host.
export * from "./host";
export * as updater from "./updater";
export type { HubUpdate, UpdateEvent } from "./updater";

declare const __JORV_WEBSITE_ORIGIN__: string;

// The maker's website, fixed when the page is built from the same build setting the native
// side uses, so page links and the opener's scope can never disagree.
export const websiteOrigin: string = __JORV_WEBSITE_ORIGIN__;
