// The account dialog "寄单匣账号": sign-up and sign-in while signed out; the account summary, the
// profile and PIN forms and sign-out while signed in. The root runs the actions (one at a time)
// and hands back the busy flag and the error text.

import { useCallback, useEffect, useState } from "react";
import { Modal } from "../lib/Modal";
import {
  decodeUserName,
  digitsOnly,
  MAINLAND_MOBILE,
  readAccountProfile,
  type AccountProfile,
  type AccountState,
} from "./account";
import { AccountProfileForm } from "./AccountProfileForm";
import { SupportContactDialog } from "./SupportContactDialog";
import { requestSupportContact } from "./supportContact";
import "./account.css";

export interface AccountDialogProps {
  open: boolean;
  onClose: () => void;
  account: AccountState;
  busy: boolean;
  error: string;
  onRegister: (phone: string, name: string, securityPin: string) => void;
  onSignIn: (phone: string, securityPin: string) => void;
  onSignOut: () => void;
  // After the profile or PIN form saved: reload the account state.
  onAccountChanged?: () => void;
}

const NOT_REGISTERED_TEXTS = ["账号不存在，请先注册。", "账号不存在，请注册。"];

function supportText(error: string): string {
  return NOT_REGISTERED_TEXTS.includes(error) ? "账号未注册，请先注册。" : error;
}

export function AccountDialog(props: AccountDialogProps) {
  const { open, onClose, account, error } = props;

  // Every new error also opens the support contact (it listens only while the dialog is shown).
  useEffect(() => {
    if (error) requestSupportContact(supportText(error));
  }, [error]);

  return (
    <Modal open={open} title="寄单匣账号" wide onClose={onClose}>
      {account.registered ? <SignedInView {...props} /> : <SignedOutView {...props} />}
      <SupportContactDialog />
    </Modal>
  );
}

function SignedOutView({ account, busy, error, onRegister, onSignIn }: AccountDialogProps) {
  const [mode, setMode] = useState<"register" | "login">("register");
  const [name, setName] = useState("");
  const [phone, setPhone] = useState("");
  const [pin, setPin] = useState("");
  const [confirmPin, setConfirmPin] = useState("");

  const registering = mode === "register";
  const phoneOk = MAINLAND_MOBILE.test(phone);
  const pinOk = /^\d{6}$/.test(pin);
  const enabled = !busy && phoneOk && pinOk && (!registering || (name.trim() !== "" && confirmPin === pin));

  const submit = () => {
    if (!enabled) return;
    if (registering) onRegister(phone, name, pin);
    else onSignIn(phone, pin);
  };

  return (
    <form
      className="account-form"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <div className="segmented" role="group" aria-label="注册或登录">
        {(["register", "login"] as const).map((id) => (
          <button
            key={id}
            type="button"
            className={mode === id ? "segment active" : "segment"}
            aria-pressed={mode === id}
            onClick={() => setMode(id)}
          >
            {id === "register" ? "注册" : "登录"}
          </button>
        ))}
      </div>
      {registering && (
        <label className="field">
          <span>姓名</span>
          <input placeholder="姓名" value={name} onChange={(event) => setName(event.target.value)} />
        </label>
      )}
      <label className="field">
        <span>手机号</span>
        <input
          placeholder="11 位手机号"
          inputMode="numeric"
          value={phone}
          onChange={(event) => setPhone(digitsOnly(event.target.value, 11))}
        />
      </label>
      <label className="field">
        <span>6 位安全码</span>
        <input
          type="password"
          inputMode="numeric"
          placeholder="••••••"
          value={pin}
          onChange={(event) => setPin(digitsOnly(event.target.value, 6))}
        />
      </label>
      {registering && (
        <label className="field">
          <span>确认安全码</span>
          <input
            type="password"
            inputMode="numeric"
            placeholder="再次输入 6 位安全码"
            value={confirmPin}
            onChange={(event) => setConfirmPin(digitsOnly(event.target.value, 6))}
          />
        </label>
      )}
      <p className="settings-hint">
        统一账号仅向控制中心发送你的登录身份、设备 ID 和软件版本。收件人、地址、订单和 Excel 文件不会上传。
      </p>
      <button type="submit" className="primary-button" disabled={!enabled} aria-busy={busy}>
        {busy && <span className="spinner" aria-hidden="true" />}
        {registering ? "注册并登录" : "登录"}
      </button>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <button type="button" className="link-button" onClick={() => requestSupportContact()}>
        忘记安全密码 / 无法登录？联系客服
      </button>
      <p className="account-device">设备 ID：{account.deviceId}</p>
    </form>
  );
}

function SignedInView({ open, account, busy, error, onSignOut, onAccountChanged }: AccountDialogProps) {
  const phone = account.phone ?? "";
  const [profile, setProfile] = useState<AccountProfile>(() => ({ user_name: account.name ?? "", avatar: "" }));
  const [profileRead, setProfileRead] = useState(false);
  const [panel, setPanel] = useState<"profile" | "pin" | null>(null);

  const readProfile = useCallback(() => readAccountProfile(phone), [phone]);
  const adopt = (read: AccountProfile) => {
    setProfile(read ?? {});
    setProfileRead(true);
  };

  useEffect(() => {
    if (!open || !account.registered || !phone) return;
    let current = true;
    readProfile().then(
      (read) => current && adopt(read),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [open, account.registered, phone, readProfile]);

  const readAgain = () =>
    readProfile().then(adopt, (failure) =>
      requestSupportContact(failure instanceof Error ? failure.message : String(failure)),
    );

  const afterSave = () => {
    readProfile().then(adopt, () => {});
    onAccountChanged?.();
  };

  const rawName = typeof profile.user_name === "string" && profile.user_name ? profile.user_name : (account.name ?? "");
  const userName = decodeUserName(rawName);
  const avatar = typeof profile.avatar === "string" ? profile.avatar : "";

  return (
    <div className="account-signed-in">
      <div className="account-summary">
        <span className="avatar account-avatar-large">
          {avatar ? <img src={avatar} alt="账号头像" /> : (Array.from(userName)[0] ?? "用")}
        </span>
        <div className="account-summary-text">
          <strong>{userName || "用户"}</strong>
          <span>{phone}</span>
        </div>
        <div className="account-summary-actions">
          <button type="button" className="secondary-button" onClick={() => setPanel("profile")}>
            编辑账号资料
          </button>
          <button type="button" className="secondary-button" onClick={() => setPanel("pin")}>
            修改安全密码
          </button>
          <button type="button" className="link-button" onClick={() => requestSupportContact()}>
            联系客服
          </button>
        </div>
      </div>
      {panel &&
        (profileRead ? (
          <AccountProfileForm
            key={panel}
            phone={phone}
            profile={profile}
            onSaved={afterSave}
            pinOnly={panel === "pin"}
          />
        ) : (
          <div className="account-profile-missing">
            <p>尚未读取账号资料。</p>
            <button type="button" className="secondary-button" onClick={readAgain}>
              重新读取
            </button>
          </div>
        ))}
      <dl className="settings-facts">
        <dt>当前设备 ID</dt>
        <dd>
          <code>{account.deviceId}</code>
        </dd>
      </dl>
      <button type="button" className="danger-button" disabled={busy} onClick={onSignOut}>
        退出登录
      </button>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
