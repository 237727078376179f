import { describe, expect, it } from "vitest";
import { formatDate, formatSize, highlightPieces, pageCount, pageItems, sanitizeSnippet, typeLabel } from "./resultFormat";

// Pieces written as text with the hits in brackets: "x[abc]x".
const marked = (text: string, tokenized: string) =>
  highlightPieces(text, tokenized)
    .map((piece) => (piece.hit ? `[${piece.text}]` : piece.text))
    .join("");

describe("highlightPieces", () => {
  it("marks the longest token at each place, ignoring case and pattern characters", () => {
    const cases: [string, string, string][] = [
      ["xabcx", "abc ab", "x[abc]x"],
      ["xabcx", "ab abc", "x[abc]x"],
      ["Report.docx", "report", "[Report].docx"],
      ["a(b) c(b)", "(b)", "a[(b)] c[(b)]"],
      ["*.txt and a.txt", "*.txt", "[*.txt] and a.txt"],
      ["ab.c abxc", "b.c", "a[b.c] abxc"],
      ["报告2024年度报告", "报告", "[报告]2024年度[报告]"],
      ["abab", "ab", "[ab][ab]"],
      ["no match here", "zzz", "no match here"],
    ];
    for (const [text, tokenized, expected] of cases) {
      expect(marked(text, tokenized), `${text} / ${tokenized}`).toBe(expected);
    }
  });

  it("leaves the text plain without tokens", () => {
    for (const tokenized of ["", " ", "   ", null, undefined]) {
      expect(highlightPieces("Report.docx", tokenized), String(tokenized)).toEqual([{ text: "Report.docx", hit: false }]);
    }
    expect(highlightPieces("", "abc")).toEqual([]);
  });
});

describe("row formats", () => {
  it("gives the type after the last inner dot, DIR for a folder, - otherwise", () => {
    const cases: [string, string, boolean, string][] = [
      ["README", "/a/README", false, "-"],
      [".bashrc", "/a/.bashrc", false, "-"],
      ["name.", "/a/name.", false, "-"],
      ["archive.tar.gz", "/a/archive.tar.gz", false, "GZ"],
      ["Report.docx", "/a/Report.docx", false, "DOCX"],
      ["photos.2024", "/a/photos.2024", true, "DIR"],
      ["", "/a/notes.md", false, "MD"],
    ];
    for (const [name, path, isDir, expected] of cases) {
      expect(typeLabel(name, path, isDir), name || path).toBe(expected);
    }
  });

  it("writes sizes with two decimals in the largest unit below the value", () => {
    const cases: [number | string | null, string][] = [
      [0, "0 B"],
      ["", "0 B"],
      ["many", "0 B"],
      [null, "0 B"],
      [512, "512.00 B"],
      [1023, "1023.00 B"],
      [1024, "1.00 KB"],
      [1536, "1.50 KB"],
      ["1048576", "1.00 MB"],
      [1024 ** 4, "1.00 TB"],
      [2 * 1024 ** 5, "2048.00 TB"],
    ];
    for (const [size, expected] of cases) {
      expect(formatSize(size, false), String(size)).toBe(expected);
    }
    expect(formatSize(4096, true)).toBe("");
  });

  it("writes the modification date in local time as YYYY/MM/DD", () => {
    const local = new Date(2024, 2, 7, 23, 59, 0);
    expect(formatDate(Math.floor(local.getTime() / 1000))).toBe("2024/03/07");
    expect(formatDate(String(Math.floor(local.getTime() / 1000)))).toBe("2024/03/07");
    expect(formatDate("NaN")).toBe("-");
    expect(formatDate("")).toBe("-");
  });
});

describe("pager items", () => {
  it("lists every page up to nine, else the ends and two around the current one", () => {
    const E = "…";
    const cases: [number, number, (number | string)[]][] = [
      [1, 9, [1, 2, 3, 4, 5, 6, 7, 8, 9]],
      [1, 10, [1, 2, 3, E, 10]],
      [5, 20, [1, E, 3, 4, 5, 6, 7, E, 20]],
      [16, 20, [1, E, 14, 15, 16, 17, 18, E, 20]],
      [18, 20, [1, E, 16, 17, 18, 19, 20]],
      [4, 20, [1, 2, 3, 4, 5, 6, E, 20]],
      [20, 20, [1, E, 18, 19, 20]],
    ];
    for (const [page, pages, expected] of cases) {
      const items = pageItems(page, pages).map((item) => (item === "ellipsis" ? E : item));
      expect(items, `${page} of ${pages}`).toEqual(expected);
    }
  });

  it("counts at least one page", () => {
    const cases: [number, number, number][] = [
      [0, 20, 1],
      [1, 20, 1],
      [20, 20, 1],
      [21, 20, 2],
      [400, 20, 20],
    ];
    for (const [total, size, expected] of cases) {
      expect(pageCount(total, size), `${total}/${size}`).toBe(expected);
    }
  });
});

describe("sanitizeSnippet", () => {
  it("keeps only bare em hits and the text of other elements", () => {
    const cases: [string, string][] = [
      ['<em class="x" onclick="alert(1)">budget</em> plan', "<em>budget</em> plan"],
      ["a<script>alert(1)</script>b", "ab"],
      ['<img src=x onerror="alert(1)">see <em>budget</em>', "see <em>budget</em>"],
      ["<style>em{color:red}</style><b>bold <em>hit</em></b>", "bold <em>hit</em>"],
      ["<!-- note -->text<svg><text>drawn</text></svg>", "text"],
      ['<a href="javascript:alert(1)">link</a> &amp; <i>it</i>', "link &amp; it"],
    ];
    for (const [html, expected] of cases) {
      expect(sanitizeSnippet(html), html).toBe(expected);
    }
  });
});
