import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BIND_TIMEOUT_MS, resetBindingAttempts, startBinding, type BindingDeps } from "./bindingFlow";

const SOURCE = { type: 10, name: "Google Drive", authorizeUrl: "https://auth.example/authorize", state: "st-1" };

// A shell and service that record what the attempt asks of them; `redirect` plays the browser.
function fakeShell() {
  const calls: string[] = [];
  let handler: ((url: string) => void) | null = null;
  const deps: BindingDeps = {
    port: 14201,
    cancelListener: vi.fn(async (port: number) => void calls.push(`cancel ${port}`)),
    fetchTemplate: vi.fn(async () => "<html>page</html>"),
    startListener: vi.fn(async (ports: number[]) => {
      calls.push(`start ${ports.join(",")}`);
      return ports[0];
    }),
    openBrowser: vi.fn(async (url: string) => void calls.push(`open ${url}`)),
    subscribe: vi.fn(async (h: (url: string) => void) => {
      handler = h;
      calls.push("subscribe");
      return () => {
        handler = null;
        calls.push("unsubscribe");
      };
    }),
    exchange: vi.fn(async () => {}),
  };
  const hooks = { done: vi.fn(), bound: vi.fn(), exchangeFailed: vi.fn(), openFailed: vi.fn() };
  return {
    deps,
    hooks,
    calls,
    subscribed: () => handler !== null,
    redirect: async (query: string) => {
      handler?.(`http://127.0.0.1:14201/${query}`);
      await vi.runAllTicks();
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

describe("a binding attempt", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    resetBindingAttempts();
    vi.useRealTimers();
  });

  it("listens on the port with the page, opens the browser and exchanges the redirect's code", async () => {
    const shell = fakeShell();
    await startBinding(SOURCE, shell.deps, shell.hooks);
    expect(shell.deps.startListener).toHaveBeenCalledWith([14201], "<html>page</html>");
    expect(shell.calls).toEqual(["cancel 14201", "start 14201", "subscribe", `open ${SOURCE.authorizeUrl}`]);
    await shell.redirect("?code=c&state=st-1");
    expect(shell.deps.exchange).toHaveBeenCalledWith("c", "st-1");
    expect(shell.calls.slice(-2)).toEqual(["unsubscribe", "cancel 14201"]);
    expect(shell.hooks.bound).toHaveBeenCalledOnce();
    expect(shell.hooks.done).toHaveBeenCalledOnce();
  });

  it("answers but does not exchange a redirect of another state, then binds the right one", async () => {
    const shell = fakeShell();
    await startBinding(SOURCE, shell.deps, shell.hooks);
    await shell.redirect("?code=evil&state=forged");
    await shell.redirect("?code=c");
    await shell.redirect("favicon.ico");
    expect(shell.deps.exchange).not.toHaveBeenCalled();
    expect(shell.subscribed()).toBe(true);
    expect(shell.hooks.done).not.toHaveBeenCalled();
    await shell.redirect("?code=c&state=st-1");
    expect(shell.deps.exchange).toHaveBeenCalledExactlyOnceWith("c", "st-1");
  });

  it("gives the port and the subscription back when the timer fires", async () => {
    const shell = fakeShell();
    await startBinding(SOURCE, shell.deps, shell.hooks);
    vi.advanceTimersByTime(BIND_TIMEOUT_MS - 1);
    expect(shell.hooks.done).not.toHaveBeenCalled();
    vi.advanceTimersByTime(10_001);
    expect(shell.hooks.done).toHaveBeenCalledOnce();
    expect(shell.calls.slice(-2)).toEqual(["unsubscribe", "cancel 14201"]);
    expect(shell.subscribed()).toBe(false);
    expect(shell.deps.exchange).not.toHaveBeenCalled();
  });

  it("reports a failed exchange and is over", async () => {
    const shell = fakeShell();
    shell.deps.exchange = vi.fn(async () => Promise.reject(new Error("refused")));
    await startBinding(SOURCE, shell.deps, shell.hooks);
    await shell.redirect("?code=c&state=st-1");
    expect(shell.hooks.exchangeFailed).toHaveBeenCalledOnce();
    expect(shell.hooks.bound).not.toHaveBeenCalled();
    expect(shell.hooks.done).toHaveBeenCalledOnce();
  });

  it.each(["fetchTemplate", "startListener", "openBrowser"] as const)(
    "a failing %s reports the open failure and ends the attempt",
    async (step) => {
      const shell = fakeShell();
      shell.deps[step] = vi.fn(async () => Promise.reject(new Error("no")));
      await startBinding(SOURCE, shell.deps, shell.hooks);
      expect(shell.hooks.openFailed).toHaveBeenCalledOnce();
      expect(shell.hooks.done).toHaveBeenCalledOnce();
      expect(shell.subscribed()).toBe(false);
      vi.advanceTimersByTime(BIND_TIMEOUT_MS);
      expect(shell.hooks.done).toHaveBeenCalledOnce();
    },
  );

  it("hands redirects to the newest attempt only; the older one's timer leaves the port alone", async () => {
    const first = fakeShell();
    await startBinding(SOURCE, first.deps, first.hooks);
    vi.advanceTimersByTime(1000);
    const second = fakeShell();
    await startBinding({ ...SOURCE, type: 11, state: "st-2" }, second.deps, second.hooks);
    expect(first.subscribed()).toBe(false);
    vi.advanceTimersByTime(BIND_TIMEOUT_MS - 1000);
    expect(first.hooks.done).toHaveBeenCalledOnce();
    expect(first.calls.filter((c) => c === "cancel 14201")).toHaveLength(1);
    await second.redirect("?code=c&state=st-2");
    expect(second.deps.exchange).toHaveBeenCalledWith("c", "st-2");
    expect(first.deps.exchange).not.toHaveBeenCalled();
  });
});
