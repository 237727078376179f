import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocalIndexStatus } from "./LocalIndexStatus";

describe("LocalIndexStatus", () => {
  it("counts the walk's files until it is complete, then the index's", () => {
    const cases: [number, string][] = [
      [0, "Indexed: 20 local files"],
      [99, "Indexed: 20 local files"],
      [100, "Indexed: 12,345 local files"],
    ];
    for (const [percent, text] of cases) {
      const { unmount } = render(<LocalIndexStatus percent={percent} totalFiles={12345} indexedFiles={20} />);
      expect(screen.getByTestId("local-index-status").textContent, String(percent)).toBe(text);
      unmount();
    }
  });
});
