// The previous/next pager under the import and export record lists, which page without a total.
export function ExportPager({
  page,
  hasMore,
  loading,
  onPage,
}: {
  page: number;
  hasMore: boolean;
  loading: boolean;
  onPage: (page: number) => void;
}) {
  return (
    <footer className="export-pager">
      <button
        type="button"
        className="secondary-button"
        disabled={page <= 1 || loading}
        onClick={() => onPage(page - 1)}
      >
        上一页
      </button>
      <span>第 {page} 页</span>
      <button
        type="button"
        className="secondary-button"
        disabled={!hasMore || loading}
        onClick={() => onPage(page + 1)}
      >
        下一页
      </button>
    </footer>
  );
}
