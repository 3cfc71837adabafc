// A damped spring (unit mass) that carries a value to its target, keeping its speed when the
// target moves under it.

export interface Spring {
  stiffness: number;
  damping: number;
}

// A move that takes no time.
export interface Instant {
  duration: 0;
}

export type Transition = Spring | Instant;

export interface SpringState {
  value: number;
  velocity: number;
}

// Below these the value counts as at rest, in its unit and its unit per second.
const REST_DELTA = 0.01;
const REST_SPEED = 0.1;
// Integration steps, in seconds: small enough that a step changes little of the motion.
const STEP = 0.001;
// A longer gap (a stalled page) ends the motion at once rather than in thousands of steps;
// the springs here come to rest well inside it.
const LONGEST_GAP = 2;

const isInstant = (transition: Transition): transition is Instant => "duration" in transition;

// The state `seconds` later, and whether it has come to rest (then exactly at the target).
export function advance(spring: Spring, state: SpringState, target: number, seconds: number): SpringState & { resting: boolean } {
  if (seconds >= LONGEST_GAP) return { value: target, velocity: 0, resting: true };
  let { value, velocity } = state;
  for (let left = seconds; left > 0; left -= STEP) {
    const dt = Math.min(STEP, left);
    velocity += (-spring.stiffness * (value - target) - spring.damping * velocity) * dt;
    value += velocity * dt;
  }
  if (Math.abs(value - target) < REST_DELTA && Math.abs(velocity) < REST_SPEED) return { value: target, velocity: 0, resting: true };
  return { value, velocity, resting: false };
}

// Moves a value towards a target frame by frame, calling `apply` with each new value; a new
// target takes over from wherever the value is, at its speed.
export class SpringValue {
  private state: SpringState;
  private target: number;
  private transition: Transition = { duration: 0 };
  private frame = 0;
  private last = 0;

  constructor(
    value: number,
    private readonly apply: (value: number) => void,
  ) {
    this.state = { value, velocity: 0 };
    this.target = value;
  }

  get value() {
    return this.state.value;
  }

  // Shows `value` at once, keeping the speed: where a layout change has just moved the value.
  set(value: number) {
    this.state = { ...this.state, value };
    this.apply(value);
  }

  to(target: number, transition: Transition) {
    this.target = target;
    this.transition = transition;
    if (isInstant(transition)) {
      this.stop();
      this.state = { value: target, velocity: 0 };
      this.apply(target);
      return;
    }
    if (this.frame === 0) {
      this.last = performance.now();
      this.frame = requestAnimationFrame(this.step);
    }
  }

  stop() {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  private step = (now: number) => {
    this.frame = 0;
    const next = advance(this.transition as Spring, this.state, this.target, Math.max(0, now - this.last) / 1000);
    this.last = now;
    this.state = { value: next.value, velocity: next.velocity };
    this.apply(next.value);
    if (!next.resting) this.frame = requestAnimationFrame(this.step);
  };
}
