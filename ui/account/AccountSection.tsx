// The settings section 账号: who is signed in on this computer and its device identifier.

import { useWindowState } from "../lib/windowState";

export interface AccountSectionProps {
  account: { registered?: boolean; phone?: string; deviceId?: string };
  onAccount: () => void;
}

export function AccountSection({ account, onAccount }: AccountSectionProps) {
  const phone = account.registered && account.phone ? account.phone : "未登录";
  return (
    <section className="settings-card">
      <h2>账号</h2>
      <dl className="settings-facts">
        <dt>手机号</dt>
        <dd>{phone}</dd>
        <dt>设备 ID</dt>
        <dd>
          <code>{account.deviceId ?? ""}</code>
        </dd>
      </dl>
      <div className="settings-actions">
        <button type="button" className="secondary-button" onClick={onAccount}>
          账号设置
        </button>
      </div>
    </section>
  );
}

// The section as the settings page shows it: the window's account and its dialog.
export function AccountSettingsSection() {
  const { account, openAccount } = useWindowState();
  return <AccountSection account={account} onAccount={openAccount} />;
}
