// What a component may ask of the desktop shell: whether the page runs inside it, the label of its
// window, showing a file in the file manager, and opening an address outside the program. Components take these from here; commands, the
// shell's own functions and window events go through their feature's modules, never the bridge.

export { currentWindowLabel, isDesktopShell, openUrl, revealInFileManager } from "./bridge";
