// Identifiers of objects that the interface creates (records, senders, sessions, rules, ...).

// randomUUID costs about 30 µs a call in Chromium, and a parse run names every record it makes:
// where the web view offers it, the same version-4 UUIDs are made from random bytes drawn 4 KiB
// at a time from the same source.
const POOL_BYTES = 4096;
const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, "0"));
let pool: Uint8Array | null = null;
let used = POOL_BYTES;

function pooledUuid(cryptoApi: Crypto): string {
  if (pool === null || used === POOL_BYTES) {
    pool ??= new Uint8Array(POOL_BYTES);
    cryptoApi.getRandomValues(pool);
    used = 0;
  }
  const b = pool.subarray(used, used + 16);
  used += 16;
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  let text = "";
  for (let i = 0; i < 16; i++) {
    text += HEX[b[i]];
    if (i === 3 || i === 5 || i === 7 || i === 9) text += "-";
  }
  return text;
}

// A random version-4 UUID where the web view offers one; otherwise base-36 milliseconds, "-" and
// base-36 random digits.
export function newId(): string {
  const cryptoApi = globalThis.crypto as Crypto | undefined;
  if (typeof cryptoApi?.randomUUID === "function") {
    return typeof cryptoApi.getRandomValues === "function" ? pooledUuid(cryptoApi) : cryptoApi.randomUUID();
  }
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}
