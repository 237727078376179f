import { highlightPieces } from "./resultFormat";

export interface HighlightedProps {
  text: string;
  tokenized: string;
}

// A text with every hit of the search tokens marked, drawn like a cloud snippet's hits. The
// stretches between hits stay bare text, to keep a page of rows light to draw.
export function Highlighted({ text, tokenized }: HighlightedProps) {
  return (
    <>
      {highlightPieces(text, tokenized).map((piece, i) =>
        piece.hit ? (
          <mark key={i} className="rounded bg-red-800 px-0.5 text-red-100">
            {piece.text}
          </mark>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}
