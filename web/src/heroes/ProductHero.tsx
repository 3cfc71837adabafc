import { wordScenes } from "./scenes";
import { WordSceneCanvas } from "./WordSceneCanvas";

export const hasProductHero = (name: string) => Object.hasOwn(wordScenes, name);

// The animated picture behind a product's stage: its word scene, made anew for every product.
export function ProductHero({ name, reducedMotion }: { name: string; reducedMotion: boolean }) {
  const scene = hasProductHero(name) ? wordScenes[name] : undefined;
  return scene ? <WordSceneCanvas key={name} scene={scene} reducedMotion={reducedMotion} /> : null;
}
