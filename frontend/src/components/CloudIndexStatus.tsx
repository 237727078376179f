import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "@/services/remoteApi";
import { cn } from "@/lib/utils";

export const CLOUD_STATUS_PATH = "/plan/getMyPlan";
export const CLOUD_REREAD_MS = 5000;

interface Plan {
  usedTotalDocCount?: unknown;
  usedTotalOnlyDocNameCount?: unknown;
  allDatasourceStatus?: unknown;
}

export interface CloudIndexStatusProps {
  className?: string;
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// How many cloud files the account service has indexed, read again every five seconds while
// it is still indexing.
export function CloudIndexStatus({ className }: CloudIndexStatusProps) {
  const { t, i18n } = useTranslation();
  const [files, setFiles] = useState(0);
  const [status, setStatus] = useState("");

  useEffect(() => {
    // A reply that arrives after the tab was left must not start a new round of reading.
    let mounted = true;
    let reread: ReturnType<typeof setTimeout> | undefined;
    const read = async () => {
      reread = undefined;
      let plan: Plan | null | undefined;
      try {
        plan = await request<Plan | null>("POST", CLOUD_STATUS_PATH);
      } catch (error) {
        if (mounted) {
          console.error("Failed to fetch cloud index data:", error);
        }
        return;
      }
      if (!mounted || !plan || typeof plan !== "object") {
        return;
      }
      const next = typeof plan.allDatasourceStatus === "string" ? plan.allDatasourceStatus : "";
      setFiles(count(plan.usedTotalDocCount) + count(plan.usedTotalOnlyDocNameCount));
      setStatus(next);
      clearTimeout(reread);
      if (next === "running") {
        reread = setTimeout(read, CLOUD_REREAD_MS);
      }
    };
    void read();
    return () => {
      mounted = false;
      clearTimeout(reread);
    };
  }, []);

  const running = status === "running";
  return (
    <div className={cn("flex justify-end", className)}>
      <div className="rounded-lg bg-[#1a1a1a] px-3 py-2 text-sm text-gray-300" data-testid="cloud-index-status">
        <span className={running ? "text-green-500" : "text-gray-400"} data-running={running || undefined}>
          {t(running ? "search.cloudIndexStatus.indexing" : "search.cloudIndexStatus.indexed")}
        </span>
        : {files.toLocaleString(i18n.language)} {t("search.cloudIndexStatus.cloudFiles")}
      </div>
    </div>
  );
}

export default CloudIndexStatus;
