// Runs before each interface test file: the division dataset loads once per file, as the window
// loads it before the views that parse and audit against it.
import { configure } from "@testing-library/react";
import { load_division_dataset } from "./capture/division_dataset";

// findBy and waitFor wait for the state they look for; on a loaded machine that takes longer than
// the library's default second, and a passing wait ends as soon as the state is there.
configure({ asyncUtilTimeout: 10_000 });

await load_division_dataset();
