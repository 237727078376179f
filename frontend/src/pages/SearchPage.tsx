export function SearchPage() {
  return <main className="page" data-page="search" />;
}
