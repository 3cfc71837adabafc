export type ViewId = "library" | "updates" | "settings";

// In tab order.
export const VIEWS: readonly { id: ViewId; label: string }[] = [
  { id: "library", label: "Library" },
  { id: "updates", label: "Updates" },
  { id: "settings", label: "Settings" },
];
