// The workbench's records with their undo history: an undo and a redo stack of whole lists, ten
// each. Typing in one field is one step: an edit marked to coalesce, made while the same editable
// element still has the focus as the previous one, adds no new step. A transaction makes every
// change inside it one step.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AddressRecord } from "../records/address_record";

export const UNDO_LIMIT = 10;

type Records = AddressRecord[];
export type RecordsUpdate = Records | ((current: Records) => Records);

export interface RecordHistory {
  records: Records;
  // Reads the newest list, also between a change and the next render.
  current: () => Records;
  setRecords: (next: RecordsUpdate, options?: { coalesce?: boolean; record?: boolean }) => void;
  transaction: (steps: () => void) => void;
  undo: () => void;
  redo: () => void;
  // Shows a list with no history before it.
  reset: (records: Records) => void;
  // Takes back the step that showed `list` while that list is still shown: the list before it
  // comes back and nothing is left to redo. Answers whether it did.
  withdraw: (list: Records) => boolean;
  canUndo: boolean;
  canRedo: boolean;
}

const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "range", "file", "reset", "image"]);

// A text field, a text area or content-editable text: where typing happens.
export function isEditableElement(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(element.type);
  if (element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

function sameList(a: Records, b: Records): boolean {
  return a.length === b.length && a.every((record, i) => record === b[i]);
}

function pushLimited(stack: Records[], list: Records): Records[] {
  const next = [...stack, list];
  return next.length > UNDO_LIMIT ? next.slice(next.length - UNDO_LIMIT) : next;
}

export function useRecordHistory(initial: Records = []): RecordHistory {
  const [records, setShown] = useState<Records>(initial);
  const [stacks, setStacks] = useState<{ undo: Records[]; redo: Records[] }>({ undo: [], redo: [] });
  const currentRef = useRef(records);
  const stacksRef = useRef(stacks);
  const depth = useRef(0);
  const lastEdited = useRef<Element | null>(null);

  const show = useCallback((list: Records) => {
    currentRef.current = list;
    setShown(list);
  }, []);
  const setStackState = useCallback((next: { undo: Records[]; redo: Records[] }) => {
    stacksRef.current = next;
    setStacks(next);
  }, []);

  // Leaving a field ends its step.
  useEffect(() => {
    const forget = () => {
      lastEdited.current = null;
    };
    document.addEventListener("focusout", forget, true);
    return () => document.removeEventListener("focusout", forget, true);
  }, []);

  const setRecords = useCallback(
    (update: RecordsUpdate, options: { coalesce?: boolean; record?: boolean } = {}) => {
      const before = currentRef.current;
      const next = typeof update === "function" ? update(before) : update;
      if (sameList(before, next)) return;
      if ((options.record ?? true) && depth.current === 0) {
        const focused = document.activeElement;
        const editable = isEditableElement(focused) ? focused : null;
        const { undo } = stacksRef.current;
        if (options.coalesce && editable && editable === lastEdited.current) {
          setStackState({ undo, redo: [] });
        } else {
          setStackState({ undo: pushLimited(undo, before), redo: [] });
        }
        lastEdited.current = options.coalesce ? editable : null;
      }
      show(next);
    },
    [setStackState, show],
  );

  const transaction = useCallback(
    (steps: () => void) => {
      if (depth.current > 0) {
        steps();
        return;
      }
      const before = currentRef.current;
      depth.current = 1;
      try {
        steps();
      } finally {
        depth.current = 0;
      }
      if (!sameList(before, currentRef.current)) {
        setStackState({ undo: pushLimited(stacksRef.current.undo, before), redo: [] });
        lastEdited.current = null;
      }
    },
    [setStackState],
  );

  const undo = useCallback(() => {
    const { undo: done, redo } = stacksRef.current;
    const previous = done[done.length - 1];
    if (!previous) return;
    setStackState({ undo: done.slice(0, -1), redo: pushLimited(redo, currentRef.current) });
    lastEdited.current = null;
    show(previous);
  }, [setStackState, show]);

  const redo = useCallback(() => {
    const { undo: done, redo } = stacksRef.current;
    const next = redo[redo.length - 1];
    if (!next) return;
    setStackState({ undo: pushLimited(done, currentRef.current), redo: redo.slice(0, -1) });
    lastEdited.current = null;
    show(next);
  }, [setStackState, show]);

  const reset = useCallback(
    (list: Records) => {
      setStackState({ undo: [], redo: [] });
      lastEdited.current = null;
      show(list);
    },
    [setStackState, show],
  );

  const withdraw = useCallback(
    (list: Records) => {
      const { undo: done, redo } = stacksRef.current;
      const previous = done[done.length - 1];
      if (currentRef.current !== list || !previous) return false;
      setStackState({ undo: done.slice(0, -1), redo });
      lastEdited.current = null;
      show(previous);
      return true;
    },
    [setStackState, show],
  );

  const current = useCallback(() => currentRef.current, []);

  return {
    records,
    current,
    setRecords,
    transaction,
    undo,
    redo,
    reset,
    withdraw,
    canUndo: stacks.undo.length > 0,
    canRedo: stacks.redo.length > 0,
  };
}
