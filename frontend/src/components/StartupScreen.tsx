import { useTranslation } from "react-i18next";

// The same screen the documents carry before their scripts run, so the hand-over is seamless.
export function StartupScreen() {
  const { t } = useTranslation();
  return (
    <div className="fixed inset-0 flex flex-col items-center justify-center bg-[#2B2E39]">
      <div className="h-8 w-8 animate-spin rounded-full border-b-2 border-[oklch(70.7%_.165_254.624)]" />
      <p className="mt-4 text-sm text-gray-300">{t("common.loading")}...</p>
    </div>
  );
}
