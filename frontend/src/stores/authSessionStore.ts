// The sign-in state of a document. Only `user` and `isAuthenticated` outlive it, under
// `auth-storage`; the token stays with the account client and its token store.
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { authClient, type Credentials, type RegisterRecord, type User } from "@/services/authClient";

export interface SessionError {
  message: string;
  code: string;
}

export interface AuthSessionState {
  user: User | null;
  token: string | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  error: SessionError | null;
  login(credentials: Credentials): Promise<void>;
  register(record: RegisterRecord): Promise<void>;
  logout(): Promise<void>;
  refreshUser(): Promise<void>;
  clearError(): void;
  setLoading(flag: boolean): void;
}

const SIGNED_OUT = { user: null, token: null, isAuthenticated: false, isLoading: false };

function messageOf(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

export const useAuthSessionStore = create<AuthSessionState>()(
  persist(
    (set, get) => ({
      ...SIGNED_OUT,
      error: null,
      async login(credentials) {
        set({ isLoading: true, error: null });
        try {
          const reply = await authClient.login(credentials);
          set({ user: reply.user ?? null, token: reply.token, isAuthenticated: true, isLoading: false });
        } catch (failure) {
          set({ ...SIGNED_OUT, error: { message: messageOf(failure, "Login failed"), code: "LOGIN_ERROR" } });
          throw failure;
        }
      },
      async register(record) {
        set({ isLoading: true, error: null });
        try {
          await authClient.register(record);
          set({ isLoading: false });
        } catch (failure) {
          set({
            ...SIGNED_OUT,
            error: { message: messageOf(failure, "Registration failed"), code: "REGISTER_ERROR" },
          });
          throw failure;
        }
      },
      async logout() {
        set({ isLoading: true });
        try {
          await authClient.logout();
        } catch (failure) {
          console.error("Logout error:", messageOf(failure, "logout failed"));
        }
        set({ ...SIGNED_OUT, error: null });
      },
      async refreshUser() {
        if (!get().isAuthenticated) {
          return;
        }
        set({ isLoading: true });
        try {
          const user = await authClient.getCurrentUser();
          set({ user, isAuthenticated: true, isLoading: false, error: null });
        } catch {
          set({ ...SIGNED_OUT, error: { message: "Session expired", code: "SESSION_EXPIRED" } });
        }
      },
      clearError: () => set({ error: null }),
      setLoading: (flag) => set({ isLoading: flag }),
    }),
    {
      name: "auth-storage",
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ user: state.user, isAuthenticated: state.isAuthenticated }),
    },
  ),
);
