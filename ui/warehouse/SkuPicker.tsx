// The SKU picker of a record's cell: a button showing the bound SKU, and on double click, Enter or
// F2 a floating, searchable list of the enabled SKUs ordered by likeness to the recognised spec.
// One picker is open at a time; it hands its choice back and never writes the record.
import {
  useCallback,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { usePopoverDismissal } from "../lib/overlays";
import type { ManualCandidates } from "./matching";
import {
  SKU_DISPLAY_CHANGED_EVENT,
  loadSkuDisplayFields,
  pickerNote,
  pickerOptions,
  skuDisplayText,
  type SkuDisplayField,
  type SkuLike,
} from "./skuDisplay";
import { listWarehouseSkus } from "./skuList";
import type { WarehouseSku } from "./skuRecord";
import "./skuPicker.css";

export const SKU_PICKER_OPEN_EVENT = "velto-sku-picker-open";
const PANEL_WIDTH = 380;

export interface SkuPickerProps {
  value: string;
  snapshot?: SkuLike | null;
  recognisedSpec?: string;
  hint?: string;
  candidates?: ManualCandidates;
  onChange: (skuId: string) => void;
  onWarehouse?: () => void;
}

// One reading of the display fields for every picker of the page, where a grid holds one in every
// row: read once, and again when they change, with one listener for all.
let sharedFields: SkuDisplayField[] | null = null;
const fieldListeners = new Set<() => void>();

function onFieldsChanged(): void {
  sharedFields = null;
  for (const listener of fieldListeners) listener();
}

function subscribeFields(listener: () => void): () => void {
  if (fieldListeners.size === 0) {
    window.addEventListener(SKU_DISPLAY_CHANGED_EVENT, onFieldsChanged);
    // Read before anyone listened: the stored fields may have changed since.
    const stored = loadSkuDisplayFields();
    if (sharedFields !== null && JSON.stringify(stored) !== JSON.stringify(sharedFields)) sharedFields = stored;
  }
  fieldListeners.add(listener);
  return () => {
    fieldListeners.delete(listener);
    if (fieldListeners.size > 0) return;
    window.removeEventListener(SKU_DISPLAY_CHANGED_EVENT, onFieldsChanged);
    sharedFields = null;
  };
}

function fieldsSnapshot(): SkuDisplayField[] {
  return (sharedFields ??= loadSkuDisplayFields());
}

export function SkuPicker({
  value,
  snapshot,
  recognisedSpec = "",
  hint = "双击选择仓库规格",
  candidates,
  onChange,
  onWarehouse,
}: SkuPickerProps) {
  const pickerId = useId();
  const [open, setOpen] = useState(false);
  const [skus, setSkus] = useState<WarehouseSku[] | null>(null);
  const [error, setError] = useState("");
  const fields = useSyncExternalStore(subscribeFields, fieldsSnapshot);
  const [position, setPosition] = useState({ top: 8, left: 8 });
  const button = useRef<HTMLSpanElement>(null);
  const openRef = useRef(false);
  openRef.current = open;

  const close = useCallback(() => setOpen(false), []);

  const openPicker = () => {
    window.dispatchEvent(new CustomEvent(SKU_PICKER_OPEN_EVENT, { detail: { id: pickerId } }));
    const box = button.current?.getBoundingClientRect();
    if (box) {
      setPosition({
        top: Math.max(8, Math.min(box.bottom + 4, window.innerHeight - 330)),
        left: Math.max(8, Math.min(box.left, window.innerWidth - 390)),
      });
    }
    setOpen(true);
    setError("");
    listWarehouseSkus().then(
      (list) => {
        if (openRef.current) setSkus(list.filter((sku) => sku.enabled));
      },
      () => {
        if (openRef.current) setError("仓库读取失败，请关闭后重试");
      },
    );
  };

  const onKeyDown = (event: KeyboardEvent<HTMLSpanElement>) => {
    if (event.key === "Enter" || event.key === "F2") {
      event.preventDefault();
      openPicker();
    }
  };

  const bound = skus?.find((sku) => sku.id === value);
  const buttonText =
    skuDisplayText(bound, fields) ||
    skuDisplayText(snapshot, fields) ||
    (value ? "已绑定规格（双击修改）" : "请选择仓库规格");

  const choose = (skuId: string) => {
    setOpen(false);
    onChange(skuId);
  };

  return (
    <>
      {/* A span with a button's role and keys: a native button in every row of a grid costs the
          page much of its layout. */}
      <span
        ref={button}
        role="button"
        tabIndex={0}
        className="sku-picker-button"
        title={hint}
        onPointerDown={() => button.current?.focus()}
        onDoubleClick={openPicker}
        onKeyDown={onKeyDown}
      >
        {buttonText}
      </span>
      {open ? (
        <SkuPickerPanel
          pickerId={pickerId}
          value={value}
          skus={skus}
          error={error}
          fields={fields}
          position={position}
          recognisedSpec={recognisedSpec}
          candidates={candidates}
          anchorRef={button}
          onClose={close}
          onChoose={choose}
          onWarehouse={() => {
            setOpen(false);
            onWarehouse?.();
          }}
        />
      ) : null}
    </>
  );
}

interface SkuPickerPanelProps {
  pickerId: string;
  value: string;
  skus: WarehouseSku[] | null;
  error: string;
  fields: readonly SkuDisplayField[];
  position: { top: number; left: number };
  recognisedSpec: string;
  candidates?: ManualCandidates;
  anchorRef: RefObject<HTMLSpanElement | null>;
  onClose: () => void;
  onChoose: (skuId: string) => void;
  onWarehouse: () => void;
}

// The open list, a component of its own so that the closed picker of every row holds none of its
// state and listeners.
function SkuPickerPanel({
  pickerId,
  value,
  skus,
  error,
  fields,
  position,
  recognisedSpec,
  candidates,
  anchorRef,
  onClose,
  onChoose,
  onWarehouse,
}: SkuPickerPanelProps) {
  const [search, setSearch] = useState("");
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onOtherOpen = (event: Event) => {
      if ((event as CustomEvent<{ id: string }>).detail?.id !== pickerId) onClose();
    };
    window.addEventListener(SKU_PICKER_OPEN_EVENT, onOtherOpen);
    return () => window.removeEventListener(SKU_PICKER_OPEN_EVENT, onOtherOpen);
  }, [pickerId, onClose]);
  usePopoverDismissal({ open: true, panelRef: panel, anchorRef, onClose });

  const options = useMemo(
    () => pickerOptions(skus ?? [], search, recognisedSpec, candidates),
    [skus, search, recognisedSpec, candidates],
  );

  return createPortal(
    <div
      ref={panel}
      className="sku-picker-panel"
      style={{ top: position.top, left: position.left, width: PANEL_WIDTH }}
    >
      <input
        className="sku-picker-search"
        value={search}
        placeholder="搜索规格名 / 商品简称 / SKU编码"
        autoFocus
        onChange={(event) => setSearch(event.target.value)}
      />
      <p className="sku-picker-note">{pickerNote(candidates)}</p>
      {error ? <p role="alert">{error}</p> : null}
      <ul role="listbox" aria-label="启用的仓库规格" className="sku-picker-options">
        {options.map((sku) => (
          <li key={sku.id} role="option" aria-selected={sku.id === value} onClick={() => onChoose(sku.id)}>
            {skuDisplayText(sku, fields)}
          </li>
        ))}
      </ul>
      {options.length === 0 ? <p className="sku-picker-empty">没有匹配的规格。</p> : null}
      <div className="sku-picker-actions">
        <button type="button" onClick={() => onChoose("")}>
          清除选择
        </button>
        <button type="button" onClick={onWarehouse}>
          去仓库新增规格
        </button>
      </div>
    </div>,
    document.body,
  );
}
