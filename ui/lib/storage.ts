// Local storage as the interface uses it: every key holds JSON text, reading never fails, and a
// failed write reaches the caller, who decides how to tell the user.

function storage(): Storage {
  // Touching window.localStorage itself throws when storage is disabled.
  return window.localStorage;
}

// The parsed value under `key`, of whatever type the text holds; `fallback` when the key is
// missing or empty, storage is unavailable, or the text is not JSON. Callers check the shape.
export function readStoredJson<T>(key: string, fallback: T): unknown {
  try {
    const text = storage().getItem(key);
    if (text === null || text === "") return fallback;
    return JSON.parse(text) as unknown;
  } catch {
    return fallback;
  }
}

// Stores the JSON text of `value` under `key`. Throws when storage is full or unavailable.
export function writeStoredJson(key: string, value: unknown): void {
  storage().setItem(key, JSON.stringify(value));
}
