import { useRef, useState, type FocusEvent, type ReactNode } from "react";

interface Highlight {
  top: number;
  height: number;
  visible: boolean;
}

// A list whose one highlight glides to the row under the pointer or holding the focus.
export function GlideMenu({
  children,
  className = "",
  rowSelector = "[data-menu-row]",
}: {
  children: ReactNode;
  className?: string;
  rowSelector?: string;
}) {
  const menu = useRef<HTMLDivElement>(null);
  const [highlight, setHighlight] = useState<Highlight>({ top: 0, height: 0, visible: false });

  const moveTo = (target: EventTarget) => {
    const list = menu.current;
    const row = target instanceof Element ? target.closest(rowSelector) : null;
    if (!list || !row || !list.contains(row)) return;
    const top = row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    setHighlight({ top, height: row.getBoundingClientRect().height, visible: true });
  };
  const hide = () => setHighlight((h) => (h.visible ? { ...h, visible: false } : h));
  const onBlur = (event: FocusEvent) => {
    if (!(event.relatedTarget instanceof Node && menu.current?.contains(event.relatedTarget))) hide();
  };

  return (
    <div
      ref={menu}
      className={className === "" ? "glide-menu" : `glide-menu ${className}`}
      onPointerMove={(event) => moveTo(event.target)}
      onFocusCapture={(event) => moveTo(event.target)}
      onPointerLeave={hide}
      onBlurCapture={onBlur}
    >
      <div
        className="glide-menu__highlight"
        aria-hidden="true"
        style={{ top: highlight.top, height: highlight.height, opacity: highlight.visible ? 1 : 0 }}
      />
      {children}
    </div>
  );
}
