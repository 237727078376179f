// Sign-in through the link `vorlix://oauth/callback?code=…&state=…`. Any page or program can
// open such a link, so a code is exchanged only for the sign-in attempt this document started:
// its random `state`, kept in session storage for at most ten minutes, must match the link's.
// Any other link only brings the window forward.
import { invoke, listen } from "@/lib/bridge";
import { authClient } from "./authClient";

export const PENDING_SIGN_IN_KEY = "vorlix.pendingOAuthSignIn";
export const PENDING_SIGN_IN_MAX_AGE_MS = 10 * 60 * 1000;
export const DEEP_LINK_EVENT = "deep-link://new-url";

interface PendingSignIn {
  state: string;
  startedAt: number;
}

declare global {
  interface Window {
    __deep_link_registered?: boolean;
  }
}

// Starts a sign-in attempt: answers the `state` to send to the service with it.
export function beginOAuthSignIn(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  const state = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  const pending: PendingSignIn = { state, startedAt: Date.now() };
  sessionStorage.setItem(PENDING_SIGN_IN_KEY, JSON.stringify(pending));
  return state;
}

// Answers true (and ends the attempt) when `state` is that of the pending attempt.
function takePendingSignIn(state: string | null): boolean {
  let pending: PendingSignIn | null = null;
  try {
    pending = JSON.parse(sessionStorage.getItem(PENDING_SIGN_IN_KEY) ?? "null") as PendingSignIn | null;
  } catch {
    pending = null;
  }
  if (!pending || typeof pending.state !== "string" || typeof pending.startedAt !== "number") {
    return false;
  }
  const age = Date.now() - pending.startedAt;
  if (age < 0 || age > PENDING_SIGN_IN_MAX_AGE_MS) {
    sessionStorage.removeItem(PENDING_SIGN_IN_KEY);
    return false;
  }
  if (!state || state !== pending.state) {
    return false;
  }
  sessionStorage.removeItem(PENDING_SIGN_IN_KEY);
  return true;
}

export function handleDeepLinkUrl(text: string): void {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return;
  }
  if (url.host !== "oauth" || url.pathname !== "/callback") {
    return;
  }
  const code = url.searchParams.get("code");
  if (!code) {
    return;
  }
  invoke("show_main_window").catch(() => {});
  const state = url.searchParams.get("state");
  if (!takePendingSignIn(state)) {
    return;
  }
  authClient.handleOAuthCallback({ code, state: state ?? undefined }).catch(() => {});
}

function handleAll(urls: unknown) {
  if (Array.isArray(urls)) {
    urls.filter((u): u is string => typeof u === "string").forEach(handleDeepLinkUrl);
  }
}

export function DeepLinkHandler(): void {
  if (window.__deep_link_registered) {
    return;
  }
  window.__deep_link_registered = true;
  listen<unknown>(DEEP_LINK_EVENT, (event) => handleAll(event.payload)).catch(() => {});
  invoke<unknown>("plugin:deep-link|get_current")
    .then(handleAll)
    .catch(() => {});
}
