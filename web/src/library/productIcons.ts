// The products' icons. The page ships only a few image files, so most icons are carried
// inside the script as data addresses; Glyphmill's is a file because its hero loads it as an
// image, and Lumenframe's and Dotwright's, the most detailed drawings, stay out of the script.
import clickery from "./icons/clickery.svg?inline";
import dotwright from "./icons/dotwright.svg";
import glyphmill from "./icons/glyphmill.svg";
import lumenframe from "./icons/lumenframe.svg";
import marrowby from "./icons/marrowby.svg?inline";
import pagewright from "./icons/pagewright.svg?inline";
import plainform from "./icons/plainform.svg?inline";
import quillary from "./icons/quillary.svg?inline";
import rampwatch from "./icons/rampwatch.svg?inline";
import sketchplan from "./icons/sketchplan.svg?inline";
import tallowin from "./icons/tallowin.svg?inline";
import wardlight from "./icons/wardlight.svg?inline";

const icons: Record<string, string> = {
  Lumenframe: lumenframe,
  Tallowin: tallowin,
  Quillary: quillary,
  Marrowby: marrowby,
  Dotwright: dotwright,
  Wardlight: wardlight,
  Plainform: plainform,
  Sketchplan: sketchplan,
  Glyphmill: glyphmill,
  Rampwatch: rampwatch,
  Clickery: clickery,
  Pagewright: pagewright,
};

// The address of a product's icon, or null for a product drawn as a monogram.
export function productIcon(name: string): string | null {
  return Object.hasOwn(icons, name) ? icons[name]! : null;
}
