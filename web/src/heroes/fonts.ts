// The stylesheet's --heavy and --display families, for the canvas.
export const HEAVY_FONT = '"Segoe UI Black", "Segoe UI Variable Display", "Segoe UI", system-ui, sans-serif';
export const DISPLAY_FONT = '"Segoe UI Variable Display", "Segoe UI", system-ui, sans-serif';
export const MONO_FONT = 'ui-monospace, "Cascadia Mono", Consolas, monospace';
