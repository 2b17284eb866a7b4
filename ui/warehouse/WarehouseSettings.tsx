// The warehouse settings section: what the SKU picker shows, and when stock is deducted.
import { useState } from "react";
import { errorText } from "../lib/errors";
import { DEDUCTION_MODES, saveDeductionMode, type StockDeductionMode } from "./skuCommands";
import { loadSkuDisplayFields, saveSkuDisplayFields, SKU_DISPLAY_FIELDS, type SkuDisplayField } from "./skuDisplay";

export interface WarehouseSettingsProps {
  mode: StockDeductionMode;
  onMode: (mode: StockDeductionMode) => void;
  setMessage: (message: string) => void;
}

export function WarehouseSettings({ mode, onMode, setMessage }: WarehouseSettingsProps) {
  const [fields, setFields] = useState<SkuDisplayField[]>(loadSkuDisplayFields);

  const toggle = (field: SkuDisplayField, on: boolean) => {
    const next = on ? [...fields.filter((id) => id !== field), field] : fields.filter((id) => id !== field);
    if (next.length === 0) return;
    setFields(next);
    saveSkuDisplayFields(next);
  };

  const changeMode = async (next: StockDeductionMode) => {
    onMode(next);
    try {
      await saveDeductionMode(next);
      setMessage("仓库库存设置已保存，仅影响设置生效后的新业务事件。");
    } catch (error) {
      setMessage(errorText(error));
    }
  };

  return (
    <section className="warehouse-settings" aria-label="仓库设置">
      <fieldset>
        <legend>规格选择器显示内容</legend>
        <p className="sku-toolbar-hint">至少保留一项；搜索始终同时匹配规格名称、货品简称和 SKU 编码。</p>
        {SKU_DISPLAY_FIELDS.map((field) => {
          const on = fields.includes(field.id);
          return (
            <label key={field.id}>
              <input
                type="checkbox"
                checked={on}
                disabled={on && fields.length === 1}
                onChange={(event) => toggle(field.id, event.target.checked)}
              />
              {field.label}
            </label>
          );
        })}
      </fieldset>
      <label className="warehouse-mode">
        库存扣减时机
        <select value={mode} onChange={(event) => void changeMode(event.target.value as StockDeductionMode)}>
          {DEDUCTION_MODES.map((choice) => (
            <option key={choice.id} value={choice.id}>
              {choice.label}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}
