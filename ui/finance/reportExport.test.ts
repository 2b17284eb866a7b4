import { EXPORT_CANCELLED, NOTHING_TO_EXPORT, exportReport, type ReportExport } from "./reportExport";
import type { ExportColumnSource } from "./reportWorkbook";
import { businessLine } from "./testdata/businessLines";

const source: ExportColumnSource = {
  byKey: () => undefined,
  enabledColumns: () => [{ key: "phone", header: "电话", width: 16, value: (record) => record.phone }],
};

function job(fields: Partial<ReportExport>) {
  const saved: Array<{ fileName: string; size: number }> = [];
  const read: string[] = [];
  const value: ReportExport = {
    lines: [businessLine()],
    view: "profit",
    mode: "agent_minus_cost",
    exportEventId: "",
    source,
    readSnapshot: async (eventId) => {
      read.push(eventId);
      return '{"profile":{"fields":[{"key":"phone"}]}}';
    },
    save: async (fileName, bytes) => {
      saved.push({ fileName, size: bytes.length });
      return "/x/利润分析.xlsx";
    },
    now: new Date("2026-01-02T00:30:00Z"),
    ...fields,
  };
  return { value, saved, read };
}

describe("report export", () => {
  it("refuses without lines, asking for nothing", async () => {
    const { value, saved, read } = job({ lines: [], exportEventId: "ev-1" });
    expect(await exportReport(value)).toBe(NOTHING_TO_EXPORT);
    expect([saved, read]).toEqual([[], []]);
  });

  it("saves under the UTC day and counts the lines", async () => {
    const { value, saved, read } = job({ lines: [businessLine(), businessLine()], exportEventId: "ev-1" });
    expect(await exportReport(value)).toBe("报表已保存当前表格显示的 2 条：/x/利润分析.xlsx");
    expect(saved.map((entry) => entry.fileName)).toEqual(["利润分析-20260102.xlsx"]);
    expect(read).toEqual(["ev-1"]);
  });

  it("still saves with the default columns when the batch's profile cannot be read", async () => {
    const { value, saved } = job({
      exportEventId: "ev-1",
      readSnapshot: () => Promise.reject(new Error("无法读取导出模板快照")),
      save: async (fileName, bytes) => {
        saved.push({ fileName, size: bytes.length });
        return null;
      },
    });
    expect(await exportReport(value)).toBe(EXPORT_CANCELLED);
    expect(saved).toHaveLength(1);
  });
});
