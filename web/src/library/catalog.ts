// The maker's products as the page lists them: fixed data carried in the page, not fetched
// from the account service.
import { websiteOrigin } from "../shell";
import { productIcon, type ProductIcon } from "./productIcons";

export type ProductStatus = "Live" | "Alpha" | "Soon";

export interface CatalogEntry {
  readonly name: string;
  readonly status: ProductStatus;
  readonly description: string;
  readonly tagline?: string;
  // The product's page on the maker's website.
  readonly url?: string;
}

export interface CatalogGroup {
  readonly id: string;
  readonly title: string;
  readonly entries: readonly CatalogEntry[];
}

const page = (path: string) => websiteOrigin + path;

export const catalogGroups: readonly CatalogGroup[] = [
  {
    id: "desktop-apps",
    title: "Desktop apps",
    entries: [
      { name: "Lumenframe", status: "Live", description: "Photo editor." },
      { name: "VANTREL", status: "Alpha", description: "Our own DAW. We already make records in it." },
      { name: "Tallowin", status: "Soon", description: "Coming soon." },
    ],
  },
  {
    id: "browser-apps",
    title: "Browser apps",
    entries: [
      { name: "Quillary", status: "Live", description: "Drop in a song, get a lyric video.", url: page("/quillary/") },
      { name: "Marrowby", status: "Live", description: "Type it, watch it move.", url: page("/marrowby/") },
      { name: "Dotwright", status: "Live", description: "A canvas that thinks in pixels.", url: page("/apps/dotwright/") },
    ],
  },
  {
    id: "vibe-coding-tools",
    title: "Vibe coding tools",
    entries: [
      {
        name: "Wardlight",
        status: "Live",
        tagline: "Finds the leaks before someone else does.",
        description:
          "Scans your repo or live site for exposed keys, open databases, missing auth and missing rate limits, and tells you what to close before launch.",
        url: page("/vibe-coding/wardlight/"),
      },
      {
        name: "Plainform",
        status: "Soon",
        tagline: "Your app, without the AI look.",
        description:
          "Gives your app its own look: type, colour and spacing rules your agent follows, so it stops looking like every other AI-built app.",
      },
      {
        name: "Sketchplan",
        status: "Live",
        tagline: "From idea to a spec your agent can build.",
        description: "Turns a rough idea into a spec, an agent rules file and a task list your coding agent can build from.",
        url: page("/vibe-coding/sketchplan/"),
      },
      {
        name: "Glyphmill",
        status: "Soon",
        tagline: "Icons, OG images and pixel art, made by your agent.",
        description:
          "Lets your agent make its own icons, favicons, social images, pixel art and store screenshots. Runs on Dotwright.",
      },
      {
        name: "Rampwatch",
        status: "Live",
        tagline: "SEO and speed, fixed as agent tasks.",
        description:
          "Audits a live site for SEO, metadata, social previews, sitemap and speed, and hands the fixes back as agent tasks.",
        url: page("/vibe-coding/rampwatch/"),
      },
      {
        name: "Clickery",
        status: "Soon",
        tagline: "Clicks and cues from Corvilane Records.",
        description:
          "Licensed click, alert and success sounds, plus loops from Corvilane Records, ready to drop into an app.",
      },
      {
        name: "Pagewright",
        status: "Soon",
        tagline: "A website-building skill for your agent.",
        description: "A skill that teaches your agent to build a website properly.",
      },
    ],
  },
];

export const catalogEntries: readonly CatalogEntry[] = catalogGroups.flatMap((group) => group.entries);

export type ProductStyle = { readonly icon: ProductIcon; readonly accent: string } | { readonly mono: string; readonly accent: string };

const accents: Record<string, string> = {
  Lumenframe: "#ff6c2f",
  VANTREL: "#FF3B3B",
  Tallowin: "#F4F3EF",
  Quillary: "#FF4D6D",
  Marrowby: "#3A6BFF",
  Dotwright: "#B79CFF",
  Wardlight: "#34D399",
  Plainform: "#F472B6",
  Sketchplan: "#FBBF24",
  Glyphmill: "#60A5FA",
  Rampwatch: "#FB923C",
  Clickery: "#A78BFA",
  Pagewright: "#22D3EE",
};

const UNKNOWN_ACCENT = "#9a9a9f";

// A product with artwork shows its icon; VANTREL and any name the catalog does not know
// show their first letter.
export function productStyle(name: string): ProductStyle {
  const accent = Object.hasOwn(accents, name) ? accents[name] : undefined;
  const icon = productIcon(name);
  if (accent !== undefined && icon !== null) return { icon, accent };
  return { mono: Array.from(name)[0] ?? "", accent: accent ?? UNKNOWN_ACCENT };
}

// The entry shown for a pick: the named one, else the first.
export function selectedEntry(picked: string | null): { entry: CatalogEntry; group: CatalogGroup } {
  for (const group of catalogGroups) for (const entry of group.entries) if (entry.name === picked) return { entry, group };
  const group = catalogGroups[0]!;
  return { entry: group.entries[0]!, group };
}
