// A document is served for "/search", "/search/" and "/search.html" alike.
export function routeOf(pathname: string): string {
  let path = pathname.replace(/\.html$/, "").replace(/\/+$/, "");
  if (path === "/index") {
    path = "";
  }
  return path === "" ? "/" : path;
}
