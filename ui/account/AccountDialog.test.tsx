import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect } from "react";
import { ACCOUNT_STORAGE_KEY, forgetProfileAnswers, loadAccountState } from "./account";
import { AccountDialog } from "./AccountDialog";
import { AccountSection } from "./AccountSection";
import { installFakeAccountBackend, type FakeAccountBackend } from "./fakeAccountBackend";
import { requestSupportContact } from "./supportContact";
import { useAccount } from "./useAccount";

let backend: FakeAccountBackend;

beforeEach(() => {
  backend = installFakeAccountBackend("device-42");
});

afterEach(() => {
  backend.uninstall();
  localStorage.clear();
  forgetProfileAnswers();
});

// The root's part of the account, as the application wires it: the runner, the dialog and the
// settings section.
function Harness() {
  const account = useAccount();
  const { setAccount, openDialog } = account;
  useEffect(() => {
    loadAccountState(false).then(setAccount);
    openDialog();
  }, [setAccount, openDialog]);
  return (
    <>
      <AccountSection account={account.account} onAccount={account.openDialog} />
      <AccountDialog
        open={account.dialogOpen}
        onClose={account.closeDialog}
        account={account.account}
        busy={account.busy}
        error={account.error}
        onRegister={account.register}
        onSignIn={account.signIn}
        onSignOut={account.signOut}
        onAccountChanged={account.reload}
      />
    </>
  );
}

const dialog = () => screen.getByRole("dialog", { name: "寄单匣账号" });
// The submit button; the mode switch carries the word 登录 too.
const submit = (label: string) => {
  const button = dialog().querySelector<HTMLButtonElement>("button[type=submit]")!;
  expect(button.textContent).toBe(label);
  return button;
};
const section = () => screen.getByRole("heading", { name: "账号" }).closest("section")!;

// Somebody signed in on this computer before: a stored sign-in and a device token.
async function signedUp() {
  backend.accounts.set("13800000001", { name: "%E5%BC%A0%E4%B8%89", pin: "123456", avatar: "" });
  await window.__PARCELORY_BRIDGE__!.invoke("control_login", { phone: "13800000001", securityPin: "123456" });
  backend.calls.length = 0;
  localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify({ registered: true, phone: "13800000001", name: "张三" }));
  render(<Harness />);
  await screen.findByText("13800000001", { selector: ".account-summary-text span" });
}

describe("AccountDialog signed out", () => {
  it("signs up, closes and shows the phone in the 账号 section", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await screen.findByText("设备 ID：device-42");
    expect(within(section()).getByText("未登录")).toBeTruthy();

    await user.type(screen.getByPlaceholderText("姓名"), "张三");
    await user.type(screen.getByPlaceholderText("11 位手机号"), "138-0000-0001");
    expect(screen.getByPlaceholderText<HTMLInputElement>("11 位手机号").value).toBe("13800000001");
    await user.type(screen.getByPlaceholderText("••••••"), "12a3456");
    await user.type(screen.getByPlaceholderText("再次输入 6 位安全码"), "123456");
    await user.click(submit("注册并登录"));

    await waitFor(() => expect(screen.queryByRole("dialog", { name: "寄单匣账号" })).toBeNull());
    expect(within(section()).getByText("13800000001")).toBeTruthy();
    expect(backend.calls.find((c) => c.name === "control_register")?.args).toEqual({
      phone: "13800000001",
      name: "张三",
      securityPin: "123456",
    });
  });

  it.each<[string, Record<string, string>, boolean]>([
    ["a complete sign-up", { name: "张三", phone: "13800000001", pin: "123456", confirm: "123456" }, true],
    [
      "a phone whose second digit is 2",
      { name: "张三", phone: "12800000001", pin: "123456", confirm: "123456" },
      false,
    ],
    ["a blank name", { name: "   ", phone: "13800000001", pin: "123456", confirm: "123456" }, false],
    ["a confirmation that differs", { name: "张三", phone: "13800000001", pin: "123456", confirm: "123457" }, false],
    ["a five-digit PIN", { name: "张三", phone: "13800000001", pin: "12345", confirm: "12345" }, false],
  ])("enables sign-up for %s: %s", async (_name, fields, enabled) => {
    const user = userEvent.setup();
    render(<Harness />);
    await screen.findByText("设备 ID：device-42");
    await user.type(screen.getByPlaceholderText("姓名"), fields.name);
    await user.type(screen.getByPlaceholderText("11 位手机号"), fields.phone);
    await user.type(screen.getByPlaceholderText("••••••"), fields.pin);
    await user.type(screen.getByPlaceholderText("再次输入 6 位安全码"), fields.confirm);
    expect(submit("注册并登录").hasAttribute("disabled")).toBe(!enabled);
  });

  it("signs in with phone and PIN only, and shows a refused sign-in with the support contact", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await screen.findByText("设备 ID：device-42");
    await user.click(within(dialog()).getByRole("button", { name: "登录" }));
    expect(screen.queryByPlaceholderText("姓名")).toBeNull();
    await user.type(screen.getByPlaceholderText("11 位手机号"), "13800000001");
    await user.type(screen.getByPlaceholderText("••••••"), "123456");
    await user.click(submit("登录"));

    const support = await screen.findByRole("dialog", { name: "操作未完成" });
    expect(within(support).getByRole("alert").textContent).toBe("账号未注册，请先注册。");
    expect(dialog().querySelector(".form-error")!.textContent).toBe("账号未注册，请先注册。");
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBeNull();
  });

  it("opens the support contact without a message from its button and from the window event", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(await screen.findByRole("button", { name: "忘记安全密码 / 无法登录？联系客服" }));
    const support = screen.getByRole("dialog", { name: "联系砚舟客服" });
    expect(within(support).queryByRole("alert")).toBeNull();
    await user.click(within(support).getByRole("button", { name: "我知道了" }));
    expect(screen.queryByRole("dialog", { name: "联系砚舟客服" })).toBeNull();

    act(() => requestSupportContact("AI 积分不足"));
    expect(within(screen.getByRole("dialog", { name: "操作未完成" })).getByRole("alert").textContent).toBe(
      "AI 积分不足",
    );
  });
});

