// The editor of the local document templates (shipping, picking and packing notes): the list,
// the field and free element chips, the canvas with its toolbar, the selected element's
// properties and the preview. Every message goes to the host's callback.
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import {
  Ban,
  Barcode,
  CircleCheck,
  Copy,
  Eye,
  Image,
  ImagePlus,
  Minus,
  Plus,
  QrCode,
  Save,
  SaveAll,
  Square,
  Star,
  Table,
  Trash2,
  Type,
  Undo2,
} from "lucide-react";
import { isDesktopShell } from "../lib/desktopShell";
import { confirmDialog } from "../lib/dialogs";
import { DocumentPaper, type PaperGestures } from "./DocumentPaper";
import {
  DATA_FIELDS,
  elementKindLabel,
  FIELD_GROUPS,
  newElement,
  newElementId,
  TEMPLATE_TYPES,
  templateTypeLabel,
  type DocumentTemplate,
  type ElementConfig,
  type ElementKind,
  type TemplateElement,
} from "./documentModel";
import {
  copyOf,
  CUSTOM_PAPER,
  dragBox,
  emptyStacks,
  insertionPoint,
  moveLayer,
  nudgeBox,
  numberInput,
  PAPER_PRESETS,
  paperPresetOf,
  recordChange,
  redoStep,
  reportedError,
  saveInput,
  undoStep,
  ZOOMS,
  type Box,
  type Handle,
  type UndoStacks,
} from "./designerModel";
import { ElementProperties } from "./ElementProperties";
import { templatePictures } from "./pictureCache";
import {
  deletePrintTemplate,
  duplicatePrintTemplate,
  listPrintTemplates,
  pickTemplateImage,
  savePrintTemplate,
  setDefaultPrintTemplate,
} from "./templateCommands";
import { TemplatePreviewDialog } from "./TemplatePreviewDialog";
import { PX_PER_MM } from "./textFit";
import "./designer.css";

export interface TemplateDesignerProps {
  onMessage(text: string): void;
  // The order center's conversion of a formal order into its record, for the preview.
}

type Action = "save" | "saveAs" | "duplicate" | "delete" | "default";

const FREE_KINDS: ReadonlyArray<{ kind: ElementKind; Icon: typeof Type }> = [
  { kind: "text", Icon: Type },
  { kind: "line", Icon: Minus },
  { kind: "rect", Icon: Square },
  { kind: "qrcode", Icon: QrCode },
  { kind: "barcode", Icon: Barcode },
  { kind: "image", Icon: Image },
  { kind: "logo", Icon: ImagePlus },
  { kind: "table", Icon: Table },
];

const ACTION_NAMES: Record<"duplicate" | "delete" | "default", string> = {
  duplicate: "复制",
  delete: "删除",
  default: "设置默认",
};

function newTemplate(): DocumentTemplate {
  return {
    id: "",
    name: `${templateTypeLabel("shipping_note")}（新建）`,
    templateType: "shipping_note",
    paperWidthMm: 100,
    paperHeightMm: 180,
    orientation: "portrait",
    isDefault: false,
    enabled: true,
    items: [],
  };
}

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    target.tagName === "TEXTAREA" ||
    (target.tagName === "INPUT" && !["checkbox", "radio", "button"].includes((target as HTMLInputElement).type))
  );
}

interface Gesture {
  id: string;
  handle: Handle | null;
  start: Box;
  pointerX: number;
  pointerY: number;
  scale: number;
}

