import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { readSkuSpreadsheet, TOO_MANY_ROWS, UNREADABLE_WORKBOOK } from "./spreadsheetReader";
import {
  MalformedPart,
  readSheet,
  SharedStrings,
  type SheetContext,
  type SheetRow,
  type TextSource,
  textSource,
} from "./worksheetText";

const MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const sheetOf = (rows: string, after = "") =>
  `<?xml version="1.0"?><worksheet xmlns="${MAIN}"><sheetData>${rows}</sheetData>${after}</worksheet>`;
const inline = (reference: string, text: string) => `<c r="${reference}" t="inlineStr"><is><t>${text}</t></is></c>`;
const rowOf = (n: number, cells: string) => `<row r="${n}">${cells}</row>`;
const stringsOf = (items: string[]) => `<?xml version="1.0"?><sst xmlns="${MAIN}">${items.join("")}</sst>`;

const context = (strings: TextSource | null = null): SheetContext => ({
  strings: new SharedStrings(strings),
  dateStyles: [],
  date1904: false,
});

interface Read {
  rows: Array<[number, string[]]>;
  work: number;
}

// The rows as [row number, texts by column], the work of the sheet and its strings together.
function read(sheet: string, strings: string | null = null, piece = 1 << 16): Read {
  const rows: Array<[number, string[]]> = [];
  const shared = context(strings === null ? null : textSource(strings, piece));
  const take = (row: SheetRow) => rows.push([row.row, [...row.cells].map(([column, text]) => `${column}:${text}`)]);
  const { work } = readSheet(textSource(sheet, piece), shared, take);
  return { rows, work: work + (shared.strings as SharedStrings).work };
}

// The outcome of a read: its rows, or "malformed"; anything else thrown fails the test.
function outcome(sheet: string, strings: string | null = null, piece?: number) {
  try {
    return read(sheet, strings, piece).rows;
  } catch (error) {
    if (error instanceof MalformedPart) return "malformed";
    throw error;
  }
}

// Characters looked at in a read, whether it succeeds or not, per character of its input.
function workPerCharacter(sheet: string, strings: string | null = null, piece?: number) {
  const shared = new SharedStrings(strings === null ? null : textSource(strings, piece));
  const meter = { work: 0 };
  try {
    readSheet(textSource(sheet, piece), { strings: shared, dateStyles: [], date1904: false }, () => undefined, meter);
  } catch (error) {
    if (!(error instanceof MalformedPart)) throw error;
  }
  return (meter.work + shared.work) / (sheet.length + (strings?.length ?? 0));
}

describe("the sheet tokenizer", () => {
  const sheet = sheetOf(
    rowOf(1, inline("A1", "SKU") + '<c r="B1" t="s"><v>0</v></c>') +
      rowOf(2, inline("A2", "A&amp;1") + '<c r="B2" t="s"><v>1</v></c><c r="C2"><f>1+1</f><v>2</v></c>') +
      '<!-- a comment with <row> inside --><row r="3"><c r="A3" t="str"><f><![CDATA[A&B]]></f><v><![CDATA[x<y&z]]></v></c></row>',
    '<mergeCells count="1"><mergeCell ref="B2:B3"/></mergeCells><drawing r:id="rId7"/>',
  );
  const strings = stringsOf([
    "<si><t>规格</t></si>",
    '<si><r><t>红</t></r><rPh sb="0"><t>あか</t></rPh><r><t>色</t></r></si>',
  ]);
  const want: Array<[number, string[]]> = [
    [1, ["1:SKU", "2:规格"]],
    [2, ["1:A&1", "2:红色", "3:2"]],
    [3, ["1:x<y&z"]],
  ];

  it.each([1, 2, 3, 7, 64, 1 << 16])("reads the same in pieces of %i characters", (piece) => {
    expect(outcome(sheet, strings, piece)).toEqual(want);
  });

  it("gives the merged ranges and the drawing", () => {
    const { merged, drawing } = readSheet(textSource(sheet), context(textSource(strings)), () => undefined);
    expect(merged).toEqual([{ top: 2, bottom: 3, left: 2, right: 2 }]);
    expect(drawing).toBe("rId7");
  });

  it("reads the shared strings only as far as the cells ask", () => {
    let pieces = 0;
    const many = stringsOf(Array.from({ length: 100_000 }, (_, i) => `<si><t>货品${i}</t></si>`));
    const source = textSource(many, 1024);
    const counted: TextSource = {
      next: () => {
        pieces += 1;
        return source.next();
      },
    };
    const taken: string[] = [];
    readSheet(textSource(sheetOf(rowOf(2, '<c r="A2" t="s"><v>3</v></c>'))), context(counted), (row) =>
      taken.push(row.cells.get(1) ?? ""),
    );
    expect(taken).toEqual(["货品3"]);
    expect(pieces).toBeLessThan(3);
  });

  it("stops reading the part when the rows' taker says so", () => {
    // A million rows, made as they are asked for.
    let made = 0;
    let started = false;
    let ended = false;
    const rows: TextSource = {
      next: () => {
        if (!started) {
          started = true;
          return `<?xml version="1.0"?><worksheet xmlns="${MAIN}"><sheetData>`;
        }
        if (made >= 1_000_000) {
          if (ended) return null;
          ended = true;
          return "</sheetData></worksheet>";
        }
        let text = "";
        for (let i = 0; i < 100; i += 1) {
          made += 1;
          text += rowOf(made, inline(`A${made}`, "x"));
        }
        return text;
      },
    };
    let taken = 0;
    expect(() =>
      readSheet(rows, context(), () => {
        if ((taken += 1) > 2001) throw new Error(TOO_MANY_ROWS);
      }),
    ).toThrow(TOO_MANY_ROWS);
    expect(made).toBeLessThan(2200);
  });
});

