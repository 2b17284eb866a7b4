// The zip package of an .xlsx workbook as the SKU reader sees it: the directory's names and sizes
// read once, and entries inflated by name only when their size, by the package's own count, is
// within a limit. Relationship targets are looked up inside the package and nowhere else; a
// picture's target must name a file of the media folder, and External targets are refused.

import type { Unzipped } from "fflate";
import type { TextSource } from "./worksheetText";

type Fflate = typeof import("fflate");

export const RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const MEDIA_ENTRY = /^xl\/media\/[A-Za-z0-9_.-]+\.(png|jpg|jpeg|gif|webp|bmp)$/i;

// Where an entry's data lies in the package, from its directory.
interface EntryData {
  start: number;
  compressedSize: number;
  method: number;
}

// Compressed bytes handed to the inflater at a time: a piece inflates to at most about a
// thousand times its size.
const INFLATE_PIECE = 16 * 1024;

/** An entry whose data is no valid deflate stream or holds more than its directory says. */
export class DamagedEntry extends Error {}

export class WorkbookPackage {
  // Uncompressed sizes of every entry, from the package's directory.
  readonly sizes = new Map<string, number>();
  private located: Map<string, EntryData> | null = null;

  /** Reads the directory; throws when the bytes are no zip package. */
  constructor(
    private readonly fflate: Fflate,
    private readonly bytes: Uint8Array,
  ) {
    fflate.unzipSync(bytes, {
      filter: (entry) => {
        this.sizes.set(entry.name, entry.originalSize);
        return false;
      },
    });
  }

  /**
   * The text of an entry, inflated and decoded a piece at a time as it is asked for, so a reader
   * that stops early leaves the rest of it alone. Nothing for an entry that does not exist or is
   * larger than `limit`; a source that throws DamagedEntry for data that does not inflate, or
   * inflates past the size the directory gives.
   */
  entryText(name: string, limit: number): TextSource | null {
    const size = this.sizes.get(name);
    const data = this.locate().get(name);
    if (size === undefined || size > limit || !data) return null;
    const { start, compressedSize, method } = data;
    if (method !== 0 && method !== 8) return null;
    const end = start + compressedSize;
    if (end > this.bytes.length) throw new DamagedEntry(name);
    const decoder = new TextDecoder();
    const out: Uint8Array[] = [];
    let inflated = 0;
    const take = (chunk: Uint8Array) => {
      inflated += chunk.length;
      if (inflated > size) throw new DamagedEntry(name);
      if (chunk.length > 0) out.push(chunk);
    };
    const inflater = method === 8 ? new this.fflate.Inflate((chunk) => take(chunk)) : null;
    let at = start;
    let finished = false;
    return {
      next: () => {
        while (out.length === 0 && !finished) {
          const to = Math.min(at + INFLATE_PIECE, end);
          const piece = this.bytes.subarray(at, to);
          at = to;
          finished = at >= end;
          try {
            if (inflater) inflater.push(piece, finished);
            else take(piece);
          } catch (error) {
            throw error instanceof DamagedEntry ? error : new DamagedEntry(name);
          }
        }
        if (out.length === 0) {
          const rest = decoder.decode();
          return rest === "" ? null : rest;
        }
        const text = out.map((chunk) => decoder.decode(chunk, { stream: true })).join("");
        out.length = 0;
        return text;
      },
    };
  }

  // The directory's entries with where their data starts, read once on first use.
  private locate(): Map<string, EntryData> {
    this.located ??= entryData(this.bytes);
    return this.located;
  }

  /** The named entries that exist and inflate to at most `limit` bytes; the others are left out. */
  inflate(names: Iterable<string>, limit: number): Unzipped {
    const wanted = new Set<string>();
    for (const name of names) {
      const size = this.sizes.get(name);
      if (size !== undefined && size <= limit) wanted.add(name);
    }
    if (wanted.size === 0) return {};
    return this.fflate.unzipSync(this.bytes, { filter: (entry) => wanted.has(entry.name) });
  }
}

