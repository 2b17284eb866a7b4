// The template designer's pure rules: paper presets, gestures on the canvas (move and resize
// with snapping, minimum size and clamping to the paper), where new elements go, layers, the
// undo stacks, number inputs, the save input and the text of a failure.

import { errorText } from "../lib/errors";
import type { DocumentTemplate, TemplateElement } from "./documentModel";
import type { PrintTemplateSaveInput } from "./templateCommands";

export const PAPER_PRESETS = [
  { id: "a4", label: "A4（210 × 297）", width: 210, height: 297 },
  { id: "a5", label: "A5（148 × 210）", width: 148, height: 210 },
  { id: "100x180", label: "100 × 180", width: 100, height: 180 },
  { id: "100x150", label: "100 × 150", width: 100, height: 150 },
] as const;

export const CUSTOM_PAPER = "custom";
export const ZOOMS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;
export const FONT_FAMILIES = ["", "PingFang SC", "Songti SC", "Heiti SC", "Microsoft YaHei", "SimSun", "Arial", "Helvetica"] as const;
export const SNAP_MM = 0.5;
export const MIN_SIZE_MM = 2;
export const UNDO_LIMIT = 50;

export function paperPresetOf(width: number, height: number): string {
  return PAPER_PRESETS.find((preset) => Math.abs(preset.width - width) <= 0.5 && Math.abs(preset.height - height) <= 0.5)?.id ?? CUSTOM_PAPER;
}

export const snap = (value: number) => Math.round(value / SNAP_MM) * SNAP_MM;

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Paper {
  width: number;
  height: number;
}

export function clampToPaper(box: Box, paper: Paper): Box {
  return {
    ...box,
    x: Math.min(Math.max(0, box.x), Math.max(0, paper.width - box.width)),
    y: Math.min(Math.max(0, box.y), Math.max(0, paper.height - box.height)),
  };
}

// The box after the pointer travelled dx, dy millimetres from where a move or a resize started.
export function dragBox(start: Box, gesture: "move" | Handle, dx: number, dy: number, paper: Paper): Box {
  if (gesture === "move") return clampToPaper({ ...start, x: snap(start.x + dx), y: snap(start.y + dy) }, paper);
  const box = { ...start };
  if (gesture.includes("e")) box.width = snap(start.width + dx);
  if (gesture.includes("s")) box.height = snap(start.height + dy);
  if (gesture.includes("w")) {
    box.width = snap(start.width - dx);
    box.x = snap(start.x + dx);
  }
  if (gesture.includes("n")) {
    box.height = snap(start.height - dy);
    box.y = snap(start.y + dy);
  }
  if (box.width < MIN_SIZE_MM) {
    box.width = MIN_SIZE_MM;
    if (gesture.includes("w")) box.x = start.x + start.width - MIN_SIZE_MM;
  }
  if (box.height < MIN_SIZE_MM) {
    box.height = MIN_SIZE_MM;
    if (gesture.includes("n")) box.y = start.y + start.height - MIN_SIZE_MM;
  }
  return clampToPaper(box, paper);
}

// Arrow keys: 1 mm, or 5 mm with Shift, kept on the paper.
export function nudgeBox(box: Box, key: string, fast: boolean, paper: Paper): Box | null {
  const step = fast ? 5 : 1;
  const moves: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
  const move = moves[key];
  if (!move) return null;
  return clampToPaper({ ...box, x: box.x + move[0], y: box.y + move[1] }, paper);
}

export function insertionPoint(elementCount: number, paperHeight: number): { x: number; y: number } {
  return { x: 5, y: Math.min(5 + 9 * elementCount, Math.max(5, paperHeight - 15)) };
}

export function copyOf(element: TemplateElement, id: string, zIndex: number): TemplateElement {
  return { ...element, id, x: element.x + 2, y: element.y + 2, zIndex, config: structuredClone(element.config) };
}

// Swaps the element with its neighbour above (+1) or below (−1), then numbers every zIndex anew.
export function moveLayer(items: readonly TemplateElement[], id: string, direction: 1 | -1): TemplateElement[] {
  const sorted = [...items].sort((a, b) => a.zIndex - b.zIndex);
  const index = sorted.findIndex((item) => item.id === id);
  const other = index + direction;
  if (index >= 0 && other >= 0 && other < sorted.length) [sorted[index], sorted[other]] = [sorted[other], sorted[index]];
  return sorted.map((item, zIndex) => (item.zIndex === zIndex ? item : { ...item, zIndex }));
}

// -- undo --

export interface UndoStacks {
  undo: TemplateElement[][];
  redo: TemplateElement[][];
}

export const emptyStacks = (): UndoStacks => ({ undo: [], redo: [] });

// Before a recorded change: the list goes on the undo stack (once), the redo stack empties.
export function recordChange(stacks: UndoStacks, items: TemplateElement[]): UndoStacks {
  const top = stacks.undo[stacks.undo.length - 1];
  const undo = top === items ? stacks.undo : [...stacks.undo, items].slice(-UNDO_LIMIT);
  return { undo, redo: [] };
}

export function undoStep(stacks: UndoStacks, current: TemplateElement[]): { stacks: UndoStacks; items: TemplateElement[] } | null {
  if (stacks.undo.length === 0) return null;
  const items = stacks.undo[stacks.undo.length - 1];
  return { items, stacks: { undo: stacks.undo.slice(0, -1), redo: [current, ...stacks.redo].slice(0, UNDO_LIMIT) } };
}

export function redoStep(stacks: UndoStacks, current: TemplateElement[]): { stacks: UndoStacks; items: TemplateElement[] } | null {
  if (stacks.redo.length === 0) return null;
  const [items, ...redo] = stacks.redo;
  return { items, stacks: { undo: [...stacks.undo, current].slice(-UNDO_LIMIT), redo } };
}

// -- inputs --

// The number typed into an input: below 0 becomes 0; text that is no number keeps `current`.
export function numberInput(text: string, current: number): number {
  if (text.trim() === "") return current;
  const value = Number(text);
  if (!Number.isFinite(value)) return current;
  return Math.max(0, value);
}

export function saveInput(template: DocumentTemplate, asCopy: boolean): PrintTemplateSaveInput {
  const name = asCopy ? `${template.name.trim() || "模板"} 副本` : template.name.trim();
  return {
    id: asCopy ? "" : template.id,
    name,
    templateType: template.templateType,
    paperWidthMm: template.paperWidthMm,
    paperHeightMm: template.paperHeightMm,
    orientation: template.orientation,
    isDefault: asCopy ? false : template.isDefault,
    enabled: template.enabled,
    items: template.items.map((item) => (asCopy ? { ...item, id: "" } : item)),
  };
}

// A failure's text for a report: secrets after token=, secret= or appsecret= masked, 200 at most.
export function reportedError(error: unknown): string {
  const text = errorText(error)
    .replace(/\b(appsecret|secret|token)=\S+/gi, "$1=***")
    .slice(0, 200);
  return text === "" ? "未知错误" : text;
}
