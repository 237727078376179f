import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { dataSources } from "@/services/dataSources";
import { GooglePickerLauncher } from "@/services/drivePicker";
import { startBinding } from "./bindingFlow";
import { BindingsTab } from "./BindingsTab";

vi.mock("@/lib/platform", () => ({ isBrowserMode: false }));
vi.mock("@/services/dataSources", () => ({
  dataSources: {
    types: vi.fn(),
    bindList: vi.fn(),
    unbind: vi.fn(),
    exchangeCode: vi.fn(),
    pickerConfig: vi.fn(),
    addDriveFiles: vi.fn(),
  },
}));
vi.mock("@/services/drivePicker", async (original) => ({
  ...(await original<typeof import("@/services/drivePicker")>()),
  GooglePickerLauncher: { open: vi.fn() },
}));
vi.mock("./bindingFlow", () => ({ startBinding: vi.fn() }));

const api = vi.mocked(dataSources);
const DRIVE = { type: 10, name: "Google Drive", authorizeUrl: "https://auth.example/drive", state: "s" };
const DROPBOX = { type: 11, name: "Dropbox", authorizeUrl: "", state: "d" };
const CONFIG = { appId: "1", appPickerKey: "k", accessToken: "t" };

function signIn(signedIn: boolean) {
  useAuthSessionStore.setState({
    isAuthenticated: signedIn,
    user: signedIn ? { name: "Ada", email: "ada@example.com" } : null,
  });
}

async function renderTab(records: unknown[] = []) {
  api.types.mockResolvedValue([DRIVE, DROPBOX]);
  api.bindList.mockResolvedValue({ records } as never);
  const showToast = vi.fn();
  render(<BindingsTab showToast={showToast} />);
  await screen.findByText("Google Drive");
  return showToast;
}

describe("BindingsTab", () => {
  beforeEach(() => signIn(true));
  afterEach(() => {
    vi.clearAllMocks();
    signIn(false);
  });

  it("without a signed-in user shows that nothing can be bound and sends nothing", async () => {
    signIn(false);
    render(<BindingsTab showToast={vi.fn()} />);
    await screen.findByText("No bindable data sources available");
    expect(api.types).not.toHaveBeenCalled();
    expect(api.bindList).not.toHaveBeenCalled();
  });

  it("shows a failed types read in the tab and as a toast", async () => {
    api.types.mockRejectedValue(new Error("types down"));
    api.bindList.mockResolvedValue(null);
    const showToast = vi.fn();
    render(<BindingsTab showToast={showToast} />);
    await screen.findByText("types down");
    expect(showToast).toHaveBeenCalledWith("types down", "error");
  });

  it("shows the last binding of a type and unlinks that one", async () => {
    const showToast = await renderTab([
      { id: "first", type: 10, userEmail: "one@example.com" },
      { id: "last", type: 10, userEmail: "two@example.com" },
    ]);
    expect(screen.getByText("two@example.com")).toBeTruthy();
    api.unbind.mockResolvedValue(undefined);
    api.bindList.mockResolvedValue({ records: [] });
    fireEvent.click(screen.getAllByTestId("binding-main")[0]);
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("Unlink successfully", "success"));
    expect(api.unbind).toHaveBeenCalledExactlyOnceWith("last");
    await waitFor(() => expect(screen.queryByText("two@example.com")).toBeNull());
  });

  it("starts an attempt for a type with an authorisation address only", async () => {
    await renderTab();
    const [drive, dropbox] = screen.getAllByTestId("binding-main");
    fireEvent.click(dropbox);
    expect(startBinding).not.toHaveBeenCalled();
    fireEvent.click(drive);
    expect(startBinding).toHaveBeenCalledOnce();
    expect(vi.mocked(startBinding).mock.calls[0][0]).toEqual(DRIVE);
    expect(screen.getByText("Binding...")).toBeTruthy();
    act(() => vi.mocked(startBinding).mock.calls[0][2].done());
    expect(screen.queryByText("Binding...")).toBeNull();
  });

  it("offers Select files for a bound Drive, never for Dropbox", async () => {
    await renderTab([
      { id: 1, type: 10 },
      { id: 2, type: 11 },
    ]);
    expect(screen.getAllByText("Select files")).toHaveLength(1);
    expect(screen.getAllByText("Unlink")).toHaveLength(2);
  });

  it("sends a pick of two files and a folder split, and reports the three picked", async () => {
    const showToast = await renderTab([{ id: 5, type: 10 }]);
    api.pickerConfig.mockResolvedValue(CONFIG);
    api.addDriveFiles.mockResolvedValue(undefined);
    vi.mocked(GooglePickerLauncher.open).mockResolvedValue({
      action: "picked",
      docs: [
        { id: "a", name: "a.txt", type: "file", mimeType: "text/plain" },
        { id: "d", name: "Docs", type: "folder", mimeType: "application/vnd.google-apps.folder" },
        { id: "b", name: "b.pdf", type: "file", mimeType: "application/pdf" },
      ],
    });
    fireEvent.click(screen.getByText("Select files"));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("3 files selected", "success"));
    expect(api.pickerConfig).toHaveBeenCalledWith(5);
    expect(GooglePickerLauncher.open).toHaveBeenCalledWith(CONFIG);
    expect(api.addDriveFiles).toHaveBeenCalledWith(
      5,
      [{ id: "d", name: "Docs" }],
      [
        { id: "a", name: "a.txt" },
        { id: "b", name: "b.pdf" },
      ],
    );
  });

  it("sends nothing when the picker is cancelled, and shows a picker failure's message", async () => {
    const showToast = await renderTab([{ id: 5, type: 10 }]);
    api.pickerConfig.mockResolvedValue(CONFIG);
    vi.mocked(GooglePickerLauncher.open).mockResolvedValueOnce({ action: "cancel" });
    fireEvent.click(screen.getByText("Select files"));
    await screen.findByText("Select files");
    await waitFor(() => expect(GooglePickerLauncher.open).toHaveBeenCalledOnce());
    expect(api.addDriveFiles).not.toHaveBeenCalled();
    vi.mocked(GooglePickerLauncher.open).mockRejectedValueOnce(new Error("Failed to load Google API script"));
    fireEvent.click(await screen.findByText("Select files"));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("Failed to load Google API script", "error"));
    expect(api.addDriveFiles).not.toHaveBeenCalled();
  });
});
