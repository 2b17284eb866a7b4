import { useRef } from "react";

// A ref holding the value of the latest render, for handlers that outlive the render that made them.
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

// The value made for the current key: made again only when the key changes, whatever the identity
// of the inputs it is made from (a new list with the same ids keeps the value made before).
export function useKeyedValue<T>(key: string, make: () => T): T {
  const held = useRef<{ key: string; value: T } | null>(null);
  if (held.current === null || held.current.key !== key) held.current = { key, value: make() };
  return held.current.value;
}