// The central directory of a zip package, read as fflate reads it (ZIP64 sizes and offsets
// included); entries whose local header lies outside the package are left out, and of two
// entries of one name the later counts.
function entryData(bytes: Uint8Array): Map<string, EntryData> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  const u64 = (at: number) => u32(at) + u32(at + 4) * 2 ** 32;
  const found = new Map<string, EntryData>();
  let end = bytes.length - 22;
  while (end >= 0 && u32(end) !== 0x06054b50) {
    if (bytes.length - end > 65558) return found;
    end -= 1;
  }
  if (end < 0) return found;
  let count = u16(end + 8);
  let at = u32(end + 16);
  if (end >= 20 && u32(end - 20) === 0x07064b50) {
    const zip64 = u64(end - 12);
    if (zip64 + 56 <= bytes.length && u32(zip64) === 0x06064b50) {
      count = u32(zip64 + 32);
      at = u64(zip64 + 48);
    }
  }
  const utf8 = new TextDecoder();
  const latin1 = { decode: (text: Uint8Array) => Array.from(text, (code) => String.fromCharCode(code)).join("") };
  for (let i = 0; i < count && at + 46 <= bytes.length; i += 1) {
    if (u32(at) !== 0x02014b50) break;
    const nameLength = u16(at + 28);
    const extraLength = u16(at + 30);
    const nameBytes = bytes.subarray(at + 46, at + 46 + nameLength);
    const name = (u16(at + 8) & 2048 ? utf8 : latin1).decode(nameBytes);
    let compressedSize = u32(at + 20);
    const size = u32(at + 24);
    let offset = u32(at + 42);
    const extra = at + 46 + nameLength;
    if (compressedSize === 0xffffffff || size === 0xffffffff || offset === 0xffffffff) {
      for (let e = extra; e + 4 <= extra + extraLength; e += 4 + u16(e + 2)) {
        if (u16(e) !== 1) continue;
        let field = e + 4;
        if (size === 0xffffffff) field += 8;
        if (compressedSize === 0xffffffff) {
          compressedSize = u64(field);
          field += 8;
        }
        if (offset === 0xffffffff) offset = u64(field);
        break;
      }
    }
    if (offset + 30 <= bytes.length) {
      const start = offset + 30 + u16(offset + 26) + u16(offset + 28);
      found.set(name, { start, compressedSize, method: u16(at + 10) });
    }
    at = extra + extraLength + u16(at + 32);
  }
  return found;
}

export function parseXml(bytes: Uint8Array, failure: string): Document {
  const document = new DOMParser().parseFromString(new TextDecoder().decode(bytes), "application/xml");
  if (document.getElementsByTagName("parsererror").length > 0) throw new Error(failure);
  return document;
}

export const byLocalName = (node: Document | Element, name: string) =>
  Array.from(node.getElementsByTagNameNS("*", name));

/** The relationships of a relationships part by their Id; the first of a repeated Id counts. */
export function relationsById(relations: Document): Map<string, Element> {
  const byId = new Map<string, Element>();
  for (const relation of byLocalName(relations, "Relationship")) {
    const id = relation.getAttribute("Id");
    if (id !== null && !byId.has(id)) byId.set(id, relation);
  }
  return byId;
}

/** The relationships part that belongs to a part: "xl/a/b.xml" has "xl/a/_rels/b.xml.rels". */
export function relationsPartOf(part: string): string {
  const slash = part.lastIndexOf("/");
  return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
}

/**
 * The package entry a relationship of `part` points at, or null for an External target or one
 * that climbs out of the package. Targets are relative to the part's folder unless they start
 * with "/".
 */
export function relationTarget(part: string, relation: Element | undefined): string | null {
  if (!relation || relation.getAttribute("TargetMode") === "External") return null;
  const target = relation.getAttribute("Target") ?? "";
  const segments = target.startsWith("/") ? [] : part.split("/").slice(0, -1);
  for (const segment of target.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      if (segments.length === 0) return null;
      segments.pop();
    } else segments.push(segment);
  }
  return segments.join("/");
}

/** The media entry a picture relationship of `part` points at, with its image type, or null. */
export function mediaEntry(part: string, relation: Element | undefined): { entry: string; extension: string } | null {
  const entry = relationTarget(part, relation);
  const match = entry === null ? null : MEDIA_ENTRY.exec(entry);
  if (!entry || !match) return null;
  const extension = match[1].toLowerCase();
  return { entry, extension: extension === "jpg" ? "jpeg" : extension };
}
