// The boot module: guards loading with the failure card, settles the frame the page drew, and once
// that frame is on screen starts fetching the window's root view beside loading the main module.
// Module preloading for web views without it is the bundler's polyfill, which runs before this code.
import { installBootFailureListeners, showBootFailure } from "./bootCard";
import { afterBootFramePaint, settleBootFrame } from "./bootFrame";
import { chooseRootView, preloadViewFiles } from "./rootView";

const root = document.getElementById("root");
installBootFailureListeners(window, root);
settleBootFrame(root);
const shell = window.__PARCELORY_BRIDGE__;
afterBootFramePaint(root, () => {
  preloadViewFiles(document, chooseRootView(shell !== undefined, shell?.label ?? "main"));
  import("./main").catch((error: unknown) => showBootFailure(root, error));
});
