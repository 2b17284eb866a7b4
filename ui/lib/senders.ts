// The sender (customer) list as the frame reads it, until the customer list itself is available:
// the stored list is only read here, never written, so its owner finds it as it was.

import type { SenderSummary } from "./generalSettings";
import { readStoredJson } from "./storage";

export const SENDERS_KEY = "parcelory_senders_v2";

export function readSenderList(): SenderSummary[] {
  const stored = readStoredJson(SENDERS_KEY, []);
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((item): item is Record<string, unknown> => typeof item === "object" && item !== null && typeof item.id === "string")
    .map((item) => ({
      id: item.id as string,
      enabled: item.enabled !== false,
      customerAlias: typeof item.customerAlias === "string" ? item.customerAlias : "",
      name: typeof item.name === "string" ? item.name : "",
    }));
}
