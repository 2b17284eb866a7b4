import { describe, expect, it } from "vitest";
import { assignSlots } from "./rowSlots";

const slotsOf = (map: ReadonlyMap<string, number>) => Object.fromEntries(map);

describe("row slots", () => {
  const cases: Array<{ name: string; before: Record<string, number>; ids: string[]; want: Record<string, number> }> = [
    { name: "first rows take slots in order", before: {}, ids: ["a", "b"], want: { a: 0, b: 1 } },
    {
      name: "a new page writes into the slots of the rows it replaces, in order",
      before: { a: 0, b: 1, c: 2 },
      ids: ["x", "y", "z"],
      want: { x: 0, y: 1, z: 2 },
    },
    {
      name: "a deleted row frees its slot and the others keep theirs",
      before: { a: 0, b: 1, c: 2 },
      ids: ["a", "c"],
      want: { a: 0, c: 2 },
    },
    {
      name: "sorted rows keep their own slots",
      before: { a: 0, b: 1, c: 2 },
      ids: ["c", "b", "a"],
      want: { c: 2, b: 1, a: 0 },
    },
    {
      name: "kept rows stay, newcomers fill the freed slots and then new ones",
      before: { a: 0, b: 1, c: 2 },
      ids: ["b", "x", "y", "z"],
      want: { b: 1, x: 0, y: 2, z: 3 },
    },
    {
      name: "a longer page after a shorter one never hands out a slot in use",
      before: { b: 1 },
      ids: ["x", "b", "y"],
      want: { x: 2, b: 1, y: 3 },
    },
  ];
  it.each(cases)("$name", ({ before, ids, want }) => {
    const slots = assignSlots(new Map(Object.entries(before)), ids);
    expect(slotsOf(slots)).toEqual(want);
    expect(new Set(slots.values()).size).toBe(ids.length);
  });
});
