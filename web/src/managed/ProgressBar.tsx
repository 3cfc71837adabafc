// A download's progress. A count past the total shows a full bar, and a total of zero an
// empty one, never a broken element.
export function ProgressBar({ className, label, value, max }: { className: string; label: string; value: number; max: number }) {
  const total = max > 0 ? max : 1;
  const done = max > 0 ? Math.min(Math.max(value, 0), max) : 0;
  return <progress className={className} aria-label={label} value={done} max={total} />;
}
