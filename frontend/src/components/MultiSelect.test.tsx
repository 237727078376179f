import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MultiSelect } from "./MultiSelect";

const options = [
  { value: "pdf", label: "PDF" },
  { value: "doc", label: "Word" },
  { value: "xls", label: "Excel" },
];

describe("MultiSelect", () => {
  it("shows labels inline up to maxInlineLabels, then the selected count", () => {
    const cases: [string[], string][] = [
      [[], "Please select"],
      [["pdf", "xls"], "PDF、Excel"],
      [["pdf", "doc", "xls"], "3 selected"],
      [["pdf", "md"], "PDF、md"],
    ];
    for (const [value, shown] of cases) {
      const { unmount } = render(<MultiSelect value={value} onChange={() => {}} options={options} maxInlineLabels={2} />);
      expect(screen.getByRole("button", { expanded: false }).textContent, value.join()).toBe(shown);
      unmount();
    }
  });

  it("ticks append at the end, unticks remove, clear empties; the value stays the caller's", () => {
    const onChange = vi.fn();
    render(<MultiSelect value={["xls"]} onChange={onChange} options={options} />);
    fireEvent.click(screen.getByRole("button", { expanded: false }));
    const boxes = screen.getAllByRole("checkbox");
    fireEvent.click(boxes[0]);
    expect(onChange).toHaveBeenLastCalledWith(["xls", "pdf"]);
    fireEvent.click(boxes[2]);
    expect(onChange).toHaveBeenLastCalledWith([]);
    fireEvent.click(screen.getByText("Clear"));
    expect(onChange).toHaveBeenLastCalledWith([]);
    expect(screen.getByRole("button", { expanded: true }).textContent).toBe("Excel");
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
