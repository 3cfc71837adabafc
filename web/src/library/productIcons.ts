// The products' icons. The page ships only a few image files, so most icons are carried
// inside the script as markup, drawn in the page itself: an image of an SVG data address
// costs the browser a document of its own, made in the page's thread at once (5 to 14 ms each
// in Chromium here). Glyphmill's is a file because its hero loads it as an image, and
// Lumenframe's and Dotwright's, the most detailed drawings, stay out of the script; files load
// apart from the page's work. Ids in the markup are unique across the page.
import clickery from "../assets/icons/clickery.svg?raw";
import dotwright from "../assets/icons/dotwright.svg";
import glyphmill from "../assets/icons/glyphmill.svg";
import lumenframe from "../assets/icons/lumenframe.svg";
import marrowby from "../assets/icons/marrowby.svg?raw";
import pagewright from "../assets/icons/pagewright.svg?raw";
import plainform from "../assets/icons/plainform.svg?raw";
import quillary from "../assets/icons/quillary.svg?raw";
import rampwatch from "../assets/icons/rampwatch.svg?raw";
import sketchplan from "../assets/icons/sketchplan.svg?raw";
import tallowin from "../assets/icons/tallowin.svg?raw";
import wardlight from "../assets/icons/wardlight.svg?raw";

// A file's address, or the SVG markup itself.
export type ProductIcon = { readonly file: string } | { readonly markup: string };

const icons: Record<string, ProductIcon> = {
  Lumenframe: { file: lumenframe },
  Tallowin: { markup: tallowin },
  Quillary: { markup: quillary },
  Marrowby: { markup: marrowby },
  Dotwright: { file: dotwright },
  Wardlight: { markup: wardlight },
  Plainform: { markup: plainform },
  Sketchplan: { markup: sketchplan },
  Glyphmill: { file: glyphmill },
  Rampwatch: { markup: rampwatch },
  Clickery: { markup: clickery },
  Pagewright: { markup: pagewright },
};

// A product's icon, or null for a product drawn as a monogram.
export function productIcon(name: string): ProductIcon | null {
  return Object.hasOwn(icons, name) ? icons[name]! : null;
}
