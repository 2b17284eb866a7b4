// The form under the signed-in account: either the user name and avatar, or the 6-digit PIN.
// Failures are shown as the back end said them and also open the support-contact dialog.

import { useRef, useState, type ChangeEvent } from "react";
import { Modal } from "../lib/Modal";
import { processLogoImage } from "../lib/picture/processLogoImage";
import { SquareCropDialog } from "../lib/picture/SquareCropDialog";
import {
  changeSecurityPin,
  decodeUserName,
  digitsOnly,
  isValidUserName,
  saveAccountProfile,
  type AccountProfile,
} from "./account";
import { requestSupportContact } from "./supportContact";

export interface AccountProfileFormProps {
  phone: string;
  profile: AccountProfile;
  onSaved: () => void;
  pinOnly: boolean;
}

const NAME_LIMIT = 10;
const PIN = /^\d{6}$/;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function useFormCall() {
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const fail = (text: string) => {
    setStatus(text);
    requestSupportContact(text);
  };
  const run = async (work: () => Promise<string>) => {
    setBusy(true);
    try {
      setStatus(await work());
    } catch (error) {
      fail(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  return { busy, status, setStatus, fail, run };
}

export function AccountProfileForm(props: AccountProfileFormProps) {
  return props.pinOnly ? <PinForm {...props} /> : <ProfileForm {...props} />;
}

function ProfileForm({ phone, profile, onSaved }: AccountProfileFormProps) {
  const { busy, status, setStatus, fail, run } = useFormCall();
  const [name, setName] = useState(() =>
    typeof profile.user_name === "string" ? decodeUserName(profile.user_name) : "",
  );
  const [avatar, setAvatar] = useState(() => (typeof profile.avatar === "string" ? profile.avatar : ""));

  const onName = (event: ChangeEvent<HTMLInputElement>) =>
    setName(Array.from(event.target.value).slice(0, NAME_LIMIT).join(""));

  // The picked picture while the crop dialog shows it.
  const [cropping, setCropping] = useState<File | null>(null);
  // Only the newest crop may become the avatar, however the processings finish.
  const processing = useRef(0);

  const onPicture = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (file) setCropping(file);
  };

  const onCrop = (cropped: File) => {
    setCropping(null);
    const generation = ++processing.current;
    processLogoImage(cropped).then(
      ({ logo }) => generation === processing.current && setAvatar(logo),
      (error: unknown) => generation === processing.current && fail(String(error)),
    );
  };

  const save = () => {
    const trimmed = name.trim();
    if (!isValidUserName(trimmed)) {
      setStatus("用户名需为 1～10 位中文、字母或数字。");
      return;
    }
    void run(async () => {
      await saveAccountProfile(phone, { name: trimmed, avatar });
      onSaved();
      return "账号资料已保存到控制中心。";
    });
  };

  return (
    <div className="account-profile-form">
      <p className="settings-hint">用户名支持中文，手机号保持不变；用户名和头像保存到控制中心。</p>
      <label className="field">
        <span>用户名</span>
        <input value={name} maxLength={NAME_LIMIT} onChange={onName} />
        <small className="settings-hint">支持 1～10 位中文、字母或数字。</small>
      </label>
      <div className="account-avatar-edit">
        <label className="secondary-button">
          选择头像图片
          <input type="file" accept="image/png,image/jpeg,image/webp" hidden disabled={busy} onChange={onPicture} />
        </label>
        {avatar && (
          <>
            <img className="account-avatar-preview" src={avatar} alt="账号头像预览" />
            <button type="button" className="secondary-button" disabled={busy} onClick={() => setAvatar("")}>
              移除头像
            </button>
          </>
        )}
      </div>
      <div className="dialog-actions">
        <button type="button" className="link-button" disabled={busy} onClick={() => requestSupportContact()}>
          联系客服
        </button>
        <button type="button" className="primary-button" disabled={busy || name.trim() === ""} onClick={save}>
          保存账号资料
        </button>
      </div>
      <p className="form-status" role="status">
        {status}
      </p>
      <Modal open={cropping !== null} title="编辑账号头像" onClose={() => setCropping(null)}>
        {cropping && <SquareCropDialog file={cropping} avatar onCancel={() => setCropping(null)} onCrop={onCrop} />}
      </Modal>
    </div>
  );
}

function PinForm({ phone, onSaved }: AccountProfileFormProps) {
  const { busy, status, run } = useFormCall();
  const [oldPin, setOldPin] = useState("");
  const [newPin, setNewPin] = useState("");
  const [confirmPin, setConfirmPin] = useState("");

  const ready = PIN.test(oldPin) && PIN.test(newPin) && oldPin !== newPin && confirmPin === newPin;
  const change = () =>
    void run(async () => {
      await changeSecurityPin(phone, oldPin, newPin);
      setOldPin("");
      setNewPin("");
      setConfirmPin("");
      onSaved();
      return "6 位安全密码已在统一账号更新。";
    });

  const pinField = (label: string, value: string, set: (value: string) => void) => (
    <label className="field">
      <span>{label}</span>
      <input
        type="password"
        inputMode="numeric"
        autoComplete="off"
        maxLength={6}
        value={value}
        onChange={(event) => set(digitsOnly(event.target.value, 6))}
      />
    </label>
  );

  return (
    <div className="account-profile-form">
      <p className="settings-hint">修改统一账号的 6 位安全密码，不影响用户名和头像。</p>
      {pinField("原 6 位安全密码", oldPin, setOldPin)}
      {pinField("新 6 位安全密码", newPin, setNewPin)}
      {pinField("确认新安全密码", confirmPin, setConfirmPin)}
      <div className="dialog-actions">
        <button type="button" className="link-button" disabled={busy} onClick={() => requestSupportContact()}>
          联系客服
        </button>
        <button type="button" className="primary-button" disabled={busy || !ready} onClick={change}>
          修改安全密码
        </button>
      </div>
      <p className="form-status" role="status">
        {status}
      </p>
    </div>
  );
}
