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
  private token: Token | undefined;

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
    if (this.token) {
      this.token.abandoned = true;
    }
  }

  setSearchValue = (searchValue: string) => this.set({ searchValue });

  handleDataSourceChange = (id: DataSourceId) => this.set({ activeDataSource: id });

  handleSubmit = (options: StartOptions) => this.handleSearch(this.current.searchValue, true, options, "both");

  handleSearch = (text: string, immediate: boolean, options: StartOptions, mode: SearchMode = "both") => {
    this.dispose();
    this.set({ searchValue: text });
    if (mode === "both") {
      this.set({ localResults: [], apiResults: [], unifiedResults: [], dataSources: [] });
    }
    const token: Token = { abandoned: false };
    this.token = token;
    if (immediate) {
      this.run(token, text, options, mode);
    } else {
      this.pending = setTimeout(() => {
        this.pending = undefined;
        this.run(token, text, options, mode);
      }, FILTER_DEBOUNCE_MS);
    }
  };

  private run(token: Token, text: string, options: StartOptions, mode: SearchMode) {
    if (token.abandoned) {
      return;
    }
    const local = mode !== "cloud";
    const cloud = mode !== "local";
    this.set({ isLoadingLocal: local, isLoadingCloud: cloud });
    const lists = {
      local: mode === "cloud" ? this.current.localResults : [],
      cloud: mode === "local" ? this.current.apiResults : [],
    };
    const { pageNo, pageSize, ...searchOptions } = options;
    try {
      if (local) {
        this.deps.searchLocal(text, Math.max(1, pageNo), pageSize, searchOptions).then(
          (reply) => {
            if (token.abandoned) return;
            lists.local = Array.isArray(reply?.rows) ? reply.rows : [];
            this.set({
              localResults: lists.local,
              localTotal: asTotal(reply?.total),
              ...(typeof reply?.tokenized === "string" ? { tokenized: reply.tokenized } : {}),
              isLoadingLocal: false,
            });
            this.rebuild(lists);
          },
          (error) => this.failed(token, "Local search error:", error, { isLoadingLocal: false }, lists),
        );
      }
      if (cloud) {
        this.deps.searchCloud(text, pageNo, pageSize, searchOptions).then(
          (reply) => {
            if (token.abandoned) return;
            if (!Array.isArray(reply?.rows)) {
              this.failed(token, "API search error:", new Error("the cloud reply holds no rows"), { isLoadingCloud: false }, lists);
              return;
            }
            lists.cloud = (reply.rows as CloudRow[]).map((row) => normaliseCloudRow(row, this.typeNames));
            this.set({ apiResults: lists.cloud, apiTotal: asTotal(reply.total), isLoadingCloud: false });
            this.rebuild(lists);
          },
          (error) => this.failed(token, "API search error:", error, { isLoadingCloud: false }, lists),
        );
      }
    } catch (error) {
      if (!token.abandoned) {
        console.error("search error:", error);
        this.set({ isLoadingLocal: false, isLoadingCloud: false });
      }
    }
  }

  private failed(token: Token, line: string, error: unknown, patch: Partial<SearchState>, lists: { local: FileView[]; cloud: CloudRow[] }) {
    if (token.abandoned) return;
    console.error(line, error);
    this.set(patch);
    this.rebuild(lists);
  }

  private rebuild(lists: { local: FileView[]; cloud: CloudRow[] }) {
    const { apiTotal, localTotal, activeDataSource } = this.current;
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
