import { afterEach, describe, expect, it } from "vitest";
import { backdrop } from "./backdrop";
import type { Copy } from "./copies";

// A copy of two bands, the second overlapping the first by two rows.
function copy(): Copy {
  const band = (height: number) => Object.assign(document.createElement("canvas"), { width: 40, height });
  return {
    strips: [
      { canvas: band(12), top: 0, from: 0, to: 10 },
      { canvas: band(12), top: 8, from: 10, to: 20 },
    ],
    width: 40,
    height: 20,
    area: { x: 0, y: 0, w: 40, h: 20 },
    layout: 1,
  };
}

const layers = (stage: HTMLElement) => [...stage.querySelectorAll<HTMLElement>(".stage__layers > .stage__layer")];

describe("the photo hero's backdrop", () => {
  const stage = document.createElement("section");
  afterEach(() => stage.replaceChildren());

  it("shows each copy as its bands stacked in one element, placed, faded and in depth", () => {
    const b = backdrop(stage);
    const [dim, next] = [copy(), copy()];
    b.show(dim, { x: -4, y: -2, w: 80, h: 30 }, 1, 1);
    b.show(next, { x: 0, y: 0, w: 40, h: 20 }, 0.25, 3);
    b.commit();
    const [first, second] = layers(stage);
    expect(first!.style.transform).toBe("translate(-4px, -2px) scale(2, 1.5)");
    expect([first!.style.opacity, first!.style.zIndex]).toEqual(["1", "1"]);
    expect([second!.style.opacity, second!.style.zIndex]).toEqual(["0.25", "3"]);
    b.show(next, { x: 0, y: 0, w: 40, h: 20 }, 0, 3);
    expect(second!.style.visibility).toBe("hidden");
    expect([...first!.children].map((c) => (c as HTMLElement).style.top)).toEqual(["0px", "8px"]);
    expect([first!.style.width, first!.style.height]).toEqual(["40px", "20px"]);
  });

  it("lets go of a copy the frame no longer shows, and of everything once removed", () => {
    const b = backdrop(stage);
    const [kept, dropped] = [copy(), copy()];
    for (const c of [kept, dropped]) b.show(c, { x: 0, y: 0, w: 40, h: 20 }, 1, 1);
    b.commit();
    const element = layers(stage)[0];
    b.show(kept, { x: 1, y: 0, w: 40, h: 20 }, 1, 1);
    b.commit();
    // The copy still shown keeps its element; only its place changed.
    expect(layers(stage)).toEqual([element]);
    expect(element!.style.transform).toBe("translate(1px, 0px) scale(1, 1)");
    b.remove();
    expect(stage.querySelector(".stage__layers")).toBeNull();
  });
});
