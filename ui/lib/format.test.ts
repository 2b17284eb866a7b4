import { formatByteSize, formatDateTime } from "./format";

describe("formatDateTime", () => {
  const moment = 1_700_000_000_000; // 2023-11-14 22:13:20 UTC

  it.each<[number | null | undefined, number | undefined, string]>([
    [moment, -480, "2023-11-15 06:13:20"],
    [moment, 0, "2023-11-14 22:13:20"],
    [moment, 300, "2023-11-14 17:13:20"],
    [0, -480, "—"],
    [undefined, 0, "—"],
    [null, undefined, "—"],
    [Date.UTC(999, 0, 2, 3, 4, 5), 0, "999-01-02 03:04:05"],
  ])("%s at offset %s", (ms, offset, want) => {
    expect(formatDateTime(ms, offset)).toBe(want);
  });

  it("uses the computer's zone as it was at that moment when no offset is given", () => {
    // A zone whose offset differs between January and July: summer time must come from the moment.
    const spy = vi
      .spyOn(Date.prototype, "getTimezoneOffset")
      .mockImplementation(function (this: Date) {
        return this.getUTCMonth() >= 3 && this.getUTCMonth() <= 9 ? -120 : -60;
      });
    expect(formatDateTime(Date.UTC(2024, 6, 1, 10, 0, 0))).toBe("2024-07-01 12:00:00");
    expect(formatDateTime(Date.UTC(2024, 0, 1, 10, 0, 0))).toBe("2024-01-01 11:00:00");
    expect(formatDateTime(Date.UTC(2024, 0, 1, 10, 0, 0), null)).toBe("2024-01-01 11:00:00");
    spy.mockRestore();
  });
});

describe("formatByteSize", () => {
  it.each<[number | string | undefined | null, string]>([
    [0, "—"],
    [-5, "—"],
    [undefined, "—"],
    [null, "—"],
    ["", "—"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [2147483648, "2048.0 MB"],
    ["2048", "2.0 KB"],
  ])("%s gives %s", (bytes, want) => {
    expect(formatByteSize(bytes)).toBe(want);
  });
});
