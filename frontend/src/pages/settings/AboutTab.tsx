import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ToggleSwitch } from "@/components/ToggleSwitch";
import { Button } from "@/components/ui/button";
import { invoke } from "@/lib/bridge";
import { PRIVACY_URL, TERMS_URL } from "@/services/config";
import { uploadLogs } from "@/services/logs";
import { getAppVersion, getAutoUpdate, setAutoUpdate } from "@/services/settings";
import { checkAndMaybeInstallUpdate } from "@/services/update";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import type { ShowToast } from "./types";

export const AVAILABLE_UPDATE_KEY = "vorlix.availableUpdateVersion";

// Page storage may be unusable; the declined version is a convenience, never an error.
const declined = {
  read(): string | null {
    try {
      return localStorage.getItem(AVAILABLE_UPDATE_KEY);
    } catch {
      return null;
    }
  },
  write(version: string) {
    try {
      localStorage.setItem(AVAILABLE_UPDATE_KEY, version);
    } catch {
      // ignored
    }
  },
  remove() {
    try {
      localStorage.removeItem(AVAILABLE_UPDATE_KEY);
    } catch {
      // ignored
    }
  },
};

function openInBrowser(url: string) {
  invoke("plugin:opener|open_url", { url }).catch((error) => console.error("打开链接失败:", error));
}

export function AboutTab({ showToast }: { showToast: ShowToast }) {
  const { t } = useTranslation();
  const user = useAuthSessionStore((s) => s.user);
  const [version, setVersion] = useState("-");
  const [checking, setChecking] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [foundVersion, setFoundVersion] = useState<string | null>(() => declined.read());
  const [autoUpdate, setAutoUpdateShown] = useState(false);
  // A switch the user has already moved keeps their choice over a read that answers late.
  const autoUpdateTouched = useRef(false);

  useEffect(() => {
    let live = true;
    void (async () => {
      const running = await getAppVersion();
      if (!live) {
        return;
      }
      setVersion(running);
      const enabled = await getAutoUpdate();
      if (live && !autoUpdateTouched.current) {
        setAutoUpdateShown(enabled);
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  // The running version is no longer news.
  useEffect(() => {
    if (foundVersion !== null && version === foundVersion) {
      declined.remove();
      setFoundVersion(null);
    }
  }, [version, foundVersion]);

  const check = async () => {
    setChecking(true);
    try {
      const result = await checkAndMaybeInstallUpdate(true);
      if (result.hasUpdate) {
        showToast(t("about.downloading"), "success");
      } else if (result.cancelled && result.version) {
        declined.write(result.version);
        setFoundVersion(result.version);
        showToast(t("about.cancelledByUser"), "success");
      } else {
        declined.remove();
        setFoundVersion(null);
        showToast(t("about.latest"), "success");
      }
    } catch {
      showToast(t("about.checkFailed"), "error");
    } finally {
      setChecking(false);
    }
  };

  const changeAutoUpdate = (enabled: boolean) => {
    autoUpdateTouched.current = true;
    setAutoUpdateShown(enabled);
    setAutoUpdate(enabled).catch(() => showToast(t("about.saveFailed"), "error"));
  };

  const upload = async () => {
    if (!user) {
      return;
    }
    setUploading(true);
    try {
      await uploadLogs(user.name || user.email || "", user.email ?? null);
      showToast(t("about.uploadLogSuccess"), "success");
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      showToast(`${t("about.uploadLogFailed")}: ${message}`, "error");
    } finally {
      setUploading(false);
    }
  };

  const link = "text-sm text-blue-400 hover:underline disabled:cursor-not-allowed disabled:opacity-50 disabled:no-underline";
  return (
    <div data-tab="about" className="flex flex-col gap-6 p-6 text-gray-200">
      <div>
        <h2 className="text-lg font-semibold">{t("about.title")}</h2>
        <p className="text-sm text-muted-foreground">{t("about.desc")}</p>
      </div>
      <div className="flex items-center justify-between gap-4 rounded-xl border border-white/10 bg-white/[0.03] p-5">
        <div className="flex flex-col gap-1">
          <span className="text-xs text-gray-400">{t("about.currentVersion")}</span>
          <span data-testid="app-version" className="text-2xl font-semibold">
            {version}
          </span>
          {foundVersion !== null && (
            <span data-testid="found-version" className="text-xs text-yellow-300">
              {t("about.foundNewVersion", { version: foundVersion })}
            </span>
          )}
        </div>
        <Button type="button" variant="blue" data-testid="check-update" disabled={checking} onClick={() => void check()}>
          {t("about.check")}
        </Button>
      </div>
      <div className="flex flex-col gap-1">
        <ToggleSwitch checked={autoUpdate} onChange={changeAutoUpdate} label={t("about.auto")} />
        <span className="text-xs text-muted-foreground">{t("about.autoTip")}</span>
      </div>
      <div className="flex items-center gap-3 text-gray-500">
        <button type="button" className={link} onClick={() => openInBrowser(TERMS_URL)}>
          {t("about.termsOfService")}
        </button>
        |
        <button type="button" className={link} onClick={() => openInBrowser(PRIVACY_URL)}>
          {t("about.privacyPolicy")}
        </button>
        |
        <button type="button" data-testid="upload-log" className={link} disabled={!user || uploading} onClick={() => void upload()}>
          {uploading ? t("about.uploading") : t("about.uploadLog")}
        </button>
      </div>
    </div>
  );
}
