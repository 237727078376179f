// The icon of a cloud source, by its type or, failing that, its display name.
export const DRIVE_ICON = "/icons/drive.svg";
export const DROPBOX_ICON = "/icons/dropbox.svg";
export const FILE_ICON = "/file.svg";

export function sourceIcon(type: number, name = ""): string {
  if (type === 10 || /google\s*drive/i.test(name)) {
    return DRIVE_ICON;
  }
  if (type === 11 || /dropbox/i.test(name)) {
    return DROPBOX_ICON;
  }
  return FILE_ICON;
}
