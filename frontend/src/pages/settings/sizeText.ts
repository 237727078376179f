const UNITS = ["B", "KB", "MB", "GB"];

// The size with one decimal in the largest unit (of 1024 steps) that keeps it at least 1.
export function sizeText(bytes: number): string {
  const unit = bytes >= 1 ? Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1) : 0;
  return `${(bytes / 1024 ** unit).toFixed(1)} ${UNITS[unit]}`;
}
