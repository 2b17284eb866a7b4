// The window event that asks for the support-contact dialog, from any screen, with an optional
// message saying what did not work.

export const CONTACT_SUPPORT_EVENT = "velto-contact-support";
export const SUPPORT_WECHAT = "brenmoor-kefu";

export interface ContactSupportDetail {
  message?: string;
}

export function requestSupportContact(message?: string): void {
  const detail: ContactSupportDetail = message ? { message } : {};
  window.dispatchEvent(new CustomEvent(CONTACT_SUPPORT_EVENT, { detail }));
}

// The message of an event's detail; a bare text is taken as the message too.
export function supportMessageOf(detail: unknown): string {
  if (typeof detail === "string") return detail;
  if (typeof detail === "object" && detail !== null) {
    const message = (detail as ContactSupportDetail).message;
    if (typeof message === "string") return message;
  }
  return "";
}
