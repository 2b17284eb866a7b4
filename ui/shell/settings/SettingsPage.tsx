// The settings page: navigation between the eight sections, the section shown first and
// remembered, and the status message under the sections. Each section's contents come from the
// section table; hidden sections stay mounted, so their edits survive a switch.

import { useEffect, useRef, useState } from "react";
import { CircleHelp } from "lucide-react";
import { messageTone } from "../../lib/messageTone";
import { writeStoredJson } from "../../lib/storage";
import { useWindowState } from "../../lib/windowState";
import {
  SETTINGS_SECTION_KEY,
  isSettingsSectionId,
  rememberedSection,
  settingsSections,
  type SectionRequest,
  type SettingsSectionId,
} from "./sections";

export interface SettingsPageProps {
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
  const { sectionRequest } = props;
  const { message: windowMessage } = useWindowState();
  // Another page's notice stays with that page: what was shown when this page opened shows here
  // only when it is an error; what is said while it is open always shows.
  const [openedWith] = useState(windowMessage);
  const message = windowMessage === openedWith && messageTone(windowMessage) !== "error" ? "" : windowMessage;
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
        {settingsSections.map(({ id, component: Section }) => (
          <div key={id} className="settings-page-panel" data-section={id} hidden={id !== section}>
            <Section />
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
