// The pictures WPS places in cells: the workbook's zip package holds them in xl/cellimages.xml,
// its relationships and xl/media, and the cells show them through a DISPIMG formula naming the
// picture. Only media entries inside the package are read, never a network address or a file
// outside it; sizes are checked from the package's directory before anything is inflated.

import { MAX_PICTURE_BYTES } from "./importFields";
import { runPictureJobs } from "./pictureJobs";
import { byLocalName, mediaEntry, parseXml, relationsById, RELATIONSHIPS_NS, WorkbookPackage } from "./workbookPackage";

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

/**
 * Every named cell picture of the package, prepared by `shrink`, or the reason it cannot be.
 * An empty map when the package has no cell pictures; throws BROKEN_INDEX when their index does
 * not parse.
 */
export async function readCellPictures(bytes: Uint8Array, shrink: ShrinkPicture): Promise<Map<string, CellPicture>> {
  return cellPicturesOf(new WorkbookPackage(await import("fflate"), bytes), shrink);
}

/** readCellPictures on a package whose directory has been read. */
export async function cellPicturesOf(
  workbook: WorkbookPackage,
  shrink: ShrinkPicture,
): Promise<Map<string, CellPicture>> {
  const pictures = new Map<string, CellPicture>();
  const { sizes } = workbook;
  if (!sizes.has(INDEX_PART) || !sizes.has(RELATIONS_PART)) return pictures;
  const parts = workbook.inflate([INDEX_PART, RELATIONS_PART], MAX_INDEX_BYTES);
  if (!parts[INDEX_PART] || !parts[RELATIONS_PART]) throw new Error(BROKEN_INDEX);
  const index = parseXml(parts[INDEX_PART], BROKEN_INDEX);
  const relations = relationsById(parseXml(parts[RELATIONS_PART], BROKEN_INDEX));

  const jobs: Array<() => Promise<void>> = [];
  const seen = new Set<string>();
  for (const pic of byLocalName(index, "pic")) {
    const name = byLocalName(pic, "cNvPr")[0]?.getAttribute("name");
    if (!name || seen.has(name)) continue;
    seen.add(name);
    const embed = byLocalName(pic, "blip")[0]?.getAttributeNS(RELATIONSHIPS_NS, "embed") ?? "";
    const media = mediaEntry(INDEX_PART, relations.get(embed));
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
      let body: Uint8Array | undefined;
      try {
        body = workbook.inflate([entry], MAX_PICTURE_BYTES)[entry];
      } catch {
        // Data that does not inflate is no picture this reader supports.
        pictures.set(name, { error: UNSUPPORTED_PICTURE });
        return;
      }
      if (!body) {
        pictures.set(name, { error: MISSING_PICTURE });
        return;
      }
      const file = new File([body as Uint8Array<ArrayBuffer>], `image.${extension}`, { type: `image/${extension}` });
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
