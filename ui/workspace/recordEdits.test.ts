import { describe, expect, it, vi } from "vitest";
import { create_address_record } from "../records/address_record";
import { cellWritten, patchedRecord, recordEditHandlers } from "./recordEdits";

const record = () => ({
  ...create_address_record({
    id: "o1",
    detail_address: "科苑路15号",
    township: "粤海街道",
    township_code: "440305001",
    remark: "",
  }),
  updatedAtMs: 7,
});

describe("record edits", () => {
  it("gives the record itself back for an edit that changes nothing", () => {
    const r = record();
    expect(patchedRecord(r, { remark: "" })).toBe(r);
  });

  it("keeps the order's own keys and drops the township with a written detail address", () => {
    const written = cellWritten(record(), "detail_address", "科技园，科苑路16号");
    expect(written).toMatchObject({
      township: "",
      township_code: "",
      detail_address: "科技园科苑路16号",
      updatedAtMs: 7,
    });
    expect(cellWritten(record(), "remark", "加急")).toMatchObject({ remark: "加急", updatedAtMs: 7 });
  });

  it("reports every editor's change as a change of one record", () => {
    const edit = vi.fn();
    const handlers = recordEditHandlers(edit, { onOpenSource: vi.fn(), onOpenIssue: vi.fn() });
    handlers.onBindSku("o1", "sku-1");
    handlers.onCustomSender("o1", " 老王 ");
    const [[id, bind], [, custom]] = edit.mock.calls;
    expect(id).toBe("o1");
    expect(bind(record()).warehouse_sku_id).toBe("sku-1");
    expect(custom(record())).toMatchObject({ sender_name: "老王", sender_id: "", updatedAtMs: 7 });
  });
});
