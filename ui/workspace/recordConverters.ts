// The workbench's record converters as the export screens take them from the root.

import type { RecordConverters } from "../export/exportTrace";
import { fromFormalOrder } from "../records/formalOrder";
import { fromRecordSnapshot, toRecordSnapshot } from "../records/recordSnapshot";

export const recordConverters: RecordConverters = { toRecordSnapshot, fromRecordSnapshot, fromFormalOrder };
