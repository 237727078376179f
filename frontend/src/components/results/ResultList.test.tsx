import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ResultItem } from "@/search/resultItem";

// Records every command; `answer` gives its reply.
const invoke = vi.fn();
let answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null);
vi.mock("@/lib/bridge", () => ({
  invoke: (cmd: string, args: unknown) => {
    invoke(cmd, args);
    return answer(cmd);
  },
}));
vi.mock("@/lib/platform", () => ({ isBrowserMode: false }));

const { ResultList } = await import("./ResultList");

const local = (path: string, extra: Partial<ResultItem> = {}): ResultItem => ({
  id: `local_${path}`,
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  content_snippet: null,
  mod_at: 1_700_000_000,
  size: 2048,
  is_dir: false,
  created_at: 1_700_000_000,
  source: "local",
  ...extra,
});

const cloud = (name: string, extra: Partial<ResultItem> = {}): ResultItem => ({
  id: `api_s1_${name}`,
  name,
  path: `Team/${name}`,
  content_snippet: null,
  mod_at: "1700000000",
  size: "1536",
  is_dir: false,
  created_at: "1700000000",
  source: "api",
  sourceType: 10,
  sourceTypeName: "Google Drive",
  ...extra,
});

type Props = Parameters<typeof ResultList>[0];

function show(data: ResultItem[], props: Partial<Props> = {}) {
  const onPageChange = vi.fn();
  const all: Props = { data, tokenized: "", page: 1, pageSize: 20, total: data.length, activeDataSource: "local", onPageChange, ...props };
  const view = render(<ResultList {...all} />);
  return { ...view, onPageChange, rerender: (next: Partial<Props>) => view.rerender(<ResultList {...all} {...next} />) };
}

const rows = () => screen.getAllByTestId("result-row");
const menu = () => screen.queryByRole("menu");
const flush = () => act(async () => {});

describe("ResultList rows", () => {
  beforeEach(() => {
    invoke.mockReset();
    answer = () => Promise.resolve(null);
  });

  it("shows a file's type, date and size, a folder's DIR without size", () => {
    show([local("/home/ann/archive.tar.gz", { size: 1024 }), local("/home/ann/photos", { is_dir: true })]);
    const [file, folder] = rows();
    expect(within(file).getByTestId("result-type").textContent).toBe("GZ");
    expect(within(file).getByTestId("result-size").textContent).toBe("1.00 KB");
    expect(within(file).getByTestId("result-date").textContent).toMatch(/^2023\/11\/1[45]$/);
    expect(within(folder).getByTestId("result-type").textContent).toBe("DIR");
    expect(within(folder).queryByTestId("result-size")).toBeNull();
  });

  it("marks the search tokens in names and local snippets", () => {
    show([local("/d/xabcx", { content_snippet: "an ABC inside" })], { tokenized: "ab abc" });
    const [row] = rows();
    const hits = (id: string) => [...within(row).getByTestId(id).querySelectorAll("mark")].map((m) => m.textContent);
    expect(hits("result-name")).toEqual(["abc"]);
    expect(within(row).getByTestId("result-name").textContent).toBe("xabcx");
    expect(hits("result-snippet")).toEqual(["ABC"]);
  });

  it("shows a cloud snippet's text and em hits only", () => {
    const snippet = 'the <em onclick="x()">budget</em> plan<script>window.__ran = true</script><img src="x" onerror="window.__ran = true">';
    show([cloud("Budget.docx", { content_snippet: snippet })], { activeDataSource: "cloud" });
    const box = screen.getByTestId("result-snippet");
    expect(box.className).toContain("api_content_snippet");
    expect(box.innerHTML).toBe("the <em>budget</em> plan");
    expect((window as { __ran?: boolean }).__ran).toBeUndefined();
  });

  it("opens a file after logging it, a folder in the file manager, a cloud row at its address", async () => {
    show([
      local("/home/ann/a b.txt"),
      local("/home/ann/photos", { is_dir: true }),
      cloud("Plan.docx", { url: "https://drive.example/plan" }),
      cloud("Gone.docx"),
    ]);
    for (const row of rows()) {
      fireEvent.click(row);
    }
    await flush();
    expect(invoke.mock.calls).toEqual([
      ["log_from_frontend", { level: "warn", message: "打开文件: /home/ann/a b.txt" }],
      ["plugin:opener|open_path", { path: "/home/ann/a b.txt" }],
      ["open_file_path", { kw: "/home/ann/photos" }],
      ["plugin:opener|open_url", { url: "https://drive.example/plan" }],
    ]);
  });

  it("keeps a failed open to the console", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    answer = (cmd) => (cmd === "log_from_frontend" ? Promise.resolve(null) : Promise.reject(new Error("no opener")));
    show([local("/home/ann/a.txt")]);
    fireEvent.click(rows()[0]);
    await flush();
    expect(error.mock.calls.map(([label, cause]) => [label, String(cause)])).toEqual([["打开文件失败:", "Error: no opener"]]);
  });
});

