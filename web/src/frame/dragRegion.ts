// The shell moves the window when a press starts on an element carrying this attribute
// (the element itself, not what it contains) and maximizes or restores it on a double
// click; "false" marks an element as explicitly not a drag region.
export const dragRegion = { "data-jorv-drag-region": "" } as const;
export const noDragRegion = { "data-jorv-drag-region": "false" } as const;
