// A context's value stays the same object while its data stays the same. Whenever a context gets a
// new value, React visits every part of the tree below the provider that skips drawing, to look
// for readers; below the window's providers that is every row of a long grid, on every drawing of
// the root (a cell edit, a key typed into the parser page's text box).
import { useRef } from "react";

type Fields = Record<string, unknown>;

/**
 * `value`, or the object offered before while every field but the functions is the same. Functions
 * are offered as stand-ins that call the latest ones, so an owner that makes new closures on every
 * drawing keeps its value; a function that comes or goes is a change of data.
 */
export function useStableValue<T extends object | null>(value: T): T {
  // Written while drawing, so that the tree below calls the latest functions even while it draws.
  const latest = useRef(value);
  latest.current = value;
  const offered = useRef<{ source: T; value: T; standIns: Map<string, (...args: unknown[]) => unknown> } | null>(null);
  const before = offered.current;
  if (before && sameData(before.source, value)) return before.value;
  if (value === null) {
    offered.current = { source: value, value, standIns: before?.standIns ?? new Map() };
    return value;
  }
  const standIns = before?.standIns ?? new Map<string, (...args: unknown[]) => unknown>();
  const made: Fields = {};
  for (const [key, field] of Object.entries(value)) {
    if (typeof field !== "function") {
      made[key] = field;
      continue;
    }
    let standIn = standIns.get(key);
    if (!standIn) {
      standIn = (...args: unknown[]) => {
        const current = (latest.current as Fields | null)?.[key];
        return typeof current === "function" ? (current as (...a: unknown[]) => unknown)(...args) : undefined;
      };
      standIns.set(key, standIn);
    }
    made[key] = standIn;
  }
  offered.current = { source: value, value: made as T, standIns };
  return made as T;
}

function sameData(before: object | null, after: object | null): boolean {
  if (before === after) return true;
  if (before === null || after === null) return false;
  const keys = Object.keys(after);
  if (keys.length !== Object.keys(before).length) return false;
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(before, key)) return false;
    const [a, b] = [(before as Fields)[key], (after as Fields)[key]];
    if (typeof a === "function" && typeof b === "function") continue;
    if (!Object.is(a, b)) return false;
  }
  return true;
}
