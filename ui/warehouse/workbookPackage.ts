// The zip package of an .xlsx workbook as the SKU reader sees it: the directory's names and sizes
// read once, and entries inflated by name only when their size, by the package's own count, is
// within a limit. Relationship targets are looked up inside the package and nowhere else; a
// picture's target must name a file of the media folder, and External targets are refused.

import type { Unzipped } from "fflate";

type Fflate = typeof import("fflate");

export const RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const MEDIA_ENTRY = /^xl\/media\/[A-Za-z0-9_.-]+\.(png|jpg|jpeg|gif|webp|bmp)$/i;

export class WorkbookPackage {
  // Uncompressed sizes of every entry, from the package's directory.
  readonly sizes = new Map<string, number>();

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
