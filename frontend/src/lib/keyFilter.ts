// Swallows the browser's developer-tools and reload keys before any page handler sees them.
// Only Control counts as the modifier: Command+R is left to the page.
export function isFilteredKey(event: KeyboardEvent): boolean {
  if (event.code === "F12" || event.code === "F5") {
    return true;
  }
  if (event.ctrlKey && event.shiftKey && ["I", "J", "C"].includes(event.key)) {
    return true;
  }
  return event.ctrlKey && (event.key === "r" || event.key === "R");
}

// Installs the filter on the window in the capture phase; answers its removal.
export function installKeyFilter(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (isFilteredKey(event)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  target.addEventListener("keydown", onKeyDown, true);
  return () => target.removeEventListener("keydown", onKeyDown, true);
}
