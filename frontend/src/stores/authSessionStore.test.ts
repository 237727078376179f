import { beforeEach, describe, expect, it, vi } from "vitest";

const client = vi.hoisted(() => ({
  login: vi.fn(),
  register: vi.fn(),
  logout: vi.fn(),
  getCurrentUser: vi.fn(),
}));
vi.mock("@/services/authClient", () => ({ authClient: client }));

import { useAuthSessionStore } from "./authSessionStore";

const stored = () => JSON.parse(localStorage.getItem("auth-storage")!).state;

describe("sign-in state", () => {
  beforeEach(() => {
    vi.resetAllMocks();
    useAuthSessionStore.setState({ user: null, token: null, isAuthenticated: false, isLoading: false, error: null });
  });

  it("persists the user and the flag, never the token", async () => {
    client.login.mockResolvedValue({ token: "secret-token", user: { name: "Ada", email: "ada@x.io" } });
    await useAuthSessionStore.getState().login({ email: "ada@x.io", password: "secret" });
    expect(useAuthSessionStore.getState().token).toBe("secret-token");
    expect(stored()).toEqual({ user: { name: "Ada", email: "ada@x.io" }, isAuthenticated: true });
    expect(localStorage.getItem("auth-storage")).not.toContain("secret-token");
  });

  it("a failed login signs out with the failure's text", async () => {
    client.login.mockRejectedValue(new Error("Login failed"));
    await expect(useAuthSessionStore.getState().login({ email: "a@b.co", password: "x" })).rejects.toThrow();
    expect(useAuthSessionStore.getState()).toMatchObject({
      isAuthenticated: false,
      error: { message: "Login failed", code: "LOGIN_ERROR" },
    });
  });

  it("registration leaves the state signed out", async () => {
    client.register.mockResolvedValue({ token: "t" });
    await useAuthSessionStore.getState().register({} as never);
    expect(useAuthSessionStore.getState()).toMatchObject({ isAuthenticated: false, isLoading: false, token: null });
  });

  it("a refused refresh signs out with Session expired; a signed-out state asks nothing", async () => {
    await useAuthSessionStore.getState().refreshUser();
    expect(client.getCurrentUser).not.toHaveBeenCalled();
    useAuthSessionStore.setState({ isAuthenticated: true, user: { name: "Ada" } });
    client.getCurrentUser.mockRejectedValue({ code: "UNAUTHORIZED", message: "未认证或已过期" });
    await useAuthSessionStore.getState().refreshUser();
    expect(useAuthSessionStore.getState()).toMatchObject({
      user: null,
      isAuthenticated: false,
      error: { message: "Session expired", code: "SESSION_EXPIRED" },
    });
  });
});
