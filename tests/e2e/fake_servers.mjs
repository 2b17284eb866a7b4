// Starts the fake servers (control center, the other gateways, the cloud-print component) as a program of their own for
// one spec file, and gives the host flags that point the back end at them. `args` go to the fake
// servers (for example ["--update-version", "0.31.0"]).
import { spawn } from "node:child_process";
import { dirname, join, resolve } from "node:path";

export async function startFakeServers(args = []) {
  const buildDir = resolve(dirname(process.argv[2]), "../..");
  const fake = spawn(join(buildDir, "parcelory_fake_servers"), args, { stdio: ["ignore", "pipe", "inherit"] });
  process.on("exit", () => fake.kill("SIGTERM"));
  const servers = await new Promise((done, fail) => {
    let buffered = "";
    fake.on("exit", (code) => fail(new Error(`fake servers exited with ${code}`)));
    fake.stdout.on("data", (chunk) => {
      buffered += chunk;
      if (buffered.includes("\n")) done(JSON.parse(buffered.split("\n")[0]));
    });
  });
  return {
    ...servers,
    hostArgs: [
      "--server-origin",
      servers.controlCenter,
      "--ca-file",
      servers.caFile,
      "--ai-official-url",
      servers.aiProvider,
      "--cloud-print-port",
      String(servers.cloudPrintPort),
    ],
  };
}
