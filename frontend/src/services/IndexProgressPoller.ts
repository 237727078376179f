// Polls the walk's progress: often while the numbers move, rarely while they stand still, and
// at once when a rebuild starts, clears the index or ends.
import { useEffect, useRef, useState } from "react";
import { listen, type UnlistenFn } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";
import { walkMetrics, type WalkMatrix } from "./search";

export const BASE_INTERVAL = 1000;
export const BACKOFF_MULTIPLIER = 1.2;
export const ACTIVE_MAX_INTERVAL = 3000;
export const MAX_INTERVAL = 20000;

export interface IndexProgress {
  percent: number;
  totalFiles: number;
  indexedFiles: number;
}

export const ZERO_PROGRESS: IndexProgress = { percent: 0, totalFiles: 0, indexedFiles: 0 };

const REBUILD_EVENTS: [string, string][] = [
  ["reindex_started", "收到重新索引开始事件"],
  ["index_cleared", "收到索引清理完成事件"],
  ["reindex_completed", "收到重新索引完成事件"],
];

export interface PollerDeps {
  fetch: () => Promise<WalkMatrix>;
  listen: (event: string, handler: () => void) => Promise<UnlistenFn>;
}

// One poller's schedule; `onProgress` receives every published record.
export class IndexProgressPoller {
  private last: IndexProgress = ZERO_PROGRESS;
  private wait = BASE_INTERVAL;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private unlisteners: UnlistenFn[] = [];
  private stopped = false;

  constructor(
    private readonly onProgress: (progress: IndexProgress) => void,
    private readonly deps: PollerDeps = { fetch: walkMetrics, listen },
  ) {}

  get currentWait(): number {
    return this.wait;
  }

  start(): void {
    for (const [event, line] of REBUILD_EVENTS) {
      this.deps
        .listen(event, () => {
          console.log(line);
          this.setWait(BASE_INTERVAL);
          void this.poll();
        })
        .then((unlisten) => {
          if (this.stopped) {
            unlisten();
          } else {
            this.unlisteners.push(unlisten);
          }
        })
        .catch((error) => console.error(`监听 ${event} 事件失败:`, error));
    }
    void this.poll();
    this.arm();
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.timer);
    this.unlisteners.splice(0).forEach((unlisten) => unlisten());
  }

  // Makes the next answer count as changed; does not poll.
  resetBackoff(): void {
    console.log("重置指数退避状态");
    this.last = ZERO_PROGRESS;
    this.setWait(BASE_INTERVAL);
  }

  private arm(): void {
    clearTimeout(this.timer);
    if (this.stopped) {
      return;
    }
    this.timer = setTimeout(() => {
      void this.poll();
      this.arm();
    }, this.wait);
  }

  // A changed wait counts from now; an unchanged one leaves the running timer alone.
  private setWait(wait: number): void {
    if (wait !== this.wait) {
      this.wait = wait;
      this.arm();
    }
  }

  private async poll(): Promise<void> {
    let reply: WalkMatrix;
    try {
      reply = await this.deps.fetch();
    } catch (error) {
      if (!this.stopped) {
        console.error("walk_metrics error:", error);
        this.setWait(BASE_INTERVAL);
      }
      return;
    }
    if (this.stopped) {
      return;
    }
    const next: IndexProgress = {
      percent: reply.percent,
      totalFiles: reply.total_files,
      indexedFiles: reply.indexed_files ?? 0,
    };
    const changed =
      next.percent !== this.last.percent ||
      next.totalFiles !== this.last.totalFiles ||
      next.indexedFiles !== this.last.indexedFiles;
    this.onProgress(next);
    const walking = next.percent > 0 && next.percent < 100;
    const cap = walking ? ACTIVE_MAX_INTERVAL : MAX_INTERVAL;
    this.setWait(changed ? BASE_INTERVAL : Math.min(this.wait * BACKOFF_MULTIPLIER, cap));
    this.last = next;
  }
}

// The progress for one component, polled while it is mounted; zeros in the browser.
export function useIndexProgressPoller(): IndexProgress & { resetBackoff: () => void } {
  const [progress, setProgress] = useState<IndexProgress>(ZERO_PROGRESS);
  const poller = useRef<IndexProgressPoller | null>(null);
  useEffect(() => {
    if (isBrowserMode) {
      return;
    }
    const instance = new IndexProgressPoller((next) =>
      setProgress((was) =>
        was.percent === next.percent && was.totalFiles === next.totalFiles && was.indexedFiles === next.indexedFiles ? was : next,
      ),
    );
    poller.current = instance;
    instance.start();
    return () => {
      instance.stop();
      poller.current = null;
    };
  }, []);
  return { ...progress, resetBackoff: () => poller.current?.resetBackoff() };
}
