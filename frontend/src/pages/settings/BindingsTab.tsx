import type { BindingsTabProps } from "./types";

export function BindingsTab(_props: BindingsTabProps) {
  return <section data-tab="bindings" className="p-6" />;
}
