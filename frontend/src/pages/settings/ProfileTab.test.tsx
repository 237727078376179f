import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { ProfileTab } from "./ProfileTab";

vi.mock("@/services/IndexProgressPoller", () => ({
  useIndexProgressPoller: () => ({ percent: 100, totalFiles: 12345, indexedFiles: 7, resetBackoff() {} }),
}));
vi.mock("@/services/language", () => ({ useLanguageSwitch: () => ({}) }));

describe("ProfileTab", () => {
  afterEach(() => useAuthSessionStore.setState({ user: null, isAuthenticated: false }));

  it("shows -- without a user, and the sign-out still leads on", () => {
    const onLogout = vi.fn();
    render(<ProfileTab onLogout={onLogout} showToast={vi.fn()} />);
    expect(screen.getByTestId("profile-account").textContent).toBe("Account：--");
    screen.getByRole("button", { name: "Sign Out" }).click();
    expect(onLogout).toHaveBeenCalledOnce();
    expect(screen.getByRole("button", { name: "Change Password(Coming Soon)" })).toHaveProperty("disabled", true);
  });

  it("shows the user's e-mail and the index's size with grouping once the walk is through", () => {
    useAuthSessionStore.setState({ user: { name: "Ada", email: "ada@example.com" }, isAuthenticated: true });
    render(<ProfileTab onLogout={vi.fn()} showToast={vi.fn()} />);
    expect(screen.getByTestId("profile-account").textContent).toBe("Account：ada@example.com");
    expect(screen.getByTestId("profile-local-count").textContent).toBe("Local Files Indexed：12,345");
  });
});
