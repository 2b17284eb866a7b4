// A page for the browser tests of the division picker: the province, prefecture and county
// pickers of one address record on the real division dataset, wired through the region edits as
// the record views wire them, with the record's region fields and every choice handed back shown.
// "重新开始" starts over with a fresh record and fresh pickers, without loading the dataset again.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { load_division_dataset } from "../../capture/division_dataset";
import { RegionPickers } from "./RegionPickers";

function Page() {
  const [round, setRound] = useState(0);
  return (
    <>
      <button type="button" className="start-over" onClick={() => setRound((n) => n + 1)}>
        重新开始
      </button>
      <RegionPickers key={round} />
    </>
  );
}

// The page parses and audits against the division dataset, as the window does once it has loaded.
const root = document.getElementById("root");
if (root) void load_division_dataset().then(() => createRoot(root).render(<Page />));
