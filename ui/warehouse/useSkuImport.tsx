// The products tab's import tools: saving the blank template, choosing and reading a workbook,
// and the open import preview. The busy flag is the tab's own, shared with saving a new SKU.

import { type ReactNode, useRef, useState } from "react";
import { errorText } from "../lib/errors";
import type { ImportSource } from "./importFields";
import { saveImportTemplate } from "./importTemplate";
import { ImportPreview } from "./ImportPreview";
import { shrinkSkuPicture } from "./skuPicture";
import type { WarehouseSku } from "./skuRecord";
import { readSkuSpreadsheet } from "./spreadsheetReader";

export interface SkuImportOptions {
  busy: boolean;
  setBusy: (busy: boolean) => void;
  skus: readonly WarehouseSku[];
  setMessage: (message: string) => void;
  reload: () => Promise<void>;
}

export interface SkuImport {
  buttons: ReactNode;
  panel: ReactNode;
}

export function useSkuImport({ busy, setBusy, skus, setMessage, reload }: SkuImportOptions): SkuImport {
  const [source, setSource] = useState<ImportSource | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const downloadTemplate = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const path = await saveImportTemplate();
      setMessage(path ? "空白导入模板已保存。红色表头为必填，其他列可增删或移动。" : "已取消保存导入模板。");
    } catch (error) {
      setMessage(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const read = async (file: File) => {
    setBusy(true);
    setMessage("正在读取 Excel 并准备导入预览，请稍候…");
    try {
      const read = await readSkuSpreadsheet(file, shrinkSkuPicture);
      setSource(read);
      setMessage(`已读取 ${read.rows.length} 条，请在下方确认列对应关系并修正数据；尚未入库。`);
    } catch (error) {
      setMessage(`读取失败：${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const buttons = (
    <>
      <button type="button" disabled={busy || source !== null} onClick={() => fileInput.current?.click()}>
        {busy ? "正在处理…" : "批量导入 Excel"}
      </button>
      <button type="button" disabled={busy} onClick={() => void downloadTemplate()}>
        下载批量导入模板
      </button>
      <input
        ref={fileInput}
        type="file"
        accept=".xlsx"
        hidden
        aria-label="选择 Excel 文件"
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file) void read(file);
        }}
      />
    </>
  );

  const panel = source ? (
    <ImportPreview
      source={source}
      existingSkus={skus}
      shrink={shrinkSkuPicture}
      onCancelled={() => {
        setSource(null);
        setMessage("已取消导入，未写入任何货品。");
      }}
      onImported={async (count) => {
        setSource(null);
        setMessage(`已导入 ${count} 个货品到本机仓库。`);
        try {
          await reload();
        } catch (error) {
          setMessage(
            `已导入 ${count} 个货品，但列表刷新失败，请重新打开仓库查看，不要重复导入。原因：${errorText(error)}`,
          );
        }
      }}
    />
  ) : null;

  return { buttons, panel };
}
