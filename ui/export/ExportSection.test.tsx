import { fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { EXPORT_TEMPLATES_KEY, presetProfile, type ExportProfile } from "./exportColumns";
import { ExportSection } from "./ExportSection";

function Harness({ initial = presetProfile("compatible") }: { initial?: ExportProfile }) {
  const [profile, setProfile] = useState(initial);
  return (
    <>
      <ExportSection exportProfile={profile} onExportProfile={setProfile} />
      <output data-testid="profile">{JSON.stringify(profile)}</output>
    </>
  );
}

const current = (): ExportProfile => JSON.parse(screen.getByTestId("profile").textContent!);
const templateSelect = () => screen.getByLabelText("导出模板") as HTMLSelectElement;
const storedTemplates = () => JSON.parse(localStorage.getItem(EXPORT_TEMPLATES_KEY) ?? "null");
const answerPrompt = (title: string, name: string) => {
  const dialog = screen.getByRole("dialog", { name: title });
  fireEvent.change(within(dialog).getByLabelText(title), { target: { value: name } });
  fireEvent.click(within(dialog).getByRole("button", { name: "确定" }));
};

afterEach(() => localStorage.clear());

describe("the export settings section", () => {
  it("offers the built-in templates without storing them and switches between them", () => {
    render(<Harness />);
    expect([...templateSelect().options].map((o) => o.textContent)).toEqual([
      "当前版本兼容",
      "标准快递",
      "内部完整追溯",
    ]);
    fireEvent.change(templateSelect(), { target: { value: "trace" } });
    expect(current()).toEqual(presetProfile("trace"));
    expect(screen.getByRole("note").textContent).toContain("客户昵称已启用");
    fireEvent.click(screen.getByRole("button", { name: "恢复默认" }));
    expect(current()).toEqual(presetProfile("compatible"));
    expect(screen.queryByRole("note")).toBeNull();
    expect(storedTemplates()).toBeNull();
  });

  it("turns an edit into a custom profile under the same name, shown as the current edit", () => {
    render(<Harness />);
    fireEvent.change(screen.getByLabelText("phone 表头"), { target: { value: "电话" } });
    fireEvent.click(screen.getByLabelText("recipient_name 是否导出"));
    fireEvent.click(screen.getAllByRole("button", { name: "下移" })[0]);
    const edited = current();
    expect([edited.presetId, edited.templateName]).toEqual(["custom", "当前版本兼容"]);
    expect(edited.fields.slice(0, 2)).toEqual([
      { key: "phone", enabled: true, header: "电话" },
      { key: "recipient_name", enabled: false, header: "收件人" },
    ]);
    expect(templateSelect().selectedOptions[0].textContent).toBe("当前版本兼容（当前编辑）");
    expect((screen.getAllByRole("button", { name: "上移" })[0] as HTMLButtonElement).disabled).toBe(true);
  });

  it("stores the unsaved profile and the new copy when a template is made from an edit", () => {
    render(<Harness />);
    fireEvent.click(screen.getByLabelText("remark 是否导出"));
    fireEvent.click(screen.getByRole("button", { name: "新建模板" }));
    answerPrompt("新模板名称", "  门店  ");
    const names = storedTemplates().map((t: { profile: ExportProfile }) => t.profile.templateName);
    expect(names).toEqual(["当前版本兼容", "标准快递", "内部完整追溯", "当前版本兼容", "门店"]);
    expect(current().templateName).toBe("门店");
    expect(templateSelect().selectedOptions[0].textContent).toBe("门店");
  });

  it("renames the matched template in place and ignores an empty name", () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "保存／重命名模板" }));
    answerPrompt("模板名称", " ");
    expect(storedTemplates()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "保存／重命名模板" }));
    expect((screen.getByRole("textbox", { name: "模板名称" }) as HTMLInputElement).value).toBe("当前版本兼容");
    answerPrompt("模板名称", "快递甲");
    const stored = storedTemplates();
    expect(stored.map((t: { id: string }) => t.id)).toEqual(["compatible", "standard", "trace"]);
    expect(stored[0].profile).toEqual({ ...presetProfile("compatible"), templateName: "快递甲" });
    expect(current().presetId).toBe("compatible");
  });
});