describe("AccountDialog signed in", () => {
  it("shows the decoded name, phone and device, read with a profile request", async () => {
    await signedUp();
    expect(within(dialog()).getByText("张三")).toBeTruthy();
    expect(within(dialog()).getByText("device-42")).toBeTruthy();
    expect(within(dialog()).getByText("张", { selector: ".avatar" })).toBeTruthy();
    expect(backend.calls.filter((c) => c.name === "control_account_profile").map((c) => c.args)).toContainEqual({
      phone: "13800000001",
      profile: null,
    });
  });

  it("saves a valid user name and refuses one with a space", async () => {
    const user = userEvent.setup();
    await signedUp();
    await user.click(screen.getByRole("button", { name: "编辑账号资料" }));
    const nameInput = screen.getByRole("textbox", { name: /用户名/ });
    await user.clear(nameInput);
    await user.type(nameInput, "一二三四五六七八九十一");
    expect((nameInput as HTMLInputElement).value).toBe("一二三四五六七八九十");

    await user.clear(nameInput);
    await user.type(nameInput, "李 四");
    await user.click(screen.getByRole("button", { name: "保存账号资料" }));
    expect(screen.getByRole("status").textContent).toBe("用户名需为 1～10 位中文、字母或数字。");

    await user.clear(nameInput);
    await user.type(nameInput, " 李四 ");
    backend.calls.length = 0;
    await user.click(screen.getByRole("button", { name: "保存账号资料" }));
    await screen.findByText("账号资料已保存到控制中心。");
    expect(backend.calls[0]).toEqual({
      name: "control_account_profile",
      args: { phone: "13800000001", profile: { name: "李四", avatar: "" } },
    });
    await waitFor(() => expect(within(dialog()).getByText("李四", { selector: "strong" })).toBeTruthy());
  });

  it("changes the PIN only with two different 6-digit PINs and clears the fields after", async () => {
    const user = userEvent.setup();
    await signedUp();
    await user.click(screen.getByRole("button", { name: "修改安全密码" }));
    const [oldPin, newPin, confirmPin] = ["原 6 位安全密码", "新 6 位安全密码", "确认新安全密码"].map(
      (label) => screen.getByLabelText(label) as HTMLInputElement,
    );
    const button = () => within(dialog()).getAllByRole("button", { name: "修改安全密码" }).at(-1)!;
    await user.type(oldPin, "123456");
    await user.type(newPin, "123456");
    await user.type(confirmPin, "123456");
    expect(button().hasAttribute("disabled")).toBe(true);

    await user.clear(newPin);
    await user.clear(confirmPin);
    await user.type(newPin, "65432a1");
    await user.type(confirmPin, "654321");
    expect(newPin.value).toBe("654321");
    await user.click(button());
    await screen.findByText("6 位安全密码已在统一账号更新。");
    expect([oldPin.value, newPin.value, confirmPin.value]).toEqual(["", "", ""]);
    expect(backend.accounts.get("13800000001")!.pin).toBe("654321");
  });

  it("shows a form failure raw and opens the support contact with it", async () => {
    const user = userEvent.setup();
    await signedUp();
    await user.click(screen.getByRole("button", { name: "修改安全密码" }));
    await user.type(screen.getByLabelText("原 6 位安全密码"), "111111");
    await user.type(screen.getByLabelText("新 6 位安全密码"), "222222");
    await user.type(screen.getByLabelText("确认新安全密码"), "222222");
    await user.click(within(dialog()).getAllByRole("button", { name: "修改安全密码" }).at(-1)!);
    await screen.findByText("security_pin_incorrect", { selector: "[role=status]" });
    expect(screen.getByRole("dialog", { name: "操作未完成" })).toBeTruthy();
  });

  it("offers to read again when the profile could not be read", async () => {
    const user = userEvent.setup();
    backend.fail("control_account_profile", "控制中心请求超时，请检查网络或代理后重试");
    backend.fail("control_account_profile", "控制中心请求超时，请检查网络或代理后重试");
    localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify({ registered: true, phone: "13800000001", name: "张三" }));
    render(<Harness />);
    await user.click(await screen.findByRole("button", { name: "编辑账号资料" }));
    expect(screen.getByText("尚未读取账号资料。")).toBeTruthy();
    backend.fail("control_account_profile", "控制中心请求超时，请检查网络或代理后重试");
    await user.click(screen.getByRole("button", { name: "重新读取" }));
    expect(await screen.findByRole("dialog", { name: "操作未完成" })).toBeTruthy();
  });

  it("signs out into the sign-up form and the section says 未登录", async () => {
    const user = userEvent.setup();
    await signedUp();
    await user.click(screen.getByRole("button", { name: "退出登录" }));
    await screen.findByPlaceholderText("姓名");
    expect(within(section()).getByText("未登录")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(ACCOUNT_STORAGE_KEY)!)).toEqual({ registered: false });
  });
});
