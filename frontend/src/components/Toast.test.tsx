import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastHost } from "./ToastHost";
import { toast, useToastStore } from "@/stores/toastStore";

describe("Toast", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useToastStore.setState({ message: "", type: "success", isVisible: false, duration: 3000 });
  });
  afterEach(() => vi.useRealTimers());

  it("lets a second message replace the first but ends on the first one's timer", () => {
    render(<ToastHost />);
    act(() => toast.error("first failure"));
    expect(screen.getByRole("status").textContent).toContain("first failure");
    act(() => vi.advanceTimersByTime(1000));
    act(() => toast.error("second failure"));
    expect(screen.getByRole("status").textContent).toContain("second failure");
    expect(screen.queryByText("first failure")).toBeNull();
    act(() => vi.advanceTimersByTime(1999));
    expect(screen.getByRole("status")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("draws success green and any other type as an error, and closes on its button", () => {
    render(<ToastHost />);
    act(() => useToastStore.getState().showToast("saved"));
    expect(screen.getByRole("status").dataset.toastType).toBe("success");
    act(() => useToastStore.getState().showToast("odd", "warning"));
    expect(screen.getByRole("status").dataset.toastType).toBe("error");
    act(() => screen.getByRole("button", { name: "Close" }).click());
    expect(screen.queryByRole("status")).toBeNull();
  });
});
