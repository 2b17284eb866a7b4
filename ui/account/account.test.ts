import {
  ACCOUNT_STORAGE_KEY,
  decodeUserName,
  digitsOnly,
  forgetProfileAnswers,
  isValidUserName,
  loadAccountState,
  MAINLAND_MOBILE,
  readStoredAccount,
  recordAccountResponse,
  registerAccount,
  signIn,
  signOut,
} from "./account";
import { installFakeAccountBackend, type FakeAccountBackend } from "./fakeAccountBackend";

let backend: FakeAccountBackend | null = null;

afterEach(() => {
  backend?.uninstall();
  backend = null;
  localStorage.clear();
  forgetProfileAnswers();
});

const stored = () => JSON.parse(localStorage.getItem(ACCOUNT_STORAGE_KEY) ?? "null");
const storeAccount = (value: unknown) => localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(value));

describe("account texts", () => {
  it.each([
    ["13812345678", true],
    ["19912345678", true],
    ["12812345678", false],
    ["1381234567", false],
    ["138123456789", false],
    ["23812345678", false],
  ])("mainland mobile %s is %s", (phone, valid) => {
    expect(MAINLAND_MOBILE.test(phone)).toBe(valid);
  });

  it("keeps only digits, cut to the limit", () => {
    expect(digitsOnly("138-1234-5678", 11)).toBe("13812345678");
    expect(digitsOnly("１２3 456 789", 6)).toBe("345678");
    expect(digitsOnly("138123456789", 11)).toBe("13812345678");
  });

  it.each([
    ["张三", true],
    ["Zhang3", true],
    ["一二三四五六七八九十", true],
    ["一二三四五六七八九十一", false],
    ["张 三", false],
    ["", false],
    ["张_三", false],
    ["ｚｈａｎｇ", false],
  ])("user name %j is valid: %s", (name, valid) => {
    expect(isValidUserName(name)).toBe(valid);
  });

  it("decodes URI-encoded user names and keeps texts that do not decode", () => {
    expect(decodeUserName("%E5%BC%A0%E4%B8%89")).toBe("张三");
    expect(decodeUserName("100%")).toBe("100%");
    expect(decodeUserName("张三")).toBe("张三");
  });
});

describe("recordAccountResponse", () => {
  it.each<[string, unknown, Record<string, unknown>, Record<string, unknown>]>([
    ["takes the reply's phone and name", { user_phone: "13800000002", user_name: "李四" },
      { registered: false, phone: "13800000001", name: "张三" },
      { registered: true, phone: "13800000002", name: "李四" }],
    ["keeps stored values the reply lacks or sends as null", { user_phone: null },
      { registered: false, phone: "13800000001", name: "张三" },
      { registered: true, phone: "13800000001", name: "张三" }],
    ["takes an empty name as the new name", { user_phone: "13800000001", user_name: "" },
      { registered: true, phone: "13800000001", name: "张三" },
      { registered: true, phone: "13800000001", name: "" }],
  ])("%s", (_name, reply, before, want) => {
    storeAccount(before);
    expect(recordAccountResponse(reply)).toEqual(want);
    expect(stored()).toEqual(want);
  });
});

