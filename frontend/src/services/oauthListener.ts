// The window shell's loopback listener that catches the browser's OAuth redirect, and the
// default browser that shows the authorisation page.
import { invoke, listen, type UnlistenFn } from "@/lib/bridge";

export const OAUTH_LISTENER_PORT = 14201;
export const OAUTH_URL_EVENT = "oauth://url";

// Answers the port listened on; `response` is the page the browser is answered with.
export function startOAuthListener(ports: number[], response?: string): Promise<number> {
  return invoke<number>("plugin:oauth|start", { config: { ports, response } });
}

export function cancelOAuthListener(port: number): Promise<void> {
  return invoke<void>("plugin:oauth|cancel", { port });
}

// Calls `handler` with the full address of every request the listener receives.
export function onOAuthUrl(handler: (url: string) => void): Promise<UnlistenFn> {
  return listen<string>(OAUTH_URL_EVENT, (event) => handler(event.payload));
}

export function openInBrowser(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}
