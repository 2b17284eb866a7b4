// The main window's first frame: the frame and the parser page's status line as the root's own
// first render draws them. The main module draws it before the application's modules and the
// division dataset have loaded, so it imports nothing of theirs; what the user asks for in it
// reaches the root's first render.
import { useRef, useState } from "react";
import { INITIAL_ACCOUNT_STATE } from "../account/account";
import { useBrandingState } from "../branding/useBrandingState";
import { ParserStatus } from "../workspace/ParserStatus";
import { AppShell } from "./AppShell";
import type { PageId } from "./navigation";

export const READY_MESSAGE = "就绪。规则识别完全离线。";

// The page chosen in the navigation and the account or AI usage dialog opened from the sidebar.
export interface StartingRequests {
  page: PageId;
  account: boolean;
  aiUsage: boolean;
}

export const NO_STARTING_REQUESTS: StartingRequests = { page: "parser", account: false, aiUsage: false };

export function StartingFrame({ onRequests }: { onRequests: (requests: StartingRequests) => void }) {
  const branding = useBrandingState("");
  const [requests, setRequests] = useState(NO_STARTING_REQUESTS);
  // Builds on the last request, not on the last render: two clicks can come before it.
  const latest = useRef(NO_STARTING_REQUESTS);
  const request = (change: Partial<StartingRequests>) => {
    const next = { ...latest.current, ...change };
    latest.current = next;
    setRequests(next);
    onRequests(next);
  };
  return (
    <AppShell
      page={requests.page}
      onPageChange={(page) => request({ page })}
      account={INITIAL_ACCOUNT_STATE}
      branding={branding.active}
      onOpenAccount={() => request({ account: true })}
      ownKeyBalance={null}
      aiUsage={{}}
      onOpenAiUsage={() => request({ aiUsage: true })}
    >
      {requests.page === "parser" && (
        <div className="parser-page">
          <ParserStatus message={READY_MESSAGE} />
        </div>
      )}
    </AppShell>
  );
}
