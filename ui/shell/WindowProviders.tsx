// Offers what the root holds to the pages and settings sections below it: the window state and
// the controllers of the features whose sections show them away from the root. Each value stays
// the same object while its data does (useStableValue says why).

import type { ReactNode } from "react";
import { BrandingStateContext, type BrandingState } from "../branding/useBrandingState";
import type { CaptureController } from "../capture/auto_capture";
import { CaptureControllerContext } from "../capture/AutoCaptureSection";
import { AiContext, type AiController } from "../capture/useAi";
import { ExportControllerContext, type ExportController } from "../export/useExportController";
import { ExportProfileContext, type ExportProfileState } from "../export/useExportProfile";
import { useStableValue } from "../lib/stableValue";
import { WindowStateContext, type WindowState } from "../lib/windowState";
import { AppUpdateContext, type AppUpdateController } from "../update/useAppUpdateController";
import { WorkbenchContext, type Workbench } from "../workspace/useWorkbench";

export interface WindowProvidersProps {
  window: WindowState;
  branding: BrandingState;
  update: AppUpdateController | null;
  // Only what the window's views do with the workbench: its restores.
  workbench: Pick<Workbench, "persistence">;
  ai?: AiController | null;
  exportProfile?: ExportProfileState | null;
  capture?: CaptureController | null;
  exporter?: ExportController | null;
  children: ReactNode;
}

export function WindowProviders({
  window,
  branding,
  update,
  workbench,
  ai = null,
  exportProfile = null,
  capture = null,
  exporter = null,
  children,
}: WindowProvidersProps) {
  const windowValue = useStableValue(window);
  const brandingValue = useStableValue(branding);
  const updateValue = useStableValue(update);
  const workbenchValue = useStableValue({
    restoreWorkingCopy: workbench.persistence.restoreWorkingCopy,
    restoreWorkspaceState: workbench.persistence.autosave.restoreWorkspaceState,
  });
  const aiValue = useStableValue(ai);
  const exportProfileValue = useStableValue(exportProfile);
  const exporterValue = useStableValue(exporter);
  return (
    <WindowStateContext.Provider value={windowValue}>
      <BrandingStateContext.Provider value={brandingValue}>
        <AppUpdateContext.Provider value={updateValue}>
          <WorkbenchContext.Provider value={workbenchValue}>
            <AiContext.Provider value={aiValue}>
              <ExportProfileContext.Provider value={exportProfileValue}>
                {/* The capture controller is one object for the window's life. */}
                <CaptureControllerContext.Provider value={capture}>
                  <ExportControllerContext.Provider value={exporterValue}>{children}</ExportControllerContext.Provider>
                </CaptureControllerContext.Provider>
              </ExportProfileContext.Provider>
            </AiContext.Provider>
          </WorkbenchContext.Provider>
        </AppUpdateContext.Provider>
      </BrandingStateContext.Provider>
    </WindowStateContext.Provider>
  );
}
