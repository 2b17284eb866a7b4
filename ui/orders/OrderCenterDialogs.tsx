// The order center's dialogs: the matching rules' editor and the records dialog drawn by the
// host, the trace dialog of one order, and the team settings.

import type { ReactNode } from "react";
import { Modal } from "../lib/Modal";
import type { OrderCenterPageProps } from "./orderCenterSlots";
import type { OrderRow } from "./orderColumns";
import { OrderTraceDialog } from "./OrderTraceDialog";

export interface OrderCenterDialogsProps extends Pick<
  OrderCenterPageProps,
  "ruleEditor" | "recordsDialog" | "waybillEvents"
> {
  busy: boolean;
  rulesOpen: boolean;
  onRulesClosed: () => void;
  recordsOpen: boolean;
  onRecordsClosed: () => void;
  traced: OrderRow | null;
  onTraceClosed: () => void;
  onViewBatch: (batchId: string) => void;
  onRestoreBatch: (batchId: string) => void;
  onRevealFile: (path: string) => void;
  teamOpen: boolean;
  onTeamClosed: () => void;
  teamSettingsPanel: ReactNode;
}

export function OrderCenterDialogs({
  ruleEditor,
  recordsDialog,
  waybillEvents,
  busy,
  rulesOpen,
  onRulesClosed,
  recordsOpen,
  onRecordsClosed,
  traced,
  onTraceClosed,
  onViewBatch,
  onRestoreBatch,
  onRevealFile,
  teamOpen,
  onTeamClosed,
  teamSettingsPanel,
}: OrderCenterDialogsProps) {
  return (
    <>
      {ruleEditor?.({
        open: rulesOpen,
        onClose: onRulesClosed,
      })}
      {recordsDialog?.({ open: recordsOpen, onClose: onRecordsClosed, onViewBatch })}
      <OrderTraceDialog
        order={traced}
        busy={busy}
        onClose={onTraceClosed}
        onViewBatch={onViewBatch}
        onRestoreBatch={onRestoreBatch}
        onRevealFile={onRevealFile}
        waybillEvents={waybillEvents}
      />
      <Modal open={teamOpen} wide title="团队设置" onClose={() => !busy && onTeamClosed()}>
        {teamSettingsPanel}
      </Modal>
    </>
  );
}
