// The search logic of the search page: the local index and the cloud search side by side, a
// newer search discarding every older reply, filter changes gathered for 300 ms, and the two
// result tabs with their counters.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import {
  searchCloud as searchCloudService,
  searchLocal as searchLocalService,
  type CloudSearchResult,
  type FileView,
  type PaginatedSearchResult,
  type SearchOptions,
} from "@/services/search";
import { request } from "@/services/remoteApi";
import { ENDPOINTS } from "@/services/endpoints";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import type { DataSourceId } from "./filters";
import { fromCloud, fromLocal, normaliseCloudRow, type CloudRow, type ResultItem, type SupportedType } from "./resultItem";

export const FILTER_DEBOUNCE_MS = 300;

export type SearchMode = "both" | "cloud" | "local";

export interface StartOptions extends SearchOptions {
  pageNo: number;
  pageSize: number;
}

export interface DataSourceTab {
  id: DataSourceId;
  name: string;
  type: "api" | "local";
  count: number;
}

export interface SearchState {
  searchValue: string;
  localResults: FileView[];
  apiResults: CloudRow[];
  unifiedResults: ResultItem[];
  localTotal: number;
  apiTotal: number;
  tokenized: string;
  isLoadingLocal: boolean;
  isLoadingCloud: boolean;
  activeDataSource: DataSourceId;
  dataSources: DataSourceTab[];
  supportedTypes: SupportedType[];
}

export interface SearchDeps {
  searchLocal(keyword: string, pageNo: number, pageSize: number, options: SearchOptions): Promise<PaginatedSearchResult>;
  searchCloud(keyword: string, pageNo: number, pageSize: number, options: SearchOptions): Promise<CloudSearchResult>;
  supportedTypes(): Promise<unknown>;
  isAuthenticated(): boolean;
  tabName(id: DataSourceId): string;
}

const INITIAL: SearchState = {
  searchValue: "",
  localResults: [],
  apiResults: [],
  unifiedResults: [],
  localTotal: 0,
  apiTotal: 0,
  tokenized: "",
  isLoadingLocal: false,
  isLoadingCloud: false,
  activeDataSource: "cloud",
  dataSources: [],
  supportedTypes: [],
};

// One search's claim on the replies; a newer start abandons it.
interface Token {
  abandoned: boolean;
}

