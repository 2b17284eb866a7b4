// Identifiers of objects that the interface creates (records, senders, sessions, rules, ...).

// A random version-4 UUID where the web view offers one; otherwise base-36 milliseconds, "-" and
// base-36 random digits.
export function newId(): string {
  const cryptoApi = globalThis.crypto as Crypto | undefined;
  if (typeof cryptoApi?.randomUUID === "function") return cryptoApi.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}
