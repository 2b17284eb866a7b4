// The boot module: guards loading with the failure card, then loads the main module. Module
// preloading for web views without it is the bundler's polyfill, which runs before this code.
import { installBootFailureListeners, showBootFailure } from "./bootCard";

const root = document.getElementById("root");
installBootFailureListeners(window, root);
import("./main").catch((error: unknown) => showBootFailure(root, error));
