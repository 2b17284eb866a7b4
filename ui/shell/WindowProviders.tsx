// Offers what the root holds to the pages and settings sections below it: the window state and
// the controllers of the features whose sections show them away from the root.

import type { ReactNode } from "react";
import { BrandingStateContext, type BrandingState } from "../branding/useBrandingState";
import type { CaptureController } from "../capture/auto_capture";
import { CaptureControllerContext } from "../capture/AutoCaptureSection";
import { AiContext, type AiController } from "../capture/useAi";
import { ExportControllerContext, type ExportController } from "../export/useExportController";
import { ExportProfileContext, type ExportProfileState } from "../export/useExportProfile";
import { WindowStateContext, type WindowState } from "../lib/windowState";
import { AppUpdateContext, type AppUpdateController } from "../update/useAppUpdateController";
import { WorkbenchContext, type Workbench } from "../workspace/useWorkbench";

export interface WindowProvidersProps {
  window: WindowState;
  branding: BrandingState;
  update: AppUpdateController | null;
  workbench: Workbench;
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
  return (
    <WindowStateContext.Provider value={window}>
      <BrandingStateContext.Provider value={branding}>
        <AppUpdateContext.Provider value={update}>
          <WorkbenchContext.Provider value={workbench}>
            <AiContext.Provider value={ai}>
              <ExportProfileContext.Provider value={exportProfile}>
                <CaptureControllerContext.Provider value={capture}>
                  <ExportControllerContext.Provider value={exporter}>{children}</ExportControllerContext.Provider>
                </CaptureControllerContext.Provider>
              </ExportProfileContext.Provider>
            </AiContext.Provider>
          </WorkbenchContext.Provider>
        </AppUpdateContext.Provider>
      </BrandingStateContext.Provider>
    </WindowStateContext.Provider>
  );
}
