import { NavigationSidebar } from "@/components/NavigationSidebar";

export function SettingsPage() {
  return (
    <div data-page="setting" className="flex h-screen bg-background">
      <NavigationSidebar currentPage="setting" />
      <main className="flex-1" />
    </div>
  );
}
