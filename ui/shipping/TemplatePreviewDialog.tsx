// The preview of a document template, with sample values or with one real formal order found
// by keyword. Read-only: no selection, no handles, no dragging.
import { useState } from "react";
import { Search } from "lucide-react";
import { Modal } from "../lib/Modal";
import { reportedError } from "./designerModel";
import { DocumentPaper } from "./DocumentPaper";
import type { DocumentTemplate } from "./documentModel";
import { searchFormalOrders, SEARCH_LIMIT } from "./templateCommands";
import { fromFormalOrder } from "../records/formalOrder";

type OrderRecord = Record<string, unknown>;

export interface TemplatePreviewDialogProps {
  template: DocumentTemplate;
  onClose(): void;
  onMessage(text: string): void;
  // The order center's conversion of a formal order into its record.
}

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

function resultLabel(order: OrderRecord): string {
  const name = textOf(order.recipient_name).trim() || "未命名";
  const tracking = textOf(order.tracking_number).trim();
  return `${name} · ${(tracking || textOf(order.detail_address)).slice(0, 24)}`;
}

export function TemplatePreviewDialog({ template, onClose, onMessage }: TemplatePreviewDialogProps) {
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<OrderRecord[]>([]);
  const [searching, setSearching] = useState(false);
  const [order, setOrder] = useState<OrderRecord | null>(null);

  const search = async () => {
    const keyword = query.trim();
    if (keyword === "") {
      setResults([]);
      return;
    }
    setSearching(true);
    try {
      const found = (await searchFormalOrders(keyword, SEARCH_LIMIT)).map(fromFormalOrder);
      setResults(found);
      if (found.length === 0) onMessage("没有搜索到匹配的正式订单。");
    } catch (error) {
      onMessage(`搜索正式订单失败：${reportedError(error)}`);
    } finally {
      setSearching(false);
    }
  };

  return (
    <Modal open title="砚舟自建单据预览（不是菜鸟正式面单 PDF 预览）" onClose={onClose} wide>
      <div className="tpl-preview">
        <div className="tpl-preview-bar">
          <span className="tpl-preview-source">
            取值来源：<strong>{order ? "本机真实订单" : "示例数据（虚构值）"}</strong>
          </span>
          <input
            type="search"
            aria-label="搜索真实订单"
            placeholder="搜索订单号 / 收件人 / 手机号 / 快递单号"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void search();
            }}
          />
          <button type="button" className="secondary-button" disabled={searching} onClick={() => void search()}>
            <Search size={14} aria-hidden />
            {searching ? "搜索中…" : "搜索真实订单"}
          </button>
          {order && (
            <button type="button" className="secondary-button" onClick={() => setOrder(null)}>
              回到示例数据
            </button>
          )}
        </div>
        {results.length > 0 && (
          <div className="tpl-preview-results" role="list" aria-label="搜索结果">
            {results.map((result, index) => (
              <button
                key={textOf(result.id) || index}
                type="button"
                role="listitem"
                className={result === order ? "token-button active" : "token-button"}
                onClick={() => setOrder(result)}
              >
                {resultLabel(result)}
              </button>
            ))}
          </div>
        )}
        <p className="tpl-hint">
          这是<strong>砚舟自建单据</strong>的版式预览，与菜鸟官方正式面单的 PDF 预览是两件事： 正式面单必须走「订单中心 → 查看面单」，由菜鸟云打印组件生成。
        </p>
        {order && <p className="tpl-hint">当前使用本机订单数据渲染（只在本机内存，不上传任何服务器）。</p>}
        <div className="tpl-preview-paper">
          <DocumentPaper template={template} zoom={1} order={order} label="预览纸张" />
        </div>
        <p className="tpl-hint">
          这里的二维码 / 条形码是真实可扫描编码（标准 QR Code / CODE128）， 与设计画布使用同一个渲染实现；能用扫码枪读到内容即可作为正式编码使用。
        </p>
        <p className="tpl-hint">
          边界：<strong>当前支持设计与预览</strong>；砚舟自建单据的正式打印将在「单据打印」功能里接入， 本轮不会把自建单据冒充成菜鸟正式面单，也不会去修改菜鸟面单主体。
        </p>
      </div>
    </Modal>
  );
}
