import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ONBOARDING_SHOWN_KEY, OnboardingDialog } from "./OnboardingDialog";

// The dialog as the search page hosts it: a help button opens it, onClose closes it.
function Host({ onClose }: { onClose: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        help
      </button>
      <OnboardingDialog
        open={open}
        onClose={() => {
          onClose();
          setOpen(false);
        }}
      />
    </>
  );
}

const video = () => screen.getByTestId("onboarding-video") as HTMLVideoElement;
const title = () => screen.getByRole("heading").textContent;
const dialog = () => screen.queryByTestId("onboarding-dialog");

function openDialog() {
  const onClose = vi.fn();
  render(<Host onClose={onClose} />);
  fireEvent.click(screen.getByText("help"));
  return onClose;
}

describe("OnboardingDialog", () => {
  beforeEach(() => localStorage.clear());

  it("draws nothing while closed", () => {
    render(<OnboardingDialog open={false} onClose={() => {}} />);
    expect(dialog()).toBeNull();
  });

  it("plays the step's video muted, looping and inline, and starts again at step 1 when reopened", () => {
    openDialog();
    expect(title()).toBe("Bind Platform Account");
    expect(video().getAttribute("src")).toBe("/tutorial/tut01.mp4");
    expect(video().autoplay).toBe(true);
    expect(video().loop).toBe(true);
    expect(video().muted).toBe(true);
    expect(video().hasAttribute("muted")).toBe(true);
    expect(video().hasAttribute("playsinline")).toBe(true);
    fireEvent.click(screen.getByText("Next"));
    expect(title()).toBe("Quick Search");
    expect(video().getAttribute("src")).toBe("/tutorial/tut02.mp4");
    fireEvent.click(screen.getByLabelText("Close"));
    expect(dialog()).toBeNull();
    expect(localStorage.getItem(ONBOARDING_SHOWN_KEY)).toBe("true");
    fireEvent.click(screen.getByText("help"));
    expect(title()).toBe("Bind Platform Account");
    expect(video().getAttribute("src")).toBe("/tutorial/tut01.mp4");
  });

  it("hides Back on step 1 and closes with Start on step 2", () => {
    const onClose = openDialog();
    const back = screen.getByText("Back");
    expect(back.className).toContain("invisible");
    expect((back as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(back);
    expect(title()).toBe("Bind Platform Account");
    fireEvent.click(screen.getByText("Next"));
    expect(screen.getByText("Back").className).not.toContain("invisible");
    fireEvent.click(screen.getByText("Back"));
    expect(title()).toBe("Bind Platform Account");
    fireEvent.click(screen.getByText("Next"));
    expect(screen.queryByText("Next")).toBeNull();
    fireEvent.click(screen.getByText("Start"));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
  });

  it("stays open on Escape and on a press beside the panel", () => {
    const onClose = openDialog();
    act(() => {
      fireEvent.keyDown(dialog()!, { key: "Escape" });
    });
    const overlay = screen.getByTestId("onboarding-overlay");
    fireEvent.pointerDown(overlay);
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(dialog()).not.toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});
