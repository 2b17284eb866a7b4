import pkg from "../package.json";
import { appVersion } from "./version";

it("keeps the interface version equal to the package version", () => {
  expect(appVersion.version).toBe("0.30.1");
  expect(pkg.version).toBe(appVersion.version);
});
