// The rule editor as a wide dialog, for the order center and the workbench; it loads the SKU list
// itself, and closing it drops the unsaved edits.
import { Modal } from "../lib/Modal";
import { MatchRuleEditor } from "./MatchRuleEditor";

export function MatchRuleDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} title="匹配规则" onClose={onClose} wide>
      <MatchRuleEditor />
    </Modal>
  );
}
