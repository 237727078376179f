import type { ComponentType } from "react";
import { AuthPage } from "./pages/AuthPage";
import { HomePage } from "./pages/HomePage";
import { NotFoundPage } from "./pages/NotFoundPage";
import { SearchPage } from "./pages/SearchPage";
import { SettingsPage } from "./pages/SettingsPage";

// A document is served for "/search", "/search/" and "/search.html" alike.
export function routeOf(pathname: string): string {
  let path = pathname.replace(/\.html$/, "").replace(/\/+$/, "");
  if (path === "/index") {
    path = "";
  }
  return path === "" ? "/" : path;
}

const PAGES: Record<string, ComponentType> = {
  "/": HomePage,
  "/search": SearchPage,
  "/setting": SettingsPage,
  "/auth": AuthPage,
};

export function pageFor(pathname: string): ComponentType {
  return PAGES[routeOf(pathname)] ?? NotFoundPage;
}
