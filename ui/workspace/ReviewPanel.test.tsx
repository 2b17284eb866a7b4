import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { create_address_record } from "../records/address_record";
import { ReviewPanel, orderSourceSpan } from "./ReviewPanel";

const CHAT = [
  "客户小美",
  "今天 10:10",
  "张伟 13812345678 广东省深圳市南山区科技园科苑路15号 5斤苹果",
  "客户小美",
  "今天 10:11",
  "李娜 139 8888 7777 浙江省杭州市西湖区文三路1号",
  "客户小美",
  "今天 10:12",
  "王强 13511112222 江苏省南京市鼓楼区中山北路30号",
].join("\n");

const shown = (text: string, span: { start: number; end: number } | null) => span && text.slice(span.start, span.end);

describe("the review panel's own lines", () => {
  it.each([
    [
      "the chat message with the order's phone, written with spaces",
      CHAT,
      "13988887777",
      "",
      CHAT.split("\n").slice(3, 6).join("\n"),
    ],
    [
      "the message by the recipient's name when the phone is not in the text",
      CHAT,
      "13000000000",
      "王强",
      CHAT.split("\n").slice(6).join("\n"),
    ],
    [
      "a block between blank lines",
      "张三 13800000001 上海\n\n李四 13800000002 北京",
      "13800000002",
      "",
      "李四 13800000002 北京",
    ],
    ["nothing when the whole text is the order's", "张三 13800000001 上海", "13800000001", "张三", null],
    ["nothing when no piece names the order", CHAT, "13000000000", "赵", null],
  ])("%s", (_, source_text, phone, recipient_name, want) => {
    expect(shown(source_text, orderSourceSpan({ source_text, phone, recipient_name }))).toBe(want);
  });

  it("marks the inspected order's lines inside the whole source text", () => {
    const record = create_address_record({ id: "r2", source_text: CHAT, phone: "13988887777", recipient_name: "李娜" });
    const noop = () => undefined;
    render(
      <ReviewPanel
        record={record}
        assessment={{ issues: [] }}
        onPrevious={noop}
        onNext={noop}
        onIgnore={noop}
        onOpenDetail={noop}
        onCopySource={noop}
        onToggleReview={noop}
        onCalibrate={noop}
        calibrating={false}
      />,
    );
    const source = document.querySelector(".review-source")!;
    expect(source.textContent).toBe(CHAT);
    expect(source.querySelector("mark")!.textContent).toBe(CHAT.split("\n").slice(3, 6).join("\n"));
  });
});
