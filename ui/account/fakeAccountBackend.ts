// For tests: the fake bridge with the account commands answered from memory, like the
// real back end in front of a control center. `fail` makes the next call of a command reject
// with a text; `calls` records every call in order.

import type { CommandName } from "../lib/commands";
import { installFakeBridge, type CommandHandlers, type RecordedCall } from "../lib/fakeBridge";

export type { RecordedCall };

export interface FakeAccountBackend {
  calls: RecordedCall[];
  accounts: Map<string, { name: string; pin: string; avatar: string }>;
  fail(command: string, error: string): void;
  // Replaces one command's answer for every later call.
  answer(command: string, reply: (args: Record<string, unknown>) => unknown): void;
  uninstall(): void;
}

export function installFakeAccountBackend(deviceId = "device-1"): FakeAccountBackend {
  const accounts = new Map<string, { name: string; pin: string; avatar: string }>();
  let token: string | null = null;

  const handlers: CommandHandlers = {
    get_device_id: () => deviceId,
    control_register: ({ phone, name, securityPin }) => {
      if (accounts.has(String(phone))) throw "account_already_exists";
      accounts.set(String(phone), { name: String(name), pin: String(securityPin), avatar: "" });
      token = `token-${phone}`;
      return { ok: true, device_access_token: token, user_phone: phone, user_name: name };
    },
    control_login: ({ phone, securityPin }) => {
      const account = accounts.get(String(phone));
      if (!account) throw "account_not_found";
      if (account.pin !== securityPin) throw "security_pin_incorrect";
      token = `token-${phone}`;
      return { ok: true, device_access_token: token, user_phone: phone, user_name: account.name };
    },
    control_account_profile: ({ phone, profile }) => {
      if (!token) throw "device_credential_upgrade_required";
      const account = accounts.get(String(phone));
      if (!account) throw "unauthorized";
      if (profile && typeof profile === "object") {
        const { name, avatar } = profile as Record<string, unknown>;
        account.name = typeof name === "string" ? name : "";
        account.avatar = typeof avatar === "string" ? avatar : "";
      }
      return { ok: true, user_phone: phone, user_name: account.name, avatar: account.avatar };
    },
    control_change_pin: ({ phone, oldPin, newPin }) => {
      if (!token) throw "device_credential_upgrade_required";
      const account = accounts.get(String(phone));
      if (!account) throw "unauthorized";
      if (account.pin !== oldPin) throw "security_pin_incorrect";
      account.pin = String(newPin);
      return { ok: true };
    },
    control_logout: () => {
      token = null;
      return null;
    },
  };

  const fake = installFakeBridge({ handlers });
  return {
    calls: fake.calls,
    accounts,
    fail: fake.fail,
    answer(command, reply) {
      fake.handle(command as CommandName, reply as never);
    },
    uninstall: fake.uninstall,
  };
}
