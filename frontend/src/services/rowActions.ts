// What a search result's click and menu do: open a file with its default application, open a
// folder (or a file's folder) in the file manager, copy a path, open a cloud row's address.
// Failures go to the console only; the user sees nothing.
import { invoke } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";
import { logToNative } from "./nativeLog";

export async function openFile(path: string): Promise<void> {
  if (isBrowserMode) {
    console.log("Web环境下无法打开文件:", path);
    return;
  }
  logToNative("warn", `打开文件: ${path}`);
  try {
    await invoke("plugin:opener|open_path", { path });
  } catch (error) {
    console.error("打开文件失败:", error);
  }
}

export async function openFolder(path: string): Promise<void> {
  if (isBrowserMode) {
    console.log("Web环境下无法打开目录:", path);
    return;
  }
  try {
    await invoke("open_file_path", { kw: path });
  } catch (error) {
    console.error("打开目录失败:", error);
  }
}

export async function copyPath(path: string): Promise<void> {
  try {
    if (!isBrowserMode) {
      await invoke("plugin:clipboard-manager|write_text", { text: path });
    } else if (typeof navigator !== "undefined" && navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(path);
    } else {
      console.warn("剪贴板功能在当前环境中不可用");
      return;
    }
    console.log("路径已复制到剪贴板:", path);
  } catch (error) {
    console.error("复制路径失败:", error);
  }
}

// Outside the window shell there is no opener, so nothing opens.
export async function openUrl(url: string): Promise<void> {
  if (isBrowserMode) {
    return;
  }
  try {
    await invoke("plugin:opener|open_url", { url });
  } catch (error) {
    console.error("打开链接失败:", error);
  }
}
