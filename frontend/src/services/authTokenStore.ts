// Where the sign-in token lives between documents: the native credential store inside the
// window shell, page storage in an ordinary browser. The token itself is never written to the
// console or a log; only the failure is.
import { invoke } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";

export const BROWSER_TOKEN_KEY = "auth_token";

export const AuthTokenStore = {
  async loadTokensFromStorage(): Promise<string | null> {
    try {
      if (isBrowserMode) {
        return localStorage.getItem(BROWSER_TOKEN_KEY);
      }
      const token = await invoke<string>("get_stored_token");
      return typeof token === "string" ? token : null;
    } catch (error) {
      console.error("Failed to load tokens from storage:", describe(error));
      return null;
    }
  },

  async saveTokensToStorage(token: string): Promise<void> {
    try {
      if (isBrowserMode) {
        localStorage.setItem(BROWSER_TOKEN_KEY, token);
        return;
      }
      await invoke("store_token", { token });
    } catch (error) {
      console.error("Failed to save tokens to storage:", describe(error));
    }
  },

  async clearTokensFromStorage(): Promise<void> {
    try {
      if (isBrowserMode) {
        localStorage.removeItem(BROWSER_TOKEN_KEY);
        return;
      }
      await invoke("clear_stored_tokens");
    } catch (error) {
      console.error("Failed to clear tokens from storage:", describe(error));
    }
  },
};

// The error's text only: a failure record could echo the arguments, and they hold the token.
function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
