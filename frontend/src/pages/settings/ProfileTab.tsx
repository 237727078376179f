import type { ProfileTabProps } from "./types";

export function ProfileTab(_props: ProfileTabProps) {
  return <section data-tab="profile" className="p-6" />;
}
