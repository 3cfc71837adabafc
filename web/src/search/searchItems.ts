import { catalogEntries, type ProductStatus } from "../library/catalog";

export interface SearchItem {
  readonly name: string;
  readonly detail: string;
  readonly status: ProductStatus;
}

export interface SearchLabels {
  readonly placeholder: string;
  readonly ariaLabel: string;
  readonly emptyTitle: string;
  readonly emptyHint: string;
}

export const SEARCH_LABELS: SearchLabels = {
  placeholder: "Search apps and tools",
  ariaLabel: "Search Corvilane apps and tools",
  emptyTitle: "No products found",
  emptyHint: "Try another name or description.",
};

export const catalogSearchItems: readonly SearchItem[] = catalogEntries.map((entry) => ({
  name: entry.name,
  detail: [entry.tagline, entry.description].filter((part) => part !== undefined).join(" · "),
  status: entry.status,
}));

const SHOWN_WHEN_EMPTY = 5;

// The query is matched as typed, spaces included, in any letter case.
export function searchResults(items: readonly SearchItem[], query: string): readonly SearchItem[] {
  if (query === "") return items.slice(0, SHOWN_WHEN_EMPTY);
  const wanted = query.toLowerCase();
  return items.filter((item) => `${item.name} ${item.detail} ${item.status}`.toLowerCase().includes(wanted));
}
