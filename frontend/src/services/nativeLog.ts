import { invoke } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";

export type LogLevel = "error" | "warn" | "info" | "debug" | "trace";

// Writes a line to the native log under the target `frontend`. Never awaited: a failed write
// changes nothing for the caller.
export function logToNative(level: LogLevel, message: string): void {
  if (isBrowserMode) {
    return;
  }
  invoke("log_from_frontend", { level, message }).catch(() => {});
}
