// The account on this computer: the stored sign-in under `parcelory_account_v1`, the state the
// root hands to the account screens, and the sign-up, sign-in and sign-out actions. The device
// token itself lives in the back end; local storage only remembers who signed in, so the two can
// disagree (a remembered sign-in whose token is gone), which `credentialUpgradeRequired` reports.

import { invokeCommand, isDesktopShell } from "../lib/bridge";
import { readStoredJson, writeStoredJson } from "../lib/storage";

export const ACCOUNT_STORAGE_KEY = "parcelory_account_v1";

export interface StoredAccount {
  registered: boolean;
  phone?: string;
  name?: string;
}

export interface AccountState {
  registered: boolean;
  phone?: string;
  name?: string;
  avatar?: string;
  deviceId: string;
  controlCenterReachable: boolean;
  credentialUpgradeRequired: boolean;
}

export const INITIAL_ACCOUNT_STATE: AccountState = {
  registered: false,
  deviceId: "正在生成…",
  controlCenterReachable: false,
  credentialUpgradeRequired: false,
};

import type { AccountProfile } from "../lib/commands";

export type { AccountProfile };

const CREDENTIAL_UPGRADE_CODE = "device_credential_upgrade_required";

// The back end's texts for a control center that could not be reached at all.
const UNREACHABLE_TEXTS = [
  "控制中心请求超时，请检查网络或代理后重试",
  "无法建立控制中心安全连接，请检查网络、系统时间或代理",
  "控制中心网络请求失败，请稍后重试",
  "无法初始化控制中心连接",
];

export const MAINLAND_MOBILE = /^1[3-9]\d{9}$/;

// Keeps the digits of what was typed, at most `max` of them.
export function digitsOnly(text: string, max: number): string {
  return text.replace(/\D/g, "").slice(0, max);
}

// A server user name is URI-encoded; a text that does not decode is shown as it came.
export function decodeUserName(raw: string): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

// 1 to 10 characters, each a CJK ideograph, an ASCII letter or an ASCII digit.
export function isValidUserName(name: string): boolean {
  return /^[\u4e00-\u9fffA-Za-z0-9]{1,10}$/.test(name);
}

function textOrUndefined(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

export function readStoredAccount(): StoredAccount {
  const stored = readStoredJson(ACCOUNT_STORAGE_KEY, null);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { registered: false };
  const record = stored as Record<string, unknown>;
  return {
    registered: record.registered === true,
    phone: textOrUndefined(record.phone),
    name: textOrUndefined(record.name),
  };
}

// Remembers a sign-up or sign-in reply: the server's phone and name, each falling back to the
// stored one only when the reply lacks it (an empty text replaces it).
export function recordAccountResponse(response: unknown): StoredAccount {
  const reply = (typeof response === "object" && response !== null ? response : {}) as Record<string, unknown>;
  const stored = readStoredAccount();
  const pick = (value: unknown, fallback: string | undefined) =>
    value === undefined || value === null ? fallback : typeof value === "string" ? value : String(value);
  const next: StoredAccount = {
    registered: true,
    phone: pick(reply.user_phone, stored.phone),
    name: pick(reply.user_name, stored.name),
  };
  writeStoredJson(ACCOUNT_STORAGE_KEY, next);
  return next;
}

interface ProfileAnswer {
  name?: string;
  avatar?: string;
}

// The last profile answer of this run per phone, kept for loads that do not refresh and for the
// times the control center cannot be reached.
const lastProfiles = new Map<string, ProfileAnswer>();

export function forgetProfileAnswers(): void {
  lastProfiles.clear();
}

function profileAnswer(profile: AccountProfile): ProfileAnswer {
  const rawName = textOrUndefined(profile.user_name);
  return { name: rawName ? decodeUserName(rawName) : undefined, avatar: textOrUndefined(profile.avatar) };
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The account state of this computer. With `refresh` (the account dialog, after sign-up or
// sign-in) the control center is always asked for the profile; without it (start-up) a profile
// answer of this run is reused. Only a failure to read the device identifier fails the load.
export async function loadAccountState(refresh: boolean): Promise<AccountState> {
  if (!isDesktopShell()) return { ...INITIAL_ACCOUNT_STATE, deviceId: "仅桌面版生成" };
  const deviceId = await invokeCommand("get_device_id");
  const stored = readStoredAccount();
  const signedOut: AccountState = { ...INITIAL_ACCOUNT_STATE, deviceId };
  if (!stored.registered || !stored.phone) return signedOut;

  const phone = stored.phone;
  const state: AccountState = { ...signedOut, registered: true, phone, name: stored.name ?? "" };
  const cached = lastProfiles.get(phone);
  if (!refresh && cached) return { ...state, ...withName(cached, state.name), controlCenterReachable: true };

  try {
    const profile = await readAccountProfile(phone);
    const answer = profileAnswer(profile ?? {});
    lastProfiles.set(phone, answer);
    return { ...state, ...withName(answer, state.name), controlCenterReachable: true };
  } catch (error) {
    const text = errorText(error);
    if (text.includes(CREDENTIAL_UPGRADE_CODE)) return { ...state, credentialUpgradeRequired: true };
    const unreachable = UNREACHABLE_TEXTS.includes(text);
    const kept = cached ? withName(cached, state.name) : {};
    return { ...state, ...kept, controlCenterReachable: !unreachable };
  }
}

function withName(answer: ProfileAnswer, fallbackName: string | undefined): ProfileAnswer {
  return { name: answer.name || fallbackName, avatar: answer.avatar };
}

// The control center's profile of a signed-in phone, as it is now.
export function readAccountProfile(phone: string): Promise<AccountProfile> {
  return invokeCommand("control_account_profile", { phone, profile: null });
}

export async function saveAccountProfile(phone: string, profile: { name: string; avatar: string }): Promise<void> {
  await invokeCommand("control_account_profile", { phone, profile });
}

export async function changeSecurityPin(phone: string, oldPin: string, newPin: string): Promise<void> {
  await invokeCommand("control_change_pin", { phone, oldPin, newPin });
}

export async function registerAccount(phone: string, name: string, securityPin: string): Promise<AccountState> {
  const response = await invokeCommand("control_register", { phone, name, securityPin });
  recordAccountResponse(response);
  return loadAccountState(true);
}

export async function signIn(phone: string, securityPin: string): Promise<AccountState> {
  const response = await invokeCommand("control_login", { phone, securityPin });
  recordAccountResponse(response);
  return loadAccountState(true);
}

export async function signOut(): Promise<AccountState> {
  await invokeCommand("control_logout", {});
  writeStoredJson(ACCOUNT_STORAGE_KEY, { registered: false });
  return loadAccountState(false);
}