describe("damaged sheets", () => {
  const unclosedCells = sheetOf(`<row r="2">${"<c>".repeat(40_000)}`).replace("</sheetData></worksheet>", "");
  const hugeAttribute = sheetOf(`<row r="2"><c r="A2" t="${"x".repeat(1_000_000)}`);
  it.each<[string, string, string | null]>([
    ["40,000 cells never closed", unclosedCells, null],
    ["40,000 cells nested in cells", sheetOf(rowOf(2, "<c>".repeat(40_000) + "</c>".repeat(40_000))), null],
    ["40,000 rows never closed", sheetOf("<row>".repeat(40_000)), null],
    ["a tag cut at the end", sheetOf(rowOf(2, inline("A2", "x"))).slice(0, -3), null],
    ["a tag cut by another", sheetOf(`<row r="2"><c r="A2"${"<c r='A2'".repeat(20_000)}></c></row>`), null],
    ["an attribute value never closed", hugeAttribute, null],
    ["a close tag out of turn", sheetOf('<row r="2"><c r="A2"></row></c>'), null],
    ["an attribute without quotes", sheetOf("<row r=2></row>"), null],
    ["a comment never closed", sheetOf(`<!--${"<row>".repeat(20_000)}`), null],
    ["shared strings never closed", sheetOf(rowOf(2, '<c r="A2" t="s"><v>9</v></c>')), stringsOf(["<si><t>a"])],
    ["shared string items cut", sheetOf(rowOf(2, '<c r="A2" t="s"><v>0</v></c>')), "<sst><si><t>a</t><si><t>b"],
  ])("refuses %s in time proportional to its size", (_, sheet, strings) => {
    expect(outcome(sheet, strings)).toBe("malformed");
    expect(workPerCharacter(sheet, strings)).toBeLessThanOrEqual(4);
  });

  it("costs time in proportion to its size however it is cut into pieces", () => {
    // The attribute never closes: each piece leaves it unfinished, and the part grows by a
    // thousandth of it each time.
    const text = `<worksheet><sheetData><row r="2"><c r="A2" t="${"x".repeat(2_000_000)}"/></row></sheetData></worksheet>`;
    const { work } = readSheet(textSource(text, 1000), context(), () => undefined);
    expect(work).toBeLessThanOrEqual(4 * text.length);
  });
});