describe("loadAccountState", () => {
  it("outside the desktop application gives the placeholder device id", async () => {
    await expect(loadAccountState(false)).resolves.toMatchObject({ registered: false, deviceId: "仅桌面版生成" });
  });

  it.each<[string, unknown]>([
    ["nothing stored", null],
    ["stored text that is not an object", "yes"],
    ["a registered flag that is not true", { registered: "true", phone: "13800000001" }],
    ["a sign-in without phone", { registered: true, name: "张三" }],
  ])("is signed out with %s", async (_name, value) => {
    backend = installFakeAccountBackend("dev-9");
    if (value !== null) storeAccount(value);
    const state = await loadAccountState(true);
    expect(state).toMatchObject({ registered: false, deviceId: "dev-9", controlCenterReachable: false });
    expect(backend.calls.map((c) => c.name)).toEqual(["get_device_id"]);
  });

  it("a failing device id fails the load", async () => {
    backend = installFakeAccountBackend();
    backend.fail("get_device_id", "设备 ID 读取任务异常");
    await expect(loadAccountState(false)).rejects.toBe("设备 ID 读取任务异常");
  });

  it("takes name and avatar from the server and reuses the answer until asked to refresh", async () => {
    backend = installFakeAccountBackend();
    await registerAccount("13800000001", "张三", "123456");
    backend.accounts.get("13800000001")!.avatar = "data:image/png;base64,AA==";
    backend.accounts.get("13800000001")!.name = "%E6%9D%8E%E5%9B%9B";

    const cached = await loadAccountState(false);
    expect(cached).toMatchObject({ registered: true, name: "张三", avatar: "", controlCenterReachable: true });

    const fresh = await loadAccountState(true);
    expect(fresh).toMatchObject({ name: "李四", avatar: "data:image/png;base64,AA==", controlCenterReachable: true });
  });

  it("reports a lost device credential and keeps the stored sign-in", async () => {
    backend = installFakeAccountBackend();
    storeAccount({ registered: true, phone: "13800000001", name: "张三" });
    const state = await loadAccountState(false);
    expect(state).toMatchObject({ registered: true, phone: "13800000001", name: "张三", credentialUpgradeRequired: true });
    expect(state.controlCenterReachable).toBe(false);
  });

  it.each([
    ["an unreachable server", "控制中心请求超时，请检查网络或代理后重试", false],
    ["a refusal from the server", "unauthorized", true],
  ])("after %s keeps the last answer of this run", async (_name, error, reachable) => {
    backend = installFakeAccountBackend();
    await registerAccount("13800000001", "张三", "123456");
    backend.accounts.get("13800000001")!.avatar = "a.png";
    await loadAccountState(true);
    backend.fail("control_account_profile", error);
    const state = await loadAccountState(true);
    expect(state).toMatchObject({ registered: true, avatar: "a.png", controlCenterReachable: reachable });
    expect(state.credentialUpgradeRequired).toBe(false);
  });
});

describe("register, sign in and sign out", () => {
  it("sign-up sends the name untrimmed and leaves a signed-in state", async () => {
    backend = installFakeAccountBackend();
    const state = await registerAccount("13800000001", " 张三 ", "123456");
    expect(backend.calls[0]).toEqual({
      name: "control_register",
      args: { phone: "13800000001", name: " 张三 ", securityPin: "123456" },
    });
    expect(state).toMatchObject({ registered: true, phone: "13800000001", name: " 张三 " });
    expect(stored()).toEqual({ registered: true, phone: "13800000001", name: " 张三 " });
  });

  it("a failed sign-in leaves the stored state as it was", async () => {
    backend = installFakeAccountBackend();
    storeAccount({ registered: false, phone: "13800000009" });
    await expect(signIn("13800000001", "123456")).rejects.toBe("account_not_found");
    expect(stored()).toEqual({ registered: false, phone: "13800000009" });
  });

  it("a sign-in reply without phone keeps the stored phone, and with none stored stays signed out", async () => {
    backend = installFakeAccountBackend();
    backend.answer("control_login", () => ({ ok: true, device_access_token: "t", user_name: "张三" }));
    const state = await signIn("13800000001", "123456");
    expect(readStoredAccount()).toEqual({ registered: true, phone: undefined, name: "张三" });
    expect(state.registered).toBe(false);
  });

  it("sign-out forgets everything but the flag", async () => {
    backend = installFakeAccountBackend();
    await registerAccount("13800000001", "张三", "123456");
    const state = await signOut();
    expect(stored()).toEqual({ registered: false });
    expect(state).toMatchObject({ registered: false, deviceId: "device-1" });
    expect(backend.calls.filter((c) => c.name === "control_logout")).toEqual([{ name: "control_logout", args: {} }]);
  });
});
