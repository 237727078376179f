// The result list alone on a page, with 100 rows per page of long names and snippets, and a
// plain list of the same names beside it as the floor of what drawing 100 rows costs. The
// bench calls window.__bench.change(kind) and reads the time it took.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import "@/styles.css";
import { ResultList } from "@/components/results/ResultList";
import type { ResultItem } from "@/search/resultItem";

const ROWS = 100;
const TOKENS = "quarterly budget report 2024 预算";
const WORDS = ["quarterly", "budget", "overview", "report", "2024", "final", "预算", "draft", "review", "team", "notes", "summary"];

function words(seed: number, count: number) {
  const out: string[] = [];
  for (let i = 0; i < count; ++i) {
    out.push(WORDS[(seed * 7 + i * 13) % WORDS.length]);
  }
  return out.join(" ");
}

function rows(page: number): ResultItem[] {
  return Array.from({ length: ROWS }, (_, i) => {
    const n = page * ROWS + i;
    const cloud = i % 2 === 1;
    const name = `${words(n, 14)} ${n}.docx`;
    const snippet = cloud
      ? words(n + 1, 30).replace(/budget|report/g, (hit) => `<em>${hit}</em>`)
      : words(n + 1, 30);
    return {
      id: `${cloud ? "api" : "local"}_${n}`,
      name,
      path: `${cloud ? "Team" : "/home/ann/Documents"}/${words(n + 2, 8).replace(/ /g, "/")}/${name}`,
      content_snippet: snippet,
      mod_at: 1_700_000_000 + n,
      size: 1000 + n * 977,
      is_dir: false,
      created_at: 1_700_000_000,
      source: cloud ? "api" : "local",
      sourceType: cloud ? 10 : undefined,
      sourceTypeName: cloud ? "Google Drive" : undefined,
      url: cloud ? `https://drive.example/${n}` : undefined,
    };
  });
}

type Kind = "list" | "plain";
let turn: (kind: Kind) => void = () => {};

function Bench() {
  const [state, setState] = useState<{ kind: Kind; page: number }>({ kind: "list", page: 1 });
  // Every change draws rows never drawn before, as paging through results does.
  turn = (kind) => setState((s) => ({ kind, page: s.page + 1 }));
  const data = rows(state.page);
  if (state.kind === "plain") {
    return (
      <div className="h-full overflow-y-auto">
        {data.map((item) => (
          <div key={item.id} data-plain-row className="p-4 text-sm">
            {item.name}
          </div>
        ))}
      </div>
    );
  }
  return (
    <ResultList
      data={data}
      tokenized={TOKENS}
      page={state.page}
      pageSize={ROWS}
      total={ROWS * 40}
      activeDataSource="local"
      onPageChange={() => {}}
    />
  );
}

createRoot(document.getElementById("root")!).render(<Bench />);

// One page change: the commit and the style and layout it causes, and the time until the frame
// after it has been drawn.
window.__bench = {
  async change(kind: Kind) {
    const start = performance.now();
    flushSync(() => turn(kind));
    const committed = performance.now();
    void document.body.offsetHeight;
    const laidOut = performance.now();
    await new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const frame = performance.now() - start;
    // The rows below the first screen follow in later frames: the longest gap between two
    // frames until all are there.
    let longest = 0;
    let last = performance.now();
    while (document.querySelectorAll("[data-testid=result-row], [data-plain-row]").length < ROWS) {
      await new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }
    return { commit: committed - start, work: laidOut - start, frame, filling: longest };
  },
};

declare global {
  interface Window {
    __bench: { change(kind: Kind): Promise<{ commit: number; work: number; frame: number; filling: number }> };
  }
}