describe("ResultList menu", () => {
  beforeEach(() => {
    invoke.mockReset();
    answer = () => Promise.resolve(null);
  });

  it("opens the row's menu from its name, details or snippet, and never the default menu", () => {
    show([local("/home/ann/notes.md", { content_snippet: "some notes" })]);
    const row = rows()[0];
    for (const id of ["result-name", "result-details", "result-snippet"]) {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 60 });
      act(() => {
        within(row).getByTestId(id).dispatchEvent(event);
      });
      expect(event.defaultPrevented, id).toBe(true);
      expect(menu(), id).not.toBeNull();
      expect(menu()!.style.left).toBe("40px");
      fireEvent.keyDown(document, { key: "Escape" });
      expect(menu(), id).toBeNull();
    }
  });

  it("gives local rows folder and copy entries, cloud rows only open", async () => {
    show([local("/home/ann/notes.md"), cloud("Plan.docx", { url: "https://drive.example/plan" })]);
    fireEvent.contextMenu(rows()[0]);
    expect(within(menu()!).getAllByRole("menuitem").map((e) => e.textContent)).toEqual(["打开文件", "打开文件所在目录", "复制路径"]);
    fireEvent.click(screen.getByText("复制路径"));
    expect(menu()).toBeNull();
    fireEvent.contextMenu(rows()[0]);
    fireEvent.click(screen.getByText("打开文件所在目录"));
    fireEvent.contextMenu(rows()[1]);
    expect(within(menu()!).getAllByRole("menuitem").map((e) => e.textContent)).toEqual(["打开文件"]);
    fireEvent.click(screen.getByText("打开文件"));
    await flush();
    expect(invoke.mock.calls).toEqual([
      ["plugin:clipboard-manager|write_text", { text: "/home/ann/notes.md" }],
      ["open_file_path", { kw: "/home/ann/notes.md" }],
      ["plugin:opener|open_url", { url: "https://drive.example/plan" }],
    ]);
  });

  it("closes on a scroll of the list and on a change of page or tab", () => {
    const view = show([local("/home/ann/notes.md")], { total: 100 });
    const list = view.container.querySelector<HTMLElement>(".overflow-y-auto")!;
    fireEvent.contextMenu(rows()[0]);
    fireEvent.scroll(list);
    expect(menu()).toBeNull();
    fireEvent.contextMenu(rows()[0]);
    view.rerender({ page: 2 });
    expect(menu()).toBeNull();
    fireEvent.contextMenu(rows()[0]);
    view.rerender({ page: 2, activeDataSource: "cloud" });
    expect(menu()).toBeNull();
  });
});

describe("ResultList pager", () => {
  const items = () =>
    within(screen.getByRole("navigation"))
      .getAllByRole("listitem")
      .slice(1, -1)
      .map((li) => (li.textContent === "More pages" ? "…" : li.textContent));

  it("asks for other pages and marks the current one", () => {
    const view = show([local("/a")], { page: 5, total: 400 });
    expect(items()).toEqual(["1", "…", "3", "4", "5", "6", "7", "…", "20"]);
    expect(screen.getByText("5").getAttribute("aria-current")).toBe("page");
    fireEvent.click(screen.getByText("5"));
    fireEvent.click(screen.getByText("7"));
    fireEvent.click(screen.getByLabelText("Go to previous page"));
    fireEvent.click(screen.getByLabelText("Go to next page"));
    fireEvent.click(screen.getAllByText("More pages")[0]);
    expect(view.onPageChange.mock.calls).toEqual([[7], [4], [6]]);
  });

  it("with no rows counts one page and leaves both arrows inert", () => {
    const view = show([], { total: 0 });
    expect(items()).toEqual(["1"]);
    for (const label of ["Go to previous page", "Go to next page"]) {
      const arrow = screen.getByLabelText(label);
      expect(arrow.getAttribute("aria-disabled"), label).toBe("true");
      expect(arrow.className, label).toContain("opacity-40");
      fireEvent.click(arrow);
    }
    fireEvent.click(screen.getByText("1"));
    expect(view.onPageChange).not.toHaveBeenCalled();
  });
});
