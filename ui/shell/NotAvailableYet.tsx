// What a page, section or dialog shows while the part of the program behind it is not available.

export function NotAvailableYet({ title }: { title: string }) {
  return (
    <section className="not-available" aria-label={title}>
      <h2>{title}</h2>
      <p>此功能尚未开放，当前版本暂不可用。</p>
    </section>
  );
}
