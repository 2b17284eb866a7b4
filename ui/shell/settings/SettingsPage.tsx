// The settings page: navigation between the eight sections, the section shown first and
// remembered, and the status message under the sections. The sections' contents are placed here;
// sections of parts of the program that are not available yet say so.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { CircleHelp } from "lucide-react";
import { AccountSection } from "../../account/AccountSection";
import { AboutSection, type AboutUpdateProps } from "../../update/AboutSection";
import { BrandingSettingsSection } from "../../branding/BrandingSettingsSection";
import type { BrandingRecord } from "../../branding/branding";
import { DataSection, type DataSectionProps } from "../../workspace/DataSection";
import { messageTone } from "../../lib/messageTone";
import { NotAvailableYet } from "../NotAvailableYet";
import { writeStoredJson } from "../../lib/storage";
import { GeneralSection, type GeneralSectionProps } from "./GeneralSection";
import {
  SETTINGS_SECTION_KEY,
  isSettingsSectionId,
  rememberedSection,
  settingsSections,
  type SectionRequest,
  type SettingsSectionId,
} from "./sections";

export interface SettingsPageProps extends GeneralSectionProps, DataSectionProps {
  account: { registered?: boolean; phone?: string; deviceId?: string; controlCenterReachable?: boolean };
  onOpenAccount: () => void;
  branding: BrandingRecord;
  // Offered only while a phone is signed in.
  onBranding?: (record: BrandingRecord) => BrandingRecord;
  update?: AboutUpdateProps;
  onCheckUpdate?: () => void;
  message: string;
  sectionRequest: SectionRequest | null;
  ai?: { mode: string };
  onRefreshAiGateway?: () => void;
}

function rememberSection(section: SettingsSectionId) {
  try {
    writeStoredJson(SETTINGS_SECTION_KEY, section);
  } catch {
    // The section is shown anyway; only the memory of it is lost.
  }
}

export function SettingsPage(props: SettingsPageProps) {
  const { sectionRequest, message } = props;
  const [section, setSection] = useState<SettingsSectionId>(() =>
    isSettingsSectionId(sectionRequest?.section) ? sectionRequest.section : rememberedSection(),
  );

  // A request counts again with each new token, whatever the identity of the request object.
  const requestToken = sectionRequest?.token;
  const requestedSection = sectionRequest?.section;
  useEffect(() => {
    if (requestToken === undefined || !isSettingsSectionId(requestedSection)) return;
    setSection(requestedSection);
    rememberSection(requestedSection);
  }, [requestToken, requestedSection]);

  const refreshGateway = useRef(props.onRefreshAiGateway);
  refreshGateway.current = props.onRefreshAiGateway;
  const aiMode = props.ai?.mode;
  useEffect(() => {
    if (section === "ai" && aiMode === "builtin") refreshGateway.current?.();
  }, [section, aiMode]);

  const choose = (id: SettingsSectionId) => {
    setSection(id);
    rememberSection(id);
  };

  const contents: Record<SettingsSectionId, ReactNode> = {
    general: (
      <GeneralSection
        general={props.general}
        onGeneral={props.onGeneral}
        senders={props.senders}
        onPickExportDirectory={props.onPickExportDirectory}
      />
    ),
    auto: <NotAvailableYet title="自动识别" />,
    // Built afresh for each signed-in phone, so no working copy survives a change of account.
    branding: (
      <BrandingSettingsSection key={props.account.phone || "guest"} value={props.branding} onSave={props.onBranding} />
    ),
    export: <NotAvailableYet title="导出设置" />,
    data: (
      <DataSection
        dataPath={props.dataPath}
        account={props.account}
        onOpenDataDirectory={props.onOpenDataDirectory}
        onExportBackup={props.onExportBackup}
        onRestoreBackup={props.onRestoreBackup}
        onImportTeamData={props.onImportTeamData}
      />
    ),
    ai: <NotAvailableYet title="AI 设置" />,
    account: <AccountSection account={props.account} onAccount={props.onOpenAccount} />,
    about: <AboutSection update={props.update} onCheckUpdate={props.onCheckUpdate} account={props.account} />,
  };

  const isError = messageTone(message) === "error";
  return (
    <div className="settings-page-layout">
      <nav className="settings-navigation" aria-label="设置分类">
        {settingsSections.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            className={id === section ? "settings-nav-item active" : "settings-nav-item"}
            aria-current={id === section ? "page" : undefined}
            onClick={() => choose(id)}
          >
            {label}
          </button>
        ))}
      </nav>
      <div className="settings-stack">
        {settingsSections.map(({ id }) => (
          <div key={id} className="settings-page-panel" data-section={id} hidden={id !== section}>
            {contents[id]}
          </div>
        ))}
        {message && (
          <div className={isError ? "settings-message error" : "settings-message"}>
            {isError ? (
              <span className="message-error-icon" aria-hidden="true">
                !
              </span>
            ) : (
              <CircleHelp size={16} aria-hidden="true" />
            )}
            <span>{message}</span>
          </div>
        )}
      </div>
    </div>
  );
}
