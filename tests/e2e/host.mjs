// The test host for tools that drive the interface against the real back end: the end-to-end
// runner and the browser benchmarks. startHost serves a fresh data directory; pageScript is the
// desktop shell's own bridge over the host's HTTP transport. Each data directory gets a device id
// of its own before its host starts: the id is read from that file before the keyring, which
// every host of a run shares, so two hosts are two workstations.
import { spawn, execFile } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const bridgeSource = readFileSync(join(here, "../../src/shell/bridge_script.js"), "utf8");

export function startHost(hostBinary, args = []) {
  const dataDir = mkdtempSync(join(tmpdir(), "parcelory-e2e-"));
  const deviceId = randomUUID();
  writeFileSync(join(dataDir, "device-id"), `${deviceId}\n`, { mode: 0o600 });
  const child = spawn(hostBinary, ["serve", "--data-dir", dataDir, ...args], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let buffered = "";
    child.on("exit", (code) => reject(new Error(`host exited with ${code} before listening`)));
    child.stdout.on("data", (chunk) => {
      buffered += chunk;
      const line = buffered.split("\n")[0];
      if (buffered.includes("\n")) {
        const { origin, token } = JSON.parse(line);
        child.removeAllListeners("exit");
        resolve({
          origin,
          token,
          dataDir,
          deviceId,
          call: (name, callArgs = {}, label = "main") => callHost(hostBinary, dataDir, name, callArgs, label),
          bridgeScript: (label = "main") =>
            `(${bridgeSource})(${JSON.stringify({ label, transport: "http", token })});`,
          stop: () => {
            child.kill("SIGKILL");
            rmSync(dataDir, { recursive: true, force: true });
          },
        });
      }
    });
  });
}

function callHost(hostBinary, dataDir, name, args, label) {
  return new Promise((resolve) => {
    execFile(hostBinary, ["call", name, JSON.stringify(args), "--data-dir", dataDir, "--label", label], (_error, stdout) =>
      resolve(JSON.parse(stdout.trim().split("\n").pop())),
    );
  });
}