// Random damage to a valid sheet and its strings: cuts, lost and doubled tags, unclosed rows and
// cells, huge attributes and text, broken shared strings. Every read either gives rows or is
// refused as malformed, and looks at each character a bounded number of times.
describe("randomly damaged sheets", () => {
  function random(seed: number) {
    let state = seed;
    return (below: number) => {
      state = (state * 1_103_515_245 + 12_345) % 2 ** 31;
      return state % below;
    };
  }
  const rows = Array.from({ length: 200 }, (_, i) =>
    rowOf(
      i + 1,
      inline(`A${i + 1}`, `B-${i}`) +
        `<c r="B${i + 1}" t="s"><v>${i % 5}</v></c><c r="C${i + 1}"><f>1+${i}</f><v>${i}</v></c>`,
    ),
  ).join("");
  const sheet = sheetOf(rows, '<mergeCells><mergeCell ref="A2:A3"/></mergeCells>');
  const strings = stringsOf(["<si><t>甲</t></si>", "<si><r><t>乙</t></r></si>", "<si><t/></si>", "<si><t>丁</t></si>"]);

  const damages: Array<(text: string, pick: (below: number) => number) => string> = [
    (text, pick) => text.slice(0, pick(text.length)),
    (text, pick) => {
      const at = text.indexOf(">", pick(text.length));
      return at < 0 ? text : text.slice(0, at) + text.slice(at + 1);
    },
    (text, pick) => {
      const at = text.indexOf("</", pick(text.length));
      return at < 0 ? text : text.slice(0, at) + text.slice(text.indexOf(">", at) + 1);
    },
    (text, pick) => {
      const at = text.indexOf("<c", pick(text.length));
      return at < 0 ? text : text.slice(0, at) + "<c>".repeat(1 + pick(5000)) + text.slice(at);
    },
    (text, pick) => {
      const at = text.indexOf("<row", pick(text.length));
      return at < 0 ? text : text.slice(0, at) + "<row>".repeat(1 + pick(5000)) + text.slice(at);
    },
    (text, pick) => {
      const at = text.indexOf(" r=", pick(text.length));
      return at < 0 ? text : `${text.slice(0, at)} huge="${"y".repeat(pick(200_000))}${text.slice(at)}`;
    },
    (text, pick) => {
      const at = text.indexOf("<t>", pick(text.length));
      return at < 0 ? text : text.slice(0, at + 3) + "&amp;<".repeat(pick(3000)) + text.slice(at + 3);
    },
    (text, pick) => {
      const at = pick(text.length);
      return text.slice(0, at) + text.slice(at, at + 1 + pick(40)).repeat(1 + pick(3000)) + text.slice(at);
    },
  ];

  it("are read or refused, each with work in proportion to its size", () => {
    const pick = random(60);
    for (let round = 0; round < 300; round += 1) {
      let damagedSheet = sheet;
      let damagedStrings = strings;
      for (let n = 1 + pick(3); n > 0; n -= 1) {
        const damage = damages[pick(damages.length)];
        if (pick(4) === 0) damagedStrings = damage(damagedStrings, pick);
        else damagedSheet = damage(damagedSheet, pick);
      }
      const piece = [1 << 16, 1000, 17][pick(3)];
      const result = outcome(damagedSheet, damagedStrings, piece);
      expect(result === "malformed" || Array.isArray(result), `round ${round}`).toBe(true);
      expect(workPerCharacter(damagedSheet, damagedStrings, piece), `round ${round}`).toBeLessThanOrEqual(4);
    }
  });
});

describe("a damaged or oversized workbook", () => {
  const RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const workbook = (sheet: string, strings = stringsOf([])) =>
    zipSync({
      "xl/workbook.xml": strToU8(
        `<?xml version="1.0"?><workbook xmlns="${MAIN}" xmlns:r="${RELS}"><sheets><sheet name="货品" sheetId="1" r:id="rId1"/></sheets></workbook>`,
      ),
      "xl/_rels/workbook.xml.rels": strToU8(
        `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${RELS}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${RELS}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
      ),
      "xl/worksheets/sheet1.xml": strToU8(sheet),
      "xl/sharedStrings.xml": strToU8(strings),
    });
  const readBytes = (bytes: Uint8Array) =>
    readSkuSpreadsheet(new File([new Uint8Array(bytes)], "货品.xlsx"), async () => "data:image/jpeg;base64,");
  const dataRows = (count: number) =>
    Array.from({ length: count }, (_, i) => rowOf(i + 2, `<c r="A${i + 2}" t="s"><v>${i}</v></c>`)).join("");
  const header = rowOf(1, inline("A1", "SKU"));

  it.each<[string, Uint8Array, string]>([
    ["40,000 cells never closed", workbook(sheetOf(`<row r="2">${"<c>".repeat(40_000)}`)), UNREADABLE_WORKBOOK],
    [
      // Read past the limit, the damaged rest would make it unreadable: the read ends before it.
      "a sheet past the row limit whose rest is damaged",
      workbook(
        sheetOf(header + dataRows(2001) + "<row><c><c><c"),
        stringsOf(Array.from({ length: 2001 }, (_, i) => `<si><t>B-${i}</t></si>`)) + "<si><t",
      ),
      TOO_MANY_ROWS,
    ],
    ["a sheet that is no XML", workbook("PK\u0003\u0004 not a sheet <<<"), UNREADABLE_WORKBOOK],
  ])("answers %s", async (_, bytes, message) => {
    await expect(readBytes(bytes)).rejects.toThrow(message);
  });

  it("reads the rows of a sheet whose unused shared strings are damaged", async () => {
    const bytes = workbook(
      sheetOf(header + dataRows(2)),
      stringsOf(["<si><t>A-1</t></si>", "<si><t>A-2</t></si>"]).replace("</sst>", "<si><t"),
    );
    const source = await readBytes(bytes);
    expect(source.rows.map((row) => row.values)).toEqual([["A-1"], ["A-2"]]);
  });
});
