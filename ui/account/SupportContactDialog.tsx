// The support-contact dialog. While mounted it listens for the contact-support event, which any
// screen may raise with a message of what did not work.

import { useEffect, useState } from "react";
import { Modal } from "../lib/Modal";
import { CONTACT_SUPPORT_EVENT, SUPPORT_WECHAT, supportMessageOf } from "./supportContact";

export function SupportContactDialog() {
  const [open, setOpen] = useState(false);
  const [message, setMessage] = useState("");

  useEffect(() => {
    const onRequest = (event: Event) => {
      setMessage(supportMessageOf((event as CustomEvent).detail));
      setOpen(true);
    };
    window.addEventListener(CONTACT_SUPPORT_EVENT, onRequest);
    return () => window.removeEventListener(CONTACT_SUPPORT_EVENT, onRequest);
  }, []);

  return (
    <Modal open={open} title={message ? "操作未完成" : "联系砚舟客服"} onClose={() => setOpen(false)}>
      <div className="support-contact">
        {message && (
          <p className="support-contact-message" role="alert">
            {message}
          </p>
        )}
        <p>请添加砚舟客服微信 {SUPPORT_WECHAT}，我们会尽快协助你处理。</p>
        <p className="settings-hint">
          忘记 6 位安全密码、无法登录、账号资料无法保存或换新电脑登录等问题，都可以联系客服核实身份后处理。
        </p>
        <label className="field">
          <span>客服微信</span>
          <input readOnly value={SUPPORT_WECHAT} onFocus={(event) => event.currentTarget.select()} />
        </label>
        <div className="dialog-actions">
          <button type="button" className="primary-button" onClick={() => setOpen(false)}>
            我知道了
          </button>
        </div>
      </div>
    </Modal>
  );
}
