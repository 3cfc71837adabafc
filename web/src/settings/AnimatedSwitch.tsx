import { createContext, useContext, type ReactNode } from "react";
import { motion, type TargetAndTransition, type Transition } from "motion/react";

type SwitchState = "checked" | "unchecked";
const StateOfSwitch = createContext<SwitchState>("unchecked");

export const THUMB_SPRING: Transition = { type: "spring", stiffness: 300, damping: 25 };

// An on/off switch that shows what `checked` says. While a pointer holds it down, the
// library's press gesture hands the "pressed" variant down to the thumb.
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
  return (
    <motion.button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      data-state={state}
      className={className}
      whileTap="pressed"
      onClick={() => onCheckedChange(!checked)}
    >
      <StateOfSwitch.Provider value={state}>{children}</StateOfSwitch.Provider>
    </motion.button>
  );
}

// The thumb's resting place comes from the layout (the switch's state); it moves there, and
// to and from its pressed look, with `transition`.
export function SwitchThumb({
  pressedAnimation,
  transition = THUMB_SPRING,
  className,
}: {
  pressedAnimation: TargetAndTransition;
  transition?: Transition;
  className?: string;
}) {
  const state = useContext(StateOfSwitch);
  return (
    <motion.span
      className={className}
      data-state={state}
      layout
      transition={transition}
      variants={{ pressed: pressedAnimation }}
    />
  );
}
