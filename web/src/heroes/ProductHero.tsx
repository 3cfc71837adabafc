import { ManagedAppHero } from "./photo/ManagedAppHero";
import { wordScenes } from "./scenes";
import { WordSceneCanvas } from "./WordSceneCanvas";

const MANAGED_APP = "Lumenframe";

export const hasProductHero = (name: string) => name === MANAGED_APP || Object.hasOwn(wordScenes, name);

// The animated picture behind a product's stage: the managed app's photo hero or the
// product's word scene, made anew for every product.
export function ProductHero({ name, reducedMotion }: { name: string; reducedMotion: boolean }) {
  if (name === MANAGED_APP) return <ManagedAppHero key={name} reducedMotion={reducedMotion} />;
  const scene = Object.hasOwn(wordScenes, name) ? wordScenes[name] : undefined;
  return scene ? <WordSceneCanvas key={name} scene={scene} reducedMotion={reducedMotion} /> : null;
}
