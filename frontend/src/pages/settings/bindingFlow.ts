// One OAuth binding attempt: the loopback listener answers the browser's redirect with the
// return page, the redirect's code is exchanged, and a timer gives up after two minutes. The
// attempt outlives the tab that started it; only the latest attempt handles redirects.
import type { UnlistenFn } from "@/lib/bridge";
import type { DataSourceType } from "@/services/dataSources";
import { codeForState } from "./bindings";

export const BIND_TIMEOUT_MS = 120_000;

export interface BindingDeps {
  port: number;
  cancelListener(port: number): Promise<void>;
  fetchTemplate(): Promise<string | undefined>;
  startListener(ports: number[], response: string | undefined): Promise<number>;
  openBrowser(url: string): Promise<void>;
  subscribe(handler: (url: string) => void): Promise<UnlistenFn>;
  exchange(code: string, state: string): Promise<void>;
}

export interface BindingHooks {
  // The attempt is over (bound, failed or given up): the card is no longer busy.
  done(): void;
  bound(): void;
  exchangeFailed(): void;
  openFailed(): void;
}

interface Attempt {
  stop(): void;
}

let current: Attempt | null = null;

// Starts an attempt for `source`, which has an authorisation address; ends the redirect
// handling of an earlier one.
export async function startBinding(source: DataSourceType, deps: BindingDeps, hooks: BindingHooks) {
  current?.stop();
  let finished = false;
  let listeningPort: number | null = null;
  let unlisten: UnlistenFn | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const release = () => {
    unlisten?.();
    unlisten = null;
    if (listeningPort !== null) {
      void deps.cancelListener(listeningPort).catch(() => {});
      listeningPort = null;
    }
  };
  const finish = () => {
    if (finished) return;
    finished = true;
    clearTimeout(timer);
    if (current === attempt) current = null;
    hooks.done();
  };
  // A newer attempt has taken the port over: this one lets go of its subscription only, and
  // its card stays busy until its own timer.
  const attempt: Attempt = {
    stop() {
      unlisten?.();
      unlisten = null;
      listeningPort = null;
    },
  };
  current = attempt;

  void deps.cancelListener(deps.port).catch(() => {});
  try {
    const page = await deps.fetchTemplate();
    listeningPort = await deps.startListener([deps.port], page);
    const handle = async (url: string) => {
      if (finished || current !== attempt) return;
      const code = codeForState(url, source.state);
      if (code === null) return;
      release();
      try {
        await deps.exchange(code, source.state ?? "");
        hooks.bound();
      } catch {
        hooks.exchangeFailed();
      }
      finish();
    };
    // Subscribed before the browser opens, so that a quick redirect is not missed.
    const stopListening = await deps.subscribe((url) => void handle(url));
    if (finished || current !== attempt) {
      stopListening();
      finish();
      return;
    }
    unlisten = stopListening;
    // Past the timer the port is given back: a late redirect must not bind anything.
    timer = setTimeout(() => {
      if (current === attempt) release();
      finish();
    }, BIND_TIMEOUT_MS);
    await deps.openBrowser(source.authorizeUrl ?? "");
  } catch {
    if (current === attempt) release();
    hooks.openFailed();
    finish();
  }
}

// For tests: forget any attempt of an earlier case.
export function resetBindingAttempts() {
  current?.stop();
  current = null;
}
