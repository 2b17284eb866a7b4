// Runs before each interface test file: the division dataset loads once per file, as the window
// loads it before the views that parse and audit against it.
import { load_division_dataset } from "./capture/division_dataset";

await load_division_dataset();
