import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";

interface Pill {
  left: number;
  right: number;
  // Which way the pill last moved: its leading edge springs ahead, the other follows.
  direction: -1 | 0 | 1;
}

export interface SectionTabsProps {
  items: readonly string[];
  value: number;
  onChange: (index: number) => void;
  reducedMotion: boolean;
}

export function SectionTabs({ items, value, onChange, reducedMotion }: SectionTabsProps) {
  const list = useRef<HTMLDivElement>(null);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const lastIndex = useRef<number | null>(null);
  const current = useRef(value);
  current.current = value;
  const [pill, setPill] = useState<Pill | null>(null);

  const measure = useCallback((moved: boolean) => {
    const box = list.current;
    const button = buttons.current[current.current];
    if (!box || !button) return;
    const before = lastIndex.current;
    const direction = moved && before !== null ? (Math.sign(current.current - before) as Pill["direction"]) : 0;
    lastIndex.current = current.current;
    const left = button.offsetLeft;
    setPill({ left, right: box.clientWidth - left - button.offsetWidth, direction });
  }, []);

  const observed = typeof ResizeObserver !== "undefined";
  // The first place comes from the observer's first report, made after the browser's own
  // layout and before its paint: measured here it would lay out the whole page still being
  // built. A later move is measured at once, in a page already laid out.
  useLayoutEffect(() => {
    if (lastIndex.current !== null || !observed) measure(true);
  }, [measure, observed, value, items.length]);

  useEffect(() => {
    const box = list.current;
    if (!box || !observed) return;
    // In the same frame as the layout it reports, so the pill is in the first paint.
    const observer = new ResizeObserver(() => flushSync(() => measure(false)));
    observer.observe(box);
    return () => observer.disconnect();
  }, [measure, observed]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "ArrowRight" && event.key !== "ArrowLeft") return;
    event.preventDefault();
    const count = items.length;
    const next = event.key === "ArrowRight" ? (value + 1) % count : (value + count - 1) % count;
    onChange(next);
    buttons.current[next]?.focus();
  };

  const motion = pill === null || reducedMotion || pill.direction === 0 ? "" : pill.direction > 0 ? " tab-nav__pill--right" : " tab-nav__pill--left";

  return (
    <nav className="tab-nav" aria-label="Sections">
      <div className="tab-nav__list" ref={list} onKeyDown={onKeyDown}>
        {pill && (
          <span className={"tab-nav__pill" + motion} aria-hidden="true" style={{ left: pill.left, right: pill.right }} />
        )}
        {items.map((label, index) => (
          <button
            key={label}
            type="button"
            ref={(element) => {
              buttons.current[index] = element;
            }}
            className="tab-nav__tab"
            aria-current={index === value ? "page" : undefined}
            tabIndex={index === value ? 0 : -1}
            onClick={() => onChange(index)}
          >
            {label}
          </button>
        ))}
      </div>
    </nav>
  );
}
