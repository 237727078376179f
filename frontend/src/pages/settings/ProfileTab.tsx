// The signed-in account, its sign-out, and how many local files are indexed.
import { LogOut, UserRound } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { useIndexProgressPoller } from "@/services/IndexProgressPoller";
import { useLanguageSwitch } from "@/services/language";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import type { ProfileTabProps } from "./types";

// The walk's count while it runs, the index's size once it is through.
export function localFileCount(percent: number, totalFiles: number, indexedFiles: number): number {
  return percent >= 100 ? totalFiles : indexedFiles;
}

export function ProfileTab({ onLogout }: ProfileTabProps) {
  const { t, i18n } = useTranslation();
  useLanguageSwitch();
  const { percent, totalFiles, indexedFiles } = useIndexProgressPoller();
  const email = useAuthSessionStore((state) => state.user?.email);
  const count = localFileCount(percent, totalFiles, indexedFiles);
  return (
    <section data-tab="profile" className="flex flex-col gap-6 p-6 text-white">
      <header>
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          <UserRound className="size-5" />
          {t("profile.myAccount")}
        </h2>
        <p className="mt-1 text-sm text-gray-400">{t("profile.userInfoDesc")}</p>
      </header>
      <div className="flex flex-wrap items-center justify-between gap-4">
        <p className="text-sm" data-testid="profile-account">
          {t("profile.account")}：{email || "--"}
        </p>
        <div className="flex gap-2">
          <Button variant="outline" size="sm" disabled>
            {t("profile.changePassword")}({t("common.comingSoon")})
          </Button>
          <Button variant="destructive" size="sm" onClick={onLogout}>
            <LogOut />
            {t("profile.logout")}
          </Button>
        </div>
      </div>
      <hr className="border-gray-700" />
      <p className="text-sm" data-testid="profile-local-count">
        {t("profile.usage.localIndexedFiles")}：{count.toLocaleString(i18n.language)}
      </p>
    </section>
  );
}
