// The interface's copy of the application version; it must equal the version the back end is built with.
export const appVersion = { version: "0.30.1" } as const;
