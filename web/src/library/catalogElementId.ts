// The element id of a product's row in the Library rail.
export const catalogElementId = (name: string): string => "catalog-" + name.toLowerCase().replace(/[^a-z0-9]+/g, "-");
