import { useEffect } from "react";

export const DEFAULT_ALLOWED_SELECTORS = [
  "[data-allow-context-menu]",
  ".file-row",
  ".file-table-row",
  ".context-menu-allowed",
];
const SELECTABLE = "input, textarea, [contenteditable], .allow-select";
const DRAGGABLE = "input, textarea, [contenteditable]";

export interface ContextMenuGuardProps {
  disabled?: boolean;
  allowedSelectors?: string[];
}

// The element an event starts at; a text node stands for its parent element.
function elementOf(target: EventTarget | null): Element | null {
  if (target instanceof Element) {
    return target;
  }
  return target instanceof Node ? target.parentElement : null;
}

// A selector the browser rejects counts as no match.
function closestMatch(element: Element, selector: string): boolean {
  try {
    return element.closest(selector) !== null;
  } catch {
    return false;
  }
}

// Keeps the web view from behaving like a browser page: no context menu, selection or drag
// outside the elements that want them.
export function ContextMenuGuard({ disabled = true, allowedSelectors = DEFAULT_ALLOWED_SELECTORS }: ContextMenuGuardProps) {
  const selectors = allowedSelectors.join("\u0000");
  useEffect(() => {
    if (!disabled) {
      return;
    }
    const allowed = selectors.split("\u0000");
    const onContextMenu = (event: Event) => {
      const element = elementOf(event.target);
      if (element && allowed.some((selector) => closestMatch(element, selector))) {
        return;
      }
      event.preventDefault();
      event.stopPropagation();
    };
    const onSelectStart = (event: Event) => {
      const element = elementOf(event.target);
      if (element && document.body.contains(element) && !closestMatch(element, SELECTABLE)) {
        event.preventDefault();
      }
    };
    const onDragStart = (event: Event) => {
      const element = elementOf(event.target);
      if (!element || !closestMatch(element, DRAGGABLE)) {
        event.preventDefault();
      }
    };
    document.addEventListener("contextmenu", onContextMenu, true);
    document.addEventListener("selectstart", onSelectStart, true);
    document.addEventListener("dragstart", onDragStart, true);
    return () => {
      document.removeEventListener("contextmenu", onContextMenu, true);
      document.removeEventListener("selectstart", onSelectStart, true);
      document.removeEventListener("dragstart", onDragStart, true);
    };
  }, [disabled, selectors]);
  return null;
}
