// Page areas that move the window carry `data-drag-region`: a press of the main button right
// on such an area starts the shell's drag, a double click maximizes or restores. Presses on a
// control inside the area (an input, a button) stay with that control.
import type { MouseEvent } from "react";
import { invoke } from "./bridge";
import { isBrowserMode } from "./platform";

export const DRAG_REGION = { "data-drag-region": "" } as const;

export function onDragRegionMouseDown(event: MouseEvent<HTMLElement>) {
  const target = event.target as HTMLElement;
  if (isBrowserMode || event.button !== 0 || !target.hasAttribute?.("data-drag-region")) {
    return;
  }
  const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
  invoke(command, {}).catch((error) => console.error(`${command} failed:`, error));
}
