// The pictures WPS places in cells: the workbook's zip package holds them in xl/cellimages.xml,
// its relationships and xl/media, and the cells show them through a DISPIMG formula naming the
// picture. Only media entries inside the package are read, never a network address or a file
// outside it; sizes are checked from the package's directory before anything is inflated.

import { MAX_PICTURE_BYTES } from "./importFields";
import { runPictureJobs } from "./pictureJobs";

export type ShrinkPicture = (file: File) => Promise<string>;
export type CellPicture = { imageData: string } | { error: string };

export const BROKEN_INDEX = "WPS 图片索引损坏";
export const UNSUPPORTED_PICTURE = "图片不是受支持的内嵌图片";
export const MISSING_PICTURE = "文件内缺少对应图片";
export const PICTURE_OVER_LIMIT = "图片超过 10MB";

const INDEX_PART = "xl/cellimages.xml";
const RELATIONS_PART = "xl/_rels/cellimages.xml.rels";
// The index parts are small; one that inflates past this is not an index.
const MAX_INDEX_BYTES = 16 * 1024 * 1024;
const RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const MEDIA_TARGET = /^(?:\/xl\/)?media\/[A-Za-z0-9_.-]+\.(png|jpg|jpeg|gif|webp|bmp)$/i;

type Fflate = typeof import("fflate");

function parseXml(bytes: Uint8Array): Document {
  const text = new TextDecoder().decode(bytes);
  const document = new DOMParser().parseFromString(text, "application/xml");
  if (document.getElementsByTagName("parsererror").length > 0) throw new Error(BROKEN_INDEX);
  return document;
}

const byLocalName = (node: Document | Element, name: string) => Array.from(node.getElementsByTagNameNS("*", name));

// Inflates only the named entries, each at most `limit` bytes by the package's own count.
function inflateEntries(fflate: Fflate, bytes: Uint8Array, names: ReadonlySet<string>, limit: number) {
  const sizes = new Map<string, number>();
  const files = fflate.unzipSync(bytes, {
    filter: (entry) => {
      sizes.set(entry.name, entry.originalSize);
      return names.has(entry.name) && entry.originalSize <= limit;
    },
  });
  return { files, sizes };
}

function relationTargets(relations: Document): Map<string, Element> {
  const byId = new Map<string, Element>();
  for (const relation of byLocalName(relations, "Relationship")) {
    const id = relation.getAttribute("Id");
    if (id !== null && !byId.has(id)) byId.set(id, relation);
  }
  return byId;
}

// The package entry of a safe media target, or null.
function mediaEntry(relation: Element | undefined): { entry: string; extension: string } | null {
  if (!relation || relation.getAttribute("TargetMode") === "External") return null;
  const target = relation.getAttribute("Target") ?? "";
  const match = MEDIA_TARGET.exec(target);
  if (!match) return null;
  const extension = match[1].toLowerCase();
  return {
    entry: target.startsWith("/xl/") ? target.slice(1) : `xl/${target}`,
    extension: extension === "jpg" ? "jpeg" : extension,
  };
}

/**
 * Every named cell picture of the package, prepared by `shrink`, or the reason it cannot be.
 * An empty map when the package has no cell pictures; throws BROKEN_INDEX when their index does
 * not parse.
 */
export async function readCellPictures(bytes: Uint8Array, shrink: ShrinkPicture): Promise<Map<string, CellPicture>> {
  const fflate = await import("fflate");
  const pictures = new Map<string, CellPicture>();
  const { files: parts, sizes } = inflateEntries(fflate, bytes, new Set([INDEX_PART, RELATIONS_PART]), MAX_INDEX_BYTES);
  if (!sizes.has(INDEX_PART) || !sizes.has(RELATIONS_PART)) return pictures;
  if (!parts[INDEX_PART] || !parts[RELATIONS_PART]) throw new Error(BROKEN_INDEX);
  const index = parseXml(parts[INDEX_PART]);
  const relations = relationTargets(parseXml(parts[RELATIONS_PART]));

  const jobs: Array<() => Promise<void>> = [];
  const seen = new Set<string>();
  for (const pic of byLocalName(index, "pic")) {
    const name = byLocalName(pic, "cNvPr")[0]?.getAttribute("name");
    if (!name || seen.has(name)) continue;
    seen.add(name);
    const embed = byLocalName(pic, "blip")[0]?.getAttributeNS(RELATIONSHIPS_NS, "embed") ?? "";
    const media = mediaEntry(relations.get(embed));
    if (!media) {
      pictures.set(name, { error: UNSUPPORTED_PICTURE });
      continue;
    }
    const size = sizes.get(media.entry);
    if (size === undefined) {
      pictures.set(name, { error: MISSING_PICTURE });
      continue;
    }
    if (size > MAX_PICTURE_BYTES) {
      pictures.set(name, { error: PICTURE_OVER_LIMIT });
      continue;
    }
    const { entry, extension } = media;
    jobs.push(async () => {
      let body: Uint8Array<ArrayBuffer> | undefined;
      try {
        body = inflateEntries(fflate, bytes, new Set([entry]), MAX_PICTURE_BYTES).files[entry];
      } catch {
        // Data that does not inflate is no picture this reader supports.
        pictures.set(name, { error: UNSUPPORTED_PICTURE });
        return;
      }
      if (!body) {
        pictures.set(name, { error: MISSING_PICTURE });
        return;
      }
      const file = new File([body], `image.${extension}`, { type: `image/${extension}` });
      try {
        pictures.set(name, { imageData: await shrink(file) });
      } catch (error) {
        pictures.set(name, { error: (error as Error).message });
      }
    });
  }
  await runPictureJobs(jobs);
  return pictures;
}
