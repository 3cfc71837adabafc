import { runWordScene } from "./engine";
import { HeroCanvas, type HeroRun } from "./HeroCanvas";
import { featuredPhotos } from "./photo/photos";
import { runPhotoHero } from "./photo/runPhotoHero";
import { wordScenes } from "./scenes";

// The managed app's photo hero and every product's word scene, by product name.
const heroes: Readonly<Record<string, HeroRun>> = {
  Lumenframe: (container, canvas, reducedMotion) => runPhotoHero(container, canvas, reducedMotion, featuredPhotos),
  ...Object.fromEntries(
    Object.entries(wordScenes).map(([name, scene]): [string, HeroRun] => [name, (container, canvas, reducedMotion) => runWordScene(container, canvas, scene, reducedMotion)]),
  ),
};

export const hasProductHero = (name: string) => Object.hasOwn(heroes, name);

// The animated picture behind a product's stage: the managed app's photo hero or the
// product's word scene, made anew for every product.
export function ProductHero({ name, reducedMotion }: { name: string; reducedMotion: boolean }) {
  const run = Object.hasOwn(heroes, name) ? heroes[name] : undefined;
  return run ? <HeroCanvas key={name} run={run} reducedMotion={reducedMotion} /> : null;
}
