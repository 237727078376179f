import { useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { Cloud, Info, SlidersHorizontal, User } from "lucide-react";
import { NavigationSidebar } from "@/components/NavigationSidebar";
import { Toast } from "@/components/Toast";
import { cn } from "@/lib/utils";
import { useIndexProgressPoller } from "@/services/IndexProgressPoller";
import { useLanguageSwitch } from "@/services/language";
import { useSessionRefresh } from "@/services/sessionRefresh";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { AboutTab } from "./settings/AboutTab";
import { BindingsTab } from "./settings/BindingsTab";
import { GeneralTab } from "./settings/GeneralTab";
import { GlobHelpDialog } from "./settings/GlobHelpDialog";
import { ProfileTab } from "./settings/ProfileTab";
import type { ShowToast, ToastKind } from "./settings/types";
import { useGeneralSettings } from "./settings/useGeneralSettings";

export const SIGN_OUT_REDIRECT_MS = 1000;

export type SettingsTabId = "profile" | "bindings" | "general" | "about";

const TABS: { id: SettingsTabId; label: string; icon: ComponentType<{ className?: string }> }[] = [
  { id: "profile", label: "settings.profile", icon: User },
  { id: "bindings", label: "settings.dataSourceBindings.tab", icon: Cloud },
  { id: "general", label: "settings.general", icon: SlidersHorizontal },
  { id: "about", label: "about.title", icon: Info },
];

function SettingsLoading() {
  const { t } = useTranslation();
  return (
    <div data-testid="settings-loading" className="fixed inset-0 flex flex-col items-center justify-center bg-[#2B2E39]">
      <div className="h-8 w-8 animate-spin rounded-full border-b-2 border-[oklch(70.7%_.165_254.624)]" />
      <p className="mt-4 text-sm text-gray-300">{t("common.loading")}</p>
      <p className="mt-1 text-xs text-gray-400">{t("settings.subtitle")}</p>
    </div>
  );
}

function TabBar({ selected, onSelect }: { selected: string; onSelect: (tab: SettingsTabId) => void }) {
  const { t } = useTranslation();
  return (
    <nav role="tablist" aria-orientation="vertical" className="flex h-full w-48 shrink-0 flex-col gap-1 border-r border-white/10 p-3">
      {TABS.map(({ id, label, icon: Icon }) => (
        <button
          key={id}
          type="button"
          role="tab"
          data-tab-id={id}
          aria-selected={selected === id}
          onClick={() => onSelect(id)}
          className={cn(
            "flex items-center gap-2 rounded-lg px-3 py-2 text-left text-sm transition-colors",
            selected === id ? "bg-[oklch(54.6%_.245_262.881)] text-white" : "text-gray-300 hover:bg-white/10",
          )}
        >
          <Icon className="h-4 w-4" />
          {t(label)}
        </button>
      ))}
    </nav>
  );
}

interface PageToast {
  visible: boolean;
  message: string;
  kind: ToastKind;
}

export function SettingsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [query, setQuery] = useSearchParams();
  const tab = query.get("tab") ?? "profile";
  const refresh = query.get("refresh") ?? "";

  const [toast, setToast] = useState<PageToast>({ visible: false, message: "", kind: "success" });
  const [globHelpOpen, setGlobHelpOpen] = useState(false);
  // A message raised after the page was left (a late slider save) is not shown.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const showToast = useCallback<ShowToast>((message, kind = "success") => {
    if (mounted.current) {
      setToast({ visible: true, message, kind });
    }
  }, []);

  const { isLoading: sessionLoading } = useSessionRefresh();
  useLanguageSwitch();
  const { resetBackoff } = useIndexProgressPoller();
  const { loading: settingsLoading, general } = useGeneralSettings(showToast, resetBackoff);

  const signOut = useCallback(async () => {
    await useAuthSessionStore.getState().logout();
    showToast(t("auth.logoutSuccess"), "success");
    setTimeout(() => {
      if (mounted.current) {
        navigate("/auth");
      }
    }, SIGN_OUT_REDIRECT_MS);
  }, [navigate, showToast, t]);

  if (settingsLoading || sessionLoading) {
    return <SettingsLoading />;
  }

  return (
    <div data-page="setting" className="flex h-screen bg-background">
      <NavigationSidebar currentPage="setting" />
      <main className="flex min-w-0 flex-1">
        <TabBar selected={tab} onSelect={(id) => setQuery({ tab: id })} />
        <div key={`${tab}\n${refresh}`} data-testid="settings-content" className="min-w-0 flex-1 overflow-y-auto">
          {tab === "profile" && <ProfileTab onLogout={() => void signOut()} showToast={showToast} />}
          {tab === "bindings" && <BindingsTab showToast={showToast} />}
          {tab === "general" && <GeneralTab settings={general} onGlobHelp={() => setGlobHelpOpen(true)} />}
          {tab === "about" && <AboutTab showToast={showToast} />}
        </div>
      </main>
      <GlobHelpDialog open={globHelpOpen} onClose={() => setGlobHelpOpen(false)} />
      <Toast
        message={toast.message}
        type={toast.kind}
        isVisible={toast.visible}
        onClose={() => setToast((shown) => ({ ...shown, visible: false }))}
      />
    </div>
  );
}
