// Where the pages run: inside the window shell (its two bridge objects are on the global
// object) or in an ordinary browser. Decided once, when the scripts load.
declare global {
  interface Window {
    __VORLIX_INTERNALS__?: VorlixInternals;
    __VORLIX_OS__?: unknown;
  }
}

export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

// The script bridge the window shell defines before any page script runs.
export interface VorlixInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): number | Promise<number>;
  unlisten(id: number): void | Promise<void>;
}

export const isBrowserMode =
  typeof window === "undefined" || (!window.__VORLIX_INTERNALS__ && !window.__VORLIX_OS__);

const navigatorPlatform = typeof navigator === "undefined" ? "" : navigator.userAgent.toLowerCase();
export const isMac = navigatorPlatform.includes("mac");
export const isWin = navigatorPlatform.includes("win");
export const isLinux = navigatorPlatform.includes("linux");

console.log("navigatorPlatform", navigatorPlatform);
console.log("isMac", isMac);
console.log("isWin", isWin);
console.log("isLinux", isLinux);