const asTotal = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export class SearchController {
  private current: SearchState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private typeNames = new Map<number, string>();
  private pending: ReturnType<typeof setTimeout> | undefined;
  // The halves whose replies are still wanted. A page of one tab replaces only that tab's
  // half, so the other tab's outstanding reply still lands.
  private tokens: { local: Token; cloud: Token } = { local: { abandoned: true }, cloud: { abandoned: true } };

  constructor(private readonly deps: SearchDeps) {}

  get state(): SearchState {
    return this.current;
  }

  // The rows of the active tab, in reply order.
  static resultItems(state: SearchState): ResultItem[] {
    const source = state.activeDataSource === "cloud" ? "api" : "local";
    return state.unifiedResults.filter((item) => item.source === source);
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(patch: Partial<SearchState>) {
    this.current = { ...this.current, ...patch };
    this.listeners.forEach((listener) => listener());
  }

  async start(): Promise<void> {
    if (!this.deps.isAuthenticated()) {
      return;
    }
    try {
      const reply = await this.deps.supportedTypes();
      const types = Array.isArray(reply) ? (reply as SupportedType[]) : [];
      this.typeNames = new Map(types.map((entry) => [entry.type, entry.name]));
      this.set({ supportedTypes: types });
    } catch (error) {
      console.warn("Failed to fetch supported data source types", error);
    }
  }

  // Leaving the page: nothing pending runs and no outstanding reply lands.
  dispose(): void {
    clearTimeout(this.pending);
    this.pending = undefined;
    this.tokens.local.abandoned = true;
    this.tokens.cloud.abandoned = true;
  }

  setSearchValue = (searchValue: string) => this.set({ searchValue });

  handleDataSourceChange = (id: DataSourceId) => this.set({ activeDataSource: id });

  handleSubmit = (options: StartOptions) => this.handleSearch(this.current.searchValue, true, options, "both");

  handleSearch = (text: string, immediate: boolean, options: StartOptions, mode: SearchMode = "both") => {
    clearTimeout(this.pending);
    this.pending = undefined;
    const tokens = { ...this.tokens };
    if (mode !== "cloud") {
      this.tokens.local.abandoned = true;
      tokens.local = { abandoned: false };
    }
    if (mode !== "local") {
      this.tokens.cloud.abandoned = true;
      tokens.cloud = { abandoned: false };
    }
    this.tokens = tokens;
    this.set({ searchValue: text });
    if (mode === "both") {
      this.set({ localResults: [], apiResults: [], unifiedResults: [], dataSources: [] });
    }
    if (immediate) {
      this.run(tokens, text, options, mode);
    } else {
      this.pending = setTimeout(() => {
        this.pending = undefined;
        this.run(tokens, text, options, mode);
      }, FILTER_DEBOUNCE_MS);
    }
  };

  private run(tokens: { local: Token; cloud: Token }, text: string, options: StartOptions, mode: SearchMode) {
    const local = mode !== "cloud" && !tokens.local.abandoned;
    const cloud = mode !== "local" && !tokens.cloud.abandoned;
    if (!local && !cloud) {
      return;
    }
    this.set(local && cloud ? { isLoadingLocal: true, isLoadingCloud: true } : local ? { isLoadingLocal: true } : { isLoadingCloud: true });
    const { pageNo, pageSize, ...searchOptions } = options;
    try {
      if (local) {
        const token = tokens.local;
        this.deps.searchLocal(text, Math.max(1, pageNo), pageSize, searchOptions).then(
          (reply) => {
            if (token.abandoned) return;
            this.set({
              localResults: Array.isArray(reply?.rows) ? reply.rows : [],
              localTotal: asTotal(reply?.total),
              ...(typeof reply?.tokenized === "string" ? { tokenized: reply.tokenized } : {}),
              isLoadingLocal: false,
            });
            this.rebuild();
          },
          (error) => this.failed(token, "Local search error:", error, { isLoadingLocal: false }),
        );
      }
      if (cloud) {
        const token = tokens.cloud;
        this.deps.searchCloud(text, pageNo, pageSize, searchOptions).then(
          (reply) => {
            if (token.abandoned) return;
            if (!Array.isArray(reply?.rows)) {
              this.failed(token, "API search error:", new Error("the cloud reply holds no rows"), { isLoadingCloud: false });
              return;
            }
            const apiResults = (reply.rows as CloudRow[]).map((row) => normaliseCloudRow(row, this.typeNames));
            this.set({ apiResults, apiTotal: asTotal(reply.total), isLoadingCloud: false });
            this.rebuild();
          },
          (error) => this.failed(token, "API search error:", error, { isLoadingCloud: false }),
        );
      }
    } catch (error) {
      if (!tokens.local.abandoned || !tokens.cloud.abandoned) {
        console.error("search error:", error);
        this.set({ isLoadingLocal: false, isLoadingCloud: false });
      }
    }
  }

  private failed(token: Token, line: string, error: unknown, patch: Partial<SearchState>) {
    if (token.abandoned) return;
    console.error(line, error);
    this.set(patch);
    this.rebuild();
  }

  // Each tab shows one source, so only the order within each list matters.
  private rebuild() {
    const { apiTotal, localTotal, activeDataSource, localResults, apiResults } = this.current;
    const lists = { local: localResults, cloud: apiResults };
    const dataSources: DataSourceTab[] = [
      { id: "cloud", name: this.deps.tabName("cloud"), type: "api", count: apiTotal || lists.cloud.length },
      { id: "local", name: this.deps.tabName("local"), type: "local", count: localTotal || lists.local.length },
    ];
    this.set({
      unifiedResults: [...lists.local.map(fromLocal), ...lists.cloud.map(fromCloud)],
      dataSources,
      activeDataSource: dataSources.some((tab) => tab.id === activeDataSource) ? activeDataSource : dataSources[0].id,
    });
  }
}

const TAB_KEYS: Record<DataSourceId, string> = {
  cloud: "search.dataSource.cloud",
  local: "search.dataSource.localFiles",
};

export function defaultSearchDeps(tabName: (id: DataSourceId) => string): SearchDeps {
  return {
    searchLocal: searchLocalService,
    searchCloud: searchCloudService,
    supportedTypes: () => request("POST", ENDPOINTS.dataSourceTypes),
    isAuthenticated: () => useAuthSessionStore.getState().isAuthenticated,
    tabName,
  };
}

// One controller per mount of the search page.
export function useSearchController() {
  const { t } = useTranslation();
  const [controller] = useState(() => new SearchController(defaultSearchDeps((id) => t(TAB_KEYS[id]))));
  useEffect(() => {
    void controller.start();
    return () => controller.dispose();
  }, [controller]);
  const state = useSyncExternalStore(controller.subscribe, () => controller.state);
  return {
    ...state,
    resultItems: SearchController.resultItems(state),
    setSearchValue: controller.setSearchValue,
    handleSearch: controller.handleSearch,
    handleSubmit: controller.handleSubmit,
    handleDataSourceChange: controller.handleDataSourceChange,
  };
}
