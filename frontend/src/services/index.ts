// The services the pages share, in one module.
export * from "./settings";
export * from "./update";
export * from "./logs";
export * from "./search";
export { request, setTokenSource } from "./remoteApi";
export { isBrowserMode } from "@/lib/platform";
export { authClient } from "./authClient";
export { beginOAuthSignIn, handleDeepLinkUrl } from "./deepLink";
export { useAuthSessionStore } from "@/stores/authSessionStore";
