// Background work on the main thread in slices: each task runs slices for a few milliseconds
// and then gives the thread back to frames and input through a posted message.

// A task ends once its slices have taken this long (a slice may run past it).
export const SLICE_BUDGET_MS = 4;

export interface SlicerOptions {
  // Whether slices may run now (the page is visible); when not, work waits for start().
  canRun: () => boolean;
  budgetMs?: number;
  now?: () => number;
  // Runs the task later, after pending frames and input.
  post?: (task: () => void) => void;
}

export interface Slicer {
  // Goes on with the work under way, or begins the work anew once it had finished.
  start(): void;
  // For good: no slice runs after it.
  stop(): void;
}

function messagePost(): (task: () => void) => void {
  const channel = new MessageChannel();
  const queued: (() => void)[] = [];
  channel.port1.onmessage = () => queued.shift()?.();
  return (task) => {
    queued.push(task);
    channel.port2.postMessage(null);
  };
}

// Runs `work`, an iterator whose every step is one slice, in tasks of about `budgetMs`.
export function slicer(work: () => Iterator<unknown>, options: SlicerOptions): Slicer {
  const budget = options.budgetMs ?? SLICE_BUDGET_MS;
  const now = options.now ?? (() => performance.now());
  const post = options.post ?? messagePost();
  let steps: Iterator<unknown> | null = null;
  let posted = false;
  let stopped = false;

  function task() {
    posted = false;
    if (stopped || !steps || !options.canRun()) return;
    const begun = now();
    do {
      if (steps.next().done) {
        steps = null;
        return;
      }
    } while (now() - begun < budget);
    schedule();
  }
  function schedule() {
    if (posted || stopped) return;
    posted = true;
    post(task);
  }
  return {
    start() {
      if (stopped) return;
      steps ??= work();
      schedule();
    },
    stop() {
      stopped = true;
      steps = null;
    },
  };
}

// Work in slices that runs only while the page is visible, and goes on once it is shown again.
export function whileVisible(work: () => Iterator<unknown>): Slicer {
  const visible = () => document.visibilityState === "visible";
  const slices = slicer(work, { canRun: visible });
  const onVisibility = () => {
    if (visible()) slices.start();
  };
  document.addEventListener("visibilitychange", onVisibility);
  return {
    start: slices.start,
    stop() {
      slices.stop();
      document.removeEventListener("visibilitychange", onVisibility);
    },
  };
}
