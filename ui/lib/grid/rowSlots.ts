// Each block of the grid's body draws its rows in slots. A row keeps its slot for as long as it is
// shown in the block; a row that comes in takes the slot of one that left, in order, so a new page
// of rows (a filter change) or a sort is written into the rows already drawn instead of tearing a
// thousand rows down and building them again. Rows that stay in a block keep their own slots.

/** Each row id's slot, given the slots of the rows shown before. */
export function assignSlots(before: ReadonlyMap<string, number>, ids: readonly string[]): Map<string, number> {
  const shown = new Set(ids);
  const freed: number[] = [];
  let next = 0;
  for (const [id, slot] of before) {
    if (!shown.has(id)) freed.push(slot);
    next = Math.max(next, slot + 1);
  }
  freed.sort((a, b) => a - b);
  const slots = new Map<string, number>();
  let reused = 0;
  for (const id of ids) {
    const kept = before.get(id);
    if (kept !== undefined) slots.set(id, kept);
    else if (reused < freed.length) slots.set(id, freed[reused++]);
    else slots.set(id, next++);
  }
  return slots;
}
