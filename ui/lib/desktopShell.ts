// What a component may ask of the desktop shell: whether the page runs inside it, the label of its
// window, and showing a file in the file manager. Components take these from here; commands, the
// shell's own functions and window events go through their feature's modules, never the bridge.

export { currentWindowLabel, isDesktopShell, revealInFileManager } from "./bridge";
