// The boot module: guards loading with the failure card, settles the frame the page drew, starts
// fetching the window's root view, then loads the main module once the drawn frame is on screen.
// Module preloading for web views without it is the bundler's polyfill, which runs before this code.
import { installBootFailureListeners, showBootFailure } from "./bootCard";
import { afterBootFramePaint, settleBootFrame } from "./bootFrame";
import { chooseRootView, preloadViewFiles } from "./rootView";

const root = document.getElementById("root");
installBootFailureListeners(window, root);
settleBootFrame(root);
const shell = window.__PARCELORY_BRIDGE__;
preloadViewFiles(document, chooseRootView(shell !== undefined, shell?.label ?? "main"));
afterBootFramePaint(root, () => {
  import("./main").catch((error: unknown) => showBootFailure(root, error));
});
