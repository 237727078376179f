import { invoke } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";
import { logToNative } from "./nativeLog";
import { request } from "./remoteApi";

// Uploads the day's log to the log server the account service names (the command's built-in
// default when it names none).
export async function uploadLogs(username: string, email?: string | null): Promise<unknown> {
  if (isBrowserMode) {
    throw new Error("Web 环境不支持上传日志");
  }
  try {
    const config = await request<{ logServerUrl?: string } | null>("GET", "/system/globalConfig");
    const reply = await invoke("upload_logs", {
      username,
      email: email ?? null,
      serverUrl: config?.logServerUrl ?? null,
    });
    logToNative("info", `用户 ${username} 上传日志成功`);
    return reply;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    console.error("上传日志失败:", error);
    logToNative("error", `上传日志失败: ${message}`);
    throw new Error(message);
  }
}
