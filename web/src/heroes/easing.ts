// Easing and noise helpers shared by the scenes.

export const clamp = (n: number, low = 0, high = 1) => Math.min(high, Math.max(low, n));

// 0 before a, 1 after b, linear between.
export const ramp = (n: number, a: number, b: number) => clamp((n - a) / (b - a));

// Rises from 0 to 1 with a slight overshoot.
export const easeOutBack = (n: number) => 1 + 2.2 * (n - 1) ** 3 + 1.2 * (n - 1) ** 2;

// The fractional part, in [0, 1) for negative numbers too (x - floor(x) rounds up to 1 for
// a tiny negative x).
export function fract(x: number): number {
  const f = x - Math.floor(x);
  return f < 1 ? f : 0;
}

// A fixed pseudo-random value in [0, 1) for layout noise.
export const hash01 = (n: number) => fract(Math.sin(127.1 * n + 311.7) * 43758.5453);
