// The one way into the native half: named commands with a JSON arguments object, and native
// events. Pages and services call these, never the shell's globals.
import type { NativeEvent } from "./platform";

export type UnlistenFn = () => void;

function internals() {
  const bridge = typeof window === "undefined" ? undefined : window.__VORLIX_INTERNALS__;
  if (!bridge) {
    throw new Error("the window shell's script bridge is not available");
  }
  return bridge;
}

// Keys whose value is undefined are left out, as JSON would leave them out.
function defined(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

// Answers the command's reply; rejects with its error text (an Error carrying it) when the
// command fails or the bridge is missing.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await internals().invoke(cmd, defined(args))) as T;
}

// Calls `handler` with {event, payload} for every emission of `event`; answers the function
// that stops listening.
export async function listen<T = unknown>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
): Promise<UnlistenFn> {
  const bridge = internals();
  const id = await bridge.listen(event, handler as (event: NativeEvent) => void);
  return () => {
    void bridge.unlisten(id);
  };
}
