// The search page's small persisted store (`app-store`): only the shell flag is used.
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";

export interface AppState {
  // While true, Enter submits, the page fills the window and the search box frame drags it.
  inShell: boolean;
  setInShell(flag: boolean): void;
}

export const useAppStore = create<AppState>()(
  persist(
    (set) => ({
      inShell: true,
      setInShell: (inShell) => set({ inShell }),
    }),
    { name: "app-store", storage: createJSONStorage(() => localStorage) },
  ),
);
