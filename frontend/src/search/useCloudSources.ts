// The signed-in user's bound sources (read once) and the cloud side's indexing status (read
// again every 5 s while it is "running"), for the source icons of the search page.
import { useEffect, useState } from "react";
import { request } from "@/services/remoteApi";
import { ENDPOINTS } from "@/services/endpoints";

export const STATUS_POLL_MS = 5000;

export interface BoundSource {
  type: number;
}

export function useCloudSources(active: boolean, signedIn: boolean) {
  const [bound, setBound] = useState<BoundSource[]>([]);
  const [status, setStatus] = useState("");

  useEffect(() => {
    if (!active || !signedIn) {
      return;
    }
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    request<{ records?: unknown }>("POST", ENDPOINTS.dataSourceBindList, { currentPage: 1, pageSize: 1000 })
      .then((reply) => live && setBound(Array.isArray(reply?.records) ? (reply.records as BoundSource[]) : []))
      .catch((error) => console.warn("Failed to fetch bound data sources", error));
    const read = () => {
      request<{ allDatasourceStatus?: unknown }>("POST", ENDPOINTS.myPlan)
        .then((reply) => {
          if (!live) return;
          const next = reply?.allDatasourceStatus;
          if (typeof next === "string") {
            setStatus(next);
          }
          clearTimeout(timer);
          if (next === "running") {
            timer = setTimeout(read, STATUS_POLL_MS);
          }
        })
        .catch((error) => live && console.warn("Failed to fetch datasource status", error));
    };
    read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [active, signedIn]);

  return { bound, status };
}