export function TemplateDesigner({ onMessage }: TemplateDesignerProps) {
  const [templates, setTemplates] = useState<DocumentTemplate[]>([]);
  const [loading, setLoading] = useState(true);
  const [editing, setEditing] = useState<DocumentTemplate | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [action, setAction] = useState<Action | null>(null);
  const [dirty, setDirty] = useState(false);
  const [stacks, setStacks] = useState<UndoStacks>(emptyStacks);
  const [previewOpen, setPreviewOpen] = useState(false);
  const clipboard = useRef<TemplateElement | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const message = useRef(onMessage);
  message.current = onMessage;
  const report = useCallback((text: string) => message.current(text), []);

  // The latest state for the key and pointer handlers, which are installed once.
  const latest = useRef({ editing, selectedId, stacks });
  latest.current = { editing, selectedId, stacks };

  const reload = useCallback(async () => {
    const list = await listPrintTemplates();
    setTemplates(list);
    return list;
  }, []);

  useEffect(() => {
    reload()
      .catch((error: unknown) => report(`读取单据模板失败：${reportedError(error)}`))
      .finally(() => setLoading(false));
  }, [reload, report]);

  const open = (template: DocumentTemplate | null, changed = false) => {
    setEditing(template);
    setSelectedId(null);
    setStacks(emptyStacks());
    setDirty(changed);
  };

  // Changes the open template's element list; recorded changes push the old list for undo first.
  const changeItems = useCallback((change: (items: TemplateElement[]) => TemplateElement[], record: boolean) => {
    const current = latest.current.editing;
    if (!current) return;
    if (record) setStacks((previous) => recordChange(previous, current.items));
    const next = { ...current, items: change(current.items) };
    latest.current.editing = next;
    setEditing(next);
    setDirty(true);
  }, []);

  const editTemplate = (patch: Partial<DocumentTemplate>) => {
    if (!editing) return;
    setEditing({ ...editing, ...patch });
    setDirty(true);
  };

  const addElement = (kind: ElementKind, fieldKey = "") => {
    if (!editing) return;
    const element = {
      ...newElement(kind, insertionPoint(editing.items.length, editing.paperHeightMm), fieldKey),
      zIndex: editing.items.length,
    };
    changeItems((items) => [...items, element], true);
    setSelectedId(element.id);
  };

  const addCopy = useCallback(
    (source: TemplateElement) => {
      const current = latest.current.editing;
      if (!current) return;
      const copy = copyOf(source, newElementId(), current.items.length);
      changeItems((items) => [...items, copy], true);
      setSelectedId(copy.id);
    },
    [changeItems],
  );

  const selected = editing?.items.find((item) => item.id === selectedId) ?? null;

  const duplicateSelected = useCallback(() => {
    const { editing: current, selectedId: id } = latest.current;
    const source = current?.items.find((item) => item.id === id);
    if (!source) return;
    addCopy(source);
    report("已复制组件。");
  }, [addCopy, report]);

  const deleteSelected = useCallback(() => {
    const id = latest.current.selectedId;
    if (!id) return;
    changeItems((items) => items.filter((item) => item.id !== id), true);
    setSelectedId(null);
  }, [changeItems]);

  const layer = (direction: 1 | -1) => {
    if (!selectedId) return;
    changeItems((items) => moveLayer(items, selectedId, direction), true);
  };

  const undo = useCallback(() => {
    const { editing: current, stacks: now } = latest.current;
    if (!current) return;
    const step = undoStep(now, current.items);
    if (!step) return;
    setStacks(step.stacks);
    setEditing({ ...current, items: step.items });
    setDirty(true);
  }, []);

  const redo = useCallback(() => {
    const { editing: current, stacks: now } = latest.current;
    if (!current) return;
    const step = redoStep(now, current.items);
    if (!step) return;
    setStacks(step.stacks);
    setEditing({ ...current, items: step.items });
    setDirty(true);
  }, []);

  const changeSelected = (patch: Partial<TemplateElement>) => {
    if (!selectedId) return;
    changeItems((items) => items.map((item) => (item.id === selectedId ? { ...item, ...patch } : item)), false);
  };
  const changeSelectedConfig = (patch: ElementConfig) => {
    if (!selectedId) return;
    changeItems(
      (items) =>
        items.map((item) => (item.id === selectedId ? { ...item, config: { ...item.config, ...patch } } : item)),
      false,
    );
  };

  // Keys of the canvas, never while the seller is typing.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isTyping(event.target) || !latest.current.editing) return;
      const command = event.metaKey || event.ctrlKey;
      const key = event.key.toLowerCase();
      if (command && key === "z") {
        event.preventDefault();
        if (event.shiftKey) redo();
        else undo();
        return;
      }
      const { editing: current, selectedId: id } = latest.current;
      const element = current?.items.find((item) => item.id === id);
      if (!current || !element) return;
      if (command && key === "d") {
        event.preventDefault();
        duplicateSelected();
      } else if (command && key === "c") {
        clipboard.current = structuredClone(element);
        report("已复制组件，可切换模板后粘贴。");
      } else if (command && key === "v") {
        if (clipboard.current) {
          event.preventDefault();
          addCopy(clipboard.current);
        }
      } else if (event.key === "Delete" || event.key === "Backspace") {
        event.preventDefault();
        deleteSelected();
      } else if (!command) {
        const moved = nudgeBox(element, event.key, event.shiftKey, {
          width: current.paperWidthMm,
          height: current.paperHeightMm,
        });
        if (!moved) return;
        event.preventDefault();
        changeItems(
          (items) => items.map((item) => (item.id === element.id ? { ...item, x: moved.x, y: moved.y } : item)),
          false,
        );
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [addCopy, changeItems, deleteSelected, duplicateSelected, redo, report, undo]);

  // Paste needs the clipboard even when no element is selected.
  useEffect(() => {
    const onPaste = (event: KeyboardEvent) => {
      if (isTyping(event.target) || !latest.current.editing || latest.current.selectedId) return;
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "v" && clipboard.current) {
        event.preventDefault();
        addCopy(clipboard.current);
      }
    };
    window.addEventListener("keydown", onPaste);
    return () => window.removeEventListener("keydown", onPaste);
  }, [addCopy]);

  const gestures = useMemo<PaperGestures>(
    () => ({
      onElementPointerDown(event: ReactPointerEvent, id: string, handle: Handle | null) {
        const current = latest.current.editing;
        const element = current?.items.find((item) => item.id === id);
        if (!current || !element || event.button !== 0) return;
        // No default action, so no text is selected while dragging; the keys then belong to the canvas.
        event.preventDefault();
        if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
        setSelectedId(id);
        setStacks((previous) => recordChange(previous, current.items));
        gesture.current = {
          id,
          handle,
          start: { x: element.x, y: element.y, width: element.width, height: element.height },
          pointerX: event.clientX,
          pointerY: event.clientY,
          scale: PX_PER_MM * zoomRef.current,
        };
      },
      onPaperPointerDown() {
        setSelectedId(null);
      },
    }),
    [],
  );
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;

  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const active = gesture.current;
      const current = latest.current.editing;
      if (!active || !current) return;
      const dx = (event.clientX - active.pointerX) / active.scale;
      const dy = (event.clientY - active.pointerY) / active.scale;
      const box = dragBox(active.start, active.handle ?? "move", dx, dy, {
        width: current.paperWidthMm,
        height: current.paperHeightMm,
      });
      changeItems((items) => items.map((item) => (item.id === active.id ? { ...item, ...box } : item)), false);
    };
    const onUp = () => {
      gesture.current = null;
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
    };
  }, [changeItems]);

  const pickImage = async () => {
    try {
      const picked = await pickTemplateImage();
      if (!picked) return;
      templatePictures.clear();
      changeSelectedConfig({ text: picked.path });
      report("已导入本机图片（图片保存在本机应用目录，不会上传服务器）。");
    } catch (error) {
      report(`选择图片失败：${reportedError(error)}`);
    }
  };

  const save = async (asCopy: boolean) => {
    if (!editing) return;
    if (!isDesktopShell()) {
      report("当前不是桌面版，无法保存到本机数据库。");
      return;
    }
    if (editing.name.trim() === "") {
      report("模板名称不能为空。");
      return;
    }
    setAction(asCopy ? "saveAs" : "save");
    try {
      const saved = await savePrintTemplate(saveInput(editing, asCopy));
      await reload();
      open(saved);
      report(asCopy ? `已另存为新模板：${saved.name}` : `已保存模板：${saved.name}（${saved.items.length} 个组件）`);
    } catch (error) {
      report(`保存模板失败：${reportedError(error)}`);
    } finally {
      setAction(null);
    }
  };

  const templateAction = async (kind: "duplicate" | "delete" | "default") => {
    if (!editing) return;
    if (editing.id === "") {
      report("请先保存模板，再执行该操作。");
      return;
    }
    if (
      kind === "delete" &&
      !(await confirmDialog(`确定删除模板「${editing.name}」吗？该模板的组件会一并删除，已保存的正式订单不受影响。`))
    )
      return;
    setAction(kind);
    try {
      if (kind === "duplicate") {
        const copy = await duplicatePrintTemplate(editing.id, "");
        await reload();
        open(copy);
        report(`已复制为「${copy.name}」，副本默认不设为默认模板。`);
      } else if (kind === "delete") {
        await deletePrintTemplate(editing.id);
        await reload();
        open(null);
        report("模板已删除。");
      } else {
        await setDefaultPrintTemplate(editing.id);
        await reload();
        setEditing({ ...editing, isDefault: true });
        report(`已把「${editing.name}」设为该单据类型的默认模板。`);
      }
      setDirty(false);
    } catch (error) {
      report(`${ACTION_NAMES[kind]}模板失败：${reportedError(error)}`);
    } finally {
      setAction(null);
    }
  };

  const toggleEnabled = () => {
    if (!editing) return;
    const enabled = !editing.enabled;
    editTemplate({ enabled });
    report(enabled ? "已标记为启用；保存后生效。" : "已标记为停用；保存后生效。");
  };

  const paperId = editing ? paperPresetOf(editing.paperWidthMm, editing.paperHeightMm) : CUSTOM_PAPER;
  const stateText = dirty ? "有未保存的修改" : editing?.id ? "已保存" : "尚未保存到数据库";
  const busy = action !== null;

  return (
    <div className="tpl-designer">
      <section className="tpl-rules" aria-label="面单设计 · 能力边界">
        <h3>面单设计 · 能力边界</h3>
        <ul>
          <li>
            <strong>菜鸟官方标准面单主体</strong>（物流商标识、条码、路由、收寄件核心区域）：由菜鸟 / 快递公司维护，
            <strong>砚舟不修改</strong>，本页也不提供编辑入口。
          </li>
          <li>
            <strong>商家自定义区</strong>：需菜鸟官方云打印模板编辑器发布；权限不足时砚舟只提供官方入口，不伪造接口。
          </li>
          <li>
            <strong>砚舟发货单 / 拣货单 / 配货单</strong>：属于砚舟自建单据，本设计器可完整编辑并存入本机数据库。
          </li>
        </ul>
      </section>
      <div className="tpl-columns">
        <aside className="tpl-side tpl-left">
          <div className="tpl-side-head">
            <h4>模板管理（{templates.length}）</h4>
            <button type="button" className="secondary-button" onClick={() => open(newTemplate(), true)}>
              <Plus size={14} aria-hidden />
              新建
            </button>
          </div>
          {loading ? (
            <p className="tpl-muted">正在读取…</p>
          ) : templates.length === 0 ? (
            <p className="tpl-muted">还没有砚舟自建单据模板。点「新建」开始设计第一张发货单。</p>
          ) : (
            <ul className="tpl-list" aria-label="模板列表">
              {templates.map((template) => (
                <li key={template.id}>
                  <button
                    type="button"
                    className={editing?.id === template.id ? "tpl-list-entry active" : "tpl-list-entry"}
                    onClick={() => open(structuredClone(template))}
                  >
                    <span className="tpl-list-name">{template.name}</span>
                    <span className="tpl-list-meta">
                      {templateTypeLabel(template.templateType)}
                      {template.isDefault && <span className="tpl-badge">默认</span>}
                      {!template.enabled && <span className="tpl-badge muted">已停用</span>}
                      <span>{template.items.length}组件</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <h4>字段组件</h4>
          {FIELD_GROUPS.map((group) => (
            <div key={group} className="tpl-chip-group">
              <span className="tpl-chip-group-name">{group}</span>
              <div className="tpl-chips">
                {DATA_FIELDS.filter((field) => field.group === group).map((field) => (
                  <button
                    key={field.key}
                    type="button"
                    className="token-button"
                    title={`添加「${field.label}」`}
                    disabled={!editing}
                    onClick={() => addElement("field", field.key)}
                  >
                    {field.label}
                  </button>
                ))}
              </div>
            </div>
          ))}
          <h4>自由组件</h4>
          <div className="tpl-chips">
            {FREE_KINDS.map(({ kind, Icon }) => (
              <button
                key={kind}
                type="button"
                className="token-button"
                disabled={!editing}
                onClick={() => addElement(kind)}
              >
                <Icon size={14} aria-hidden />
                {elementKindLabel(kind)}
              </button>
            ))}
          </div>
        </aside>
        <section className="tpl-middle">
          <div className="tpl-toolbar">
            <label className="tpl-prop inline">
              <span>模板名称</span>
              <input
                type="text"
                placeholder="例如：砚舟发货单（默认）"
                value={editing?.name ?? ""}
                disabled={!editing}
                onChange={(event) => editTemplate({ name: event.target.value })}
              />
            </label>
            <label className="tpl-prop inline">
              <span>单据类型</span>
              <select
                value={editing?.templateType ?? "shipping_note"}
                disabled={!editing}
                onChange={(event) => editTemplate({ templateType: event.target.value })}
              >
                {TEMPLATE_TYPES.map((type) => (
                  <option key={type.type} value={type.type}>
                    {type.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="tpl-prop inline">
              <span>纸张</span>
              <select
                value={paperId}
                disabled={!editing}
                onChange={(event) => {
                  const preset = PAPER_PRESETS.find((entry) => entry.id === event.target.value);
                  if (preset) editTemplate({ paperWidthMm: preset.width, paperHeightMm: preset.height });
                }}
              >
                {PAPER_PRESETS.map((preset) => (
                  <option key={preset.id} value={preset.id}>
                    {preset.label}
                  </option>
                ))}
                <option value={CUSTOM_PAPER}>自定义宽高</option>
              </select>
            </label>
            <div className="tpl-prop inline">
              <span>宽 × 高（mm）</span>
              <span className="tpl-size">
                <input
                  type="number"
                  aria-label="纸张宽（mm）"
                  step={1}
                  min={10}
                  max={2000}
                  disabled={!editing}
                  value={String(editing?.paperWidthMm ?? "")}
                  onChange={(event) =>
                    editing && editTemplate({ paperWidthMm: numberInput(event.target.value, editing.paperWidthMm) })
                  }
                />
                ×
                <input
                  type="number"
                  aria-label="纸张高（mm）"
                  step={1}
                  min={10}
                  max={2000}
                  disabled={!editing}
                  value={String(editing?.paperHeightMm ?? "")}
                  onChange={(event) =>
                    editing && editTemplate({ paperHeightMm: numberInput(event.target.value, editing.paperHeightMm) })
                  }
                />
              </span>
            </div>
            <label className="tpl-prop inline">
              <span>缩放</span>
              <select value={String(zoom)} onChange={(event) => setZoom(Number(event.target.value))}>
                {ZOOMS.map((factor) => (
                  <option key={factor} value={String(factor)}>
                    {Math.round(factor * 100)}%
                  </option>
                ))}
              </select>
            </label>
            <div className="tpl-toolbar-actions">
              <button
                type="button"
                className="secondary-button"
                disabled={!editing || busy}
                onClick={() => void templateAction("duplicate")}
              >
                <Copy size={14} aria-hidden />
                复制
              </button>
              <button
                type="button"
                className="secondary-button"
                disabled={!editing?.id || busy}
                onClick={() => void templateAction("default")}
              >
                <Star size={14} aria-hidden />
                设为默认
              </button>
              <button type="button" className="secondary-button" disabled={!editing} onClick={toggleEnabled}>
                {editing?.enabled === false ? <CircleCheck size={14} aria-hidden /> : <Ban size={14} aria-hidden />}
                {editing?.enabled === false ? "启用" : "停用"}
              </button>
              <button
                type="button"
                className="danger-button"
                disabled={!editing?.id || busy}
                onClick={() => void templateAction("delete")}
              >
                <Trash2 size={14} aria-hidden />
                删除
              </button>
            </div>
          </div>
          <div className="tpl-canvas" aria-label="设计画布">
            {editing ? (
              <DocumentPaper
                template={editing}
                zoom={zoom}
                selectedId={selectedId}
                gestures={gestures}
                label="设计纸张"
              />
            ) : (
              <p className="tpl-muted">请选择左侧模板，或点「新建」开始设计砚舟自建单据。</p>
            )}
          </div>
          <div className="tpl-footer">
            <span className="tpl-state">{editing ? stateText : ""}</span>
            <button
              type="button"
              className="secondary-button"
              disabled={!editing || stacks.undo.length === 0}
              onClick={undo}
            >
              <Undo2 size={14} aria-hidden />
              撤销
            </button>
            <button type="button" className="secondary-button" disabled={!editing} onClick={() => setPreviewOpen(true)}>
              <Eye size={14} aria-hidden />
              预览
            </button>
            <button
              type="button"
              className="secondary-button"
              disabled={!editing || busy}
              onClick={() => void save(true)}
            >
              <SaveAll size={14} aria-hidden />
              另存为
            </button>
            <button
              type="button"
              className="primary-button"
              disabled={!editing || busy}
              onClick={() => void save(false)}
            >
              <Save size={14} aria-hidden />
              {action === "save" ? "保存中…" : "保存"}
            </button>
          </div>
        </section>
        <aside className="tpl-side tpl-right" aria-label="组件属性">
          <h4>组件属性</h4>
          {selected ? (
            <ElementProperties
              key={selected.id}
              element={selected}
              onChange={changeSelected}
              onConfig={changeSelectedConfig}
              onPickImage={() => void pickImage()}
              onLayer={layer}
              onDuplicate={duplicateSelected}
              onDelete={deleteSelected}
            />
          ) : (
            <p className="tpl-muted">在画布上选中一个组件后可编辑它的位置、尺寸、字体与对齐。</p>
          )}
        </aside>
      </div>
      {previewOpen && editing && (
        <TemplatePreviewDialog template={editing} onClose={() => setPreviewOpen(false)} onMessage={report} />
      )}
    </div>
  );
}
