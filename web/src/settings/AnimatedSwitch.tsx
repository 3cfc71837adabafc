import { createContext, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { SpringValue, type Spring, type Transition } from "./spring";

type SwitchState = "checked" | "unchecked";
const SwitchContext = createContext<{ state: SwitchState; pressed: boolean }>({ state: "unchecked", pressed: false });

export const THUMB_SPRING: Spring = { stiffness: 300, damping: 25 };

// The sizes a pressed thumb can take, in CSS pixels.
export type PressedAnimation = Partial<Record<"width" | "height", number>>;

// An on/off switch that shows what `checked` says, and tells its thumb while a pointer holds
// it down.
export function AnimatedSwitch({
  checked,
  onCheckedChange,
  label,
  className,
  children,
}: {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  label: string;
  className?: string;
  children: ReactNode;
}) {
  const state: SwitchState = checked ? "checked" : "unchecked";
  const [pressed, setPressed] = useState(false);
  // The press ends wherever the pointer is let go; let go outside, it is no click.
  useEffect(() => {
    if (!pressed) return;
    const release = () => setPressed(false);
    window.addEventListener("pointerup", release);
    window.addEventListener("pointercancel", release);
    return () => {
      window.removeEventListener("pointerup", release);
      window.removeEventListener("pointercancel", release);
    };
  }, [pressed]);
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      data-state={state}
      className={className}
      onPointerDown={(event) => {
        if (event.isPrimary && event.button === 0) setPressed(true);
      }}
      onClick={() => onCheckedChange(!checked)}
    >
      <SwitchContext.Provider value={{ state, pressed }}>{children}</SwitchContext.Provider>
    </button>
  );
}

// The thumb's movements: its offset from the place the layout gives it, and its pressed sizes.
class ThumbMotion {
  private readonly offset: SpringValue;
  private readonly sizes = new Map<keyof PressedAnimation, { spring: SpringValue; rest: number }>();
  // Where the layout puts the thumb in the switch, without its offset.
  private place: number;

  constructor(private readonly thumb: HTMLElement) {
    this.offset = new SpringValue(0, (x) => (thumb.style.transform = x === 0 ? "" : `translateX(${x}px)`));
    this.place = this.laidOut();
  }

  private laidOut() {
    const box = this.thumb.parentElement?.getBoundingClientRect().left ?? 0;
    return this.thumb.getBoundingClientRect().left - box - this.offset.value;
  }

  // After the layout moved the thumb: it jumps back to where it was shown and moves from
  // there to its new place.
  moved(transition: Transition) {
    const place = this.laidOut();
    const shift = this.place - place;
    this.place = place;
    if (shift === 0) return;
    this.offset.set(this.offset.value + shift);
    this.offset.to(0, transition);
  }

  press(to: PressedAnimation | null, transition: Transition) {
    const keys = new Set([...Object.keys(to ?? {}), ...this.sizes.keys()] as (keyof PressedAnimation)[]);
    for (const key of keys) {
      let size = this.sizes.get(key);
      if (!size) {
        const rest = parseFloat(getComputedStyle(this.thumb)[key]) || 0;
        const spring = new SpringValue(rest, (v) => {
          this.thumb.style[key] = `${v}px`;
          // A size change moves a thumb the layout aligns by its far edge.
          this.place = this.laidOut();
        });
        size = { spring, rest };
        this.sizes.set(key, size);
      }
      size.spring.to(to?.[key] ?? size.rest, transition);
    }
  }

  stop() {
    this.offset.stop();
    for (const { spring } of this.sizes.values()) spring.stop();
  }
}

// The thumb's resting place comes from the layout (the switch's state); it moves there, and
// to and from `pressedAnimation` while the switch is held down, with `transition`.
export function SwitchThumb({
  pressedAnimation,
  transition = THUMB_SPRING,
  className,
}: {
  pressedAnimation: PressedAnimation;
  transition?: Transition;
  className?: string;
}) {
  const { state, pressed } = useContext(SwitchContext);
  const ref = useRef<HTMLSpanElement>(null);
  const motion = useRef<ThumbMotion | null>(null);
  // The newest props, for the effects that run only when the state or the press changes.
  const latest = useRef({ pressedAnimation, transition });
  latest.current = { pressedAnimation, transition };

  useLayoutEffect(() => {
    const thumb = new ThumbMotion(ref.current!);
    motion.current = thumb;
    return () => thumb.stop();
  }, []);
  useLayoutEffect(() => motion.current?.moved(latest.current.transition), [state]);
  useLayoutEffect(() => motion.current?.press(pressed ? latest.current.pressedAnimation : null, latest.current.transition), [pressed]);

  return <span ref={ref} className={className} data-state={state} />;
}
