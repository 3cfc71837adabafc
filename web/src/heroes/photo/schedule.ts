// The photo hero's clock and what each moment of a period shows.
import { clamp, ramp } from "../easing";

export const PERIOD = 9;
export const STILL_TIME = 5.4;
// The window a mouse over the stage holds the period in.
export const HOLD: readonly [number, number] = [2, 3.9];
export const HUE_TURN = 60;
// The edit's contrast and exposure once they have risen.
export const FULL_CONTRAST = 56;
export const FULL_EXPOSURE = 0.6;

export const easeOutCubic = (n: number) => 1 - (1 - n) ** 3;
export const easeInOutCubic = (n: number) => (n < 0.5 ? 4 * n ** 3 : 1 - (2 - 2 * n) ** 3 / 2);

export interface PhotoClock {
  t: number;
  photo: number;
}

// The next moment: still stands at its time, a mouse holds the period inside its window, and
// otherwise time runs on; at the period's end the next photo (cyclic) becomes current.
export function nextPhotoTime(clock: PhotoClock, dt: number, still: boolean, held: boolean, photos: number): PhotoClock {
  if (still) return { t: STILL_TIME, photo: clock.photo };
  if (held) return { t: clamp(clock.t, HOLD[0], HOLD[1]), photo: clock.photo };
  const t = clock.t + dt;
  if (t < PERIOD) return { t, photo: clock.photo };
  return { t: t - PERIOD, photo: photos > 0 ? (clock.photo + 1) % photos : 0 };
}

export interface PhotoLook {
  // How much of the edited photo lies over the plain one.
  edit: number;
  contrast: number;
  exposure: number;
  hue: number;
  // The brush's place along its path (0 to 1) and whether it paints.
  path: number;
  painting: boolean;
  // The brush mask stands filled.
  fullMask: boolean;
  selection: number;
  panel: number;
  // The next photo's share, fading in over the period's last second.
  next: number;
}

export function photoLook(t: number, still: boolean, mouse: boolean, photos: number): PhotoLook {
  const leave = (a: number, b: number) => 1 - ramp(t, a, b);
  return {
    edit: still ? 1 : ramp(t, 2, 3.9) * leave(7.8, 8.6),
    contrast: still ? FULL_CONTRAST : FULL_CONTRAST * easeOutCubic(ramp(t, 4.3, 5.4)),
    exposure: still ? FULL_EXPOSURE : FULL_EXPOSURE * easeOutCubic(ramp(t, 4.6, 5.8)),
    hue: still ? 0 : HUE_TURN * easeInOutCubic(ramp(t, 5.6, 6.9)),
    path: ramp(t, 2, 3.9),
    painting: !still && (mouse || (t > 2 && t < 3.95)),
    fullMask: still || (!mouse && t >= 3.9 && t < 7.8),
    selection: mouse ? 1 : easeOutCubic(ramp(t, 1.3, 1.8)) * leave(7.5, 7.9),
    panel: mouse ? 0 : easeOutCubic(ramp(t, 4, 4.5)) * leave(7.5, 7.9),
    next: still || photos < 2 ? 0 : easeInOutCubic(ramp(t, 8, 9)),
  };
}

// A turn of the hue as the panel shows it: wrapped into -180 to 180, with its sign.
export function hueLabel(turn: number): string {
  const wrapped = ((((turn + 180) % 360) + 360) % 360) - 180;
  const whole = Math.round(wrapped);
  return `${whole > 0 ? "+" : ""}${whole}°`;
}
