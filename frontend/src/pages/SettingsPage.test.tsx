import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import type { ProfileTabProps } from "./settings/types";

vi.mock("@/services/sessionRefresh", () => ({
  useSessionRefresh: () => ({ isLoading: useAuthSessionStore((s) => s.isLoading), isAuthenticated: false, isInitialized: true }),
}));
vi.mock("@/services/language", () => ({ useLanguageSwitch: () => ({}) }));
vi.mock("@/services/IndexProgressPoller", () => ({
  useIndexProgressPoller: () => ({ percent: 0, totalFiles: 0, indexedFiles: 0, resetBackoff: () => {} }),
}));
// The profile tab's sign-out button, as far as the page is concerned.
vi.mock("./settings/ProfileTab", () => ({
  ProfileTab: ({ onLogout }: ProfileTabProps) => (
    <button type="button" onClick={onLogout}>
      sign out
    </button>
  ),
}));

const { SettingsPage } = await import("./SettingsPage");

function renderAt(url: string) {
  return render(
    <MemoryRouter initialEntries={[url]}>
      <Routes>
        <Route path="/setting" element={<SettingsPage />} />
        <Route path="/auth" element={<p>the sign-in page</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

describe("SettingsPage", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("selects no tab for a name it does not know, and the profile tab without one", async () => {
    const unknown = renderAt("/setting?tab=nonsense");
    await screen.findByRole("tablist");
    expect(screen.getAllByRole("tab").map((tab) => tab.getAttribute("aria-selected"))).toEqual(["false", "false", "false", "false"]);
    expect(screen.getByTestId("settings-content").innerHTML).toBe("");
    unknown.unmount();

    renderAt("/setting");
    await screen.findByRole("tablist");
    expect(screen.getByRole("tab", { name: "Profile" }).getAttribute("aria-selected")).toBe("true");
  });

  it("signs out, says so, and opens the sign-in page a second later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const logout = vi.fn(async () => {
      useAuthSessionStore.setState({ isLoading: true });
      await Promise.resolve();
      useAuthSessionStore.setState({ isLoading: false, user: null, isAuthenticated: false });
    });
    useAuthSessionStore.setState({ logout });
    renderAt("/setting?tab=profile");
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "sign out" }));
    await act(async () => {});
    expect(logout).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("status").textContent).toContain("Successfully logged out");
    await act(async () => vi.advanceTimersByTime(999));
    expect(screen.queryByText("the sign-in page")).toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByText("the sign-in page")).toBeTruthy();
  });
});
