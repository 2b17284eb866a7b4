// For tests: a bridge object whose back end answers the account commands from memory, like the
// real back end in front of a control center. `fail` makes the next call of a command reject
// with a text; `calls` records every call in order.

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

export interface FakeAccountBackend {
  calls: RecordedCall[];
  accounts: Map<string, { name: string; pin: string; avatar: string }>;
  fail(command: string, error: string): void;
  // Replaces one command's answer for every later call.
  answer(command: string, reply: (args: Record<string, unknown>) => unknown): void;
  uninstall(): void;
}

export function installFakeAccountBackend(deviceId = "device-1"): FakeAccountBackend {
  const calls: RecordedCall[] = [];
  const accounts = new Map<string, { name: string; pin: string; avatar: string }>();
  const failures = new Map<string, string[]>();
  const overrides = new Map<string, (args: Record<string, unknown>) => unknown>();
  let token: string | null = null;

  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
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

  window.__PARCELORY_BRIDGE__ = {
    label: "main",
    invoke: async (name, args) => {
      calls.push({ name, args });
      const queued = failures.get(name);
      if (queued && queued.length > 0) throw queued.shift();
      const command = overrides.get(name) ?? commands[name];
      if (!command) throw `Command ${name} not found`;
      return command(args);
    },
    listen: () => () => {},
    channel: () => ({ __channel: 1 }),
  };

  return {
    calls,
    accounts,
    fail(command, error) {
      failures.set(command, [...(failures.get(command) ?? []), error]);
    },
    answer(command, reply) {
      overrides.set(command, reply);
    },
    uninstall() {
      delete window.__PARCELORY_BRIDGE__;
    },
  };
}
