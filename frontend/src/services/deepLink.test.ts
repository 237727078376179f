import { beforeEach, describe, expect, it, vi } from "vitest";

const client = vi.hoisted(() => ({ handleOAuthCallback: vi.fn() }));
const bridge = vi.hoisted(() => ({ invoke: vi.fn(), listen: vi.fn() }));
vi.mock("./authClient", () => ({ authClient: client }));
vi.mock("@/lib/bridge", () => bridge);

import { beginOAuthSignIn, handleDeepLinkUrl, PENDING_SIGN_IN_KEY, PENDING_SIGN_IN_MAX_AGE_MS } from "./deepLink";

describe("sign-in links", () => {
  beforeEach(() => {
    vi.resetAllMocks();
    bridge.invoke.mockResolvedValue(null);
    client.handleOAuthCallback.mockResolvedValue({ token: "t" });
    sessionStorage.clear();
  });

  it("exchanges a code once, for the attempt this document started", () => {
    const state = beginOAuthSignIn();
    expect(state).toMatch(/^[0-9a-f]{64}$/);
    handleDeepLinkUrl(`vorlix://oauth/callback?code=abc&state=${state}`);
    handleDeepLinkUrl(`vorlix://oauth/callback?code=abc&state=${state}`);
    expect(client.handleOAuthCallback).toHaveBeenCalledTimes(1);
    expect(client.handleOAuthCallback).toHaveBeenCalledWith({ code: "abc", state });
    expect(bridge.invoke).toHaveBeenCalledWith("show_main_window");
  });

  it("only shows the window for any other link", () => {
    handleDeepLinkUrl("vorlix://oauth/callback?code=abc&state=whatever");
    beginOAuthSignIn();
    handleDeepLinkUrl("vorlix://oauth/callback?code=abc&state=another");
    handleDeepLinkUrl("vorlix://oauth/callback?code=abc");
    expect(bridge.invoke).toHaveBeenCalledTimes(3);
    handleDeepLinkUrl("vorlix://oauth/callback?state=x");
    handleDeepLinkUrl("vorlix://other/callback?code=abc");
    handleDeepLinkUrl("not a url");
    expect(bridge.invoke).toHaveBeenCalledTimes(3);
    expect(client.handleOAuthCallback).not.toHaveBeenCalled();
  });

  it("an attempt older than ten minutes has lapsed", () => {
    const state = beginOAuthSignIn();
    const pending = JSON.parse(sessionStorage.getItem(PENDING_SIGN_IN_KEY)!);
    pending.startedAt -= PENDING_SIGN_IN_MAX_AGE_MS + 1;
    sessionStorage.setItem(PENDING_SIGN_IN_KEY, JSON.stringify(pending));
    handleDeepLinkUrl(`vorlix://oauth/callback?code=abc&state=${state}`);
    expect(client.handleOAuthCallback).not.toHaveBeenCalled();
  });
});
